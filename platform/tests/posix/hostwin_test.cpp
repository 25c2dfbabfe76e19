/*
 * Tests the host window layer. Windows are created with a procedure and a context pointer.
 * HostWindowSend runs the procedure at once on the caller's thread, while HostWindowPost queues
 * messages until HostWindowPump delivers them. Recorder wraps one window and logs each delivery
 * with its thread under a mutex; its procedure adds a re-entrant send for message 100 and
 * self-destruction for message 102. plat::SystemWindow() Send and Post must reach the same
 * windows.
 */
#include "hostwin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/window.h"

namespace {

// One recorded delivery. The defaulted == lets whole vectors of them be compared.
struct Delivered {
    uint32_t msg, wparam;
    int32_t lparam;
    std::thread::id thread;
    bool operator==(const Delivered&) const = default;
};

// A window that records what reaches it.
class Recorder {
  public:
    // Passes this as the context, so the static Proc can find the object.
    Recorder() : hwnd_(HostWindowCreate(&Proc, this)) {}
    ~Recorder() { HostWindowDestroy(hwnd_); }

    uint32_t hwnd() const { return hwnd_; }
    // Returns a copy taken under the lock, so it can be read while another thread is delivering.
    std::vector<Delivered> got() {
        std::lock_guard<std::mutex> lock(mutex_);
        return got_;
    }

    // Message 100 sends message 101 to the same window from inside the procedure.
    static int32_t Proc(uint32_t hwnd, uint32_t msg, uint32_t wparam, int32_t lparam, void* ctx) {
        auto* self = static_cast<Recorder*>(ctx);
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->got_.push_back({msg, wparam, lparam, std::this_thread::get_id()});
        }
        // With wparam 5 and lparam 3, the inner send of 101 returns 3 * 2 = 6, and adding 1 gives
        // the 7 the test expects.
        if (msg == 100) return HostWindowSend(hwnd, 101, wparam + 1, lparam) + 1;
        if (msg == 102) HostWindowDestroy(hwnd);
        // Other messages return lparam doubled: 21 gives 42, and -5 gives -10.
        return lparam * 2;
    }

  private:
    uint32_t hwnd_;
    std::mutex mutex_;
    std::vector<Delivered> got_;
};

TEST(HostWin, HandlesAreDistinctAndNeverReserved) {
    Recorder a, b;
    EXPECT_NE(a.hwnd(), 0u);
    EXPECT_NE(a.hwnd(), 0xFFFFFFFFu);
    EXPECT_NE(b.hwnd(), 0u);
    EXPECT_NE(a.hwnd(), b.hwnd());
    const uint32_t old = a.hwnd();
    HostWindowDestroy(old);
    Recorder c;
    // A destroyed handle must not be reused by the very next window.
    EXPECT_NE(c.hwnd(), old);  // not handed out again at once
}

TEST(HostWin, SendRunsTheProcedureOnTheCallersThread) {
    Recorder w;
    EXPECT_EQ(HostWindowSend(w.hwnd(), 7, 1, 21), 42);
    EXPECT_EQ(plat::SystemWindow().Send(w.hwnd(), 8, 2, -5), -10);
    const auto me = std::this_thread::get_id();
    EXPECT_EQ(w.got(), (std::vector<Delivered>{{7, 1, 21, me}, {8, 2, -5, me}}));

    // Re-entrant: the procedure sends to its own window while handling a send.
    EXPECT_EQ(HostWindowSend(w.hwnd(), 100, 5, 3), 7);
    const auto got = w.got();
    // Four entries: the two earlier sends, then 100, then the nested 101. The outer entry is
    // pushed before the inner send, which keeps this order.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[3], (Delivered{101, 6, 3, me}));
}

TEST(HostWin, PostedMessagesArriveInOrderOnThePumpingThread) {
    Recorder w;
    std::promise<void> posted;
    std::thread poster([&] {
        // HostWindowPost returns 1 on success, while plat Post returns a bool.
        EXPECT_EQ(HostWindowPost(w.hwnd(), 1, 10, 100), 1);
        EXPECT_TRUE(plat::SystemWindow().Post(w.hwnd(), 2, 20, 200));
        EXPECT_EQ(HostWindowPost(w.hwnd(), 3, 30, 300), 1);
        posted.set_value();
    });
    posted.get_future().wait();
    poster.join();
    // The poster has been joined, so all three messages are queued, yet none has been delivered.
    EXPECT_TRUE(w.got().empty());  // nothing runs before the pump
    const auto me = std::this_thread::get_id();
    // A pump with wait 0 delivers everything queued, on the pumping thread, and returns the count,
    // here 3. A second pump finds nothing and returns 0.
    EXPECT_EQ(HostWindowPump(w.hwnd(), 0), 3);
    EXPECT_EQ(w.got(),
              (std::vector<Delivered>{{1, 10, 100, me}, {2, 20, 200, me}, {3, 30, 300, me}}));
    EXPECT_EQ(HostWindowPump(w.hwnd(), 0), 0);
}

TEST(HostWin, PumpWaitsForAPostFromAnotherThread) {
    Recorder w;
    // The pump waits up to 10000 ms on another thread. The post from this thread must wake it, and
    // it returns 1.
    auto pump = std::async(std::launch::async, [&] { return HostWindowPump(w.hwnd(), 10000); });
    EXPECT_EQ(HostWindowPost(w.hwnd(), 9, 0, 1), 1);
    ASSERT_EQ(pump.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(pump.get(), 1);

    const auto start = std::chrono::steady_clock::now();
    // With nothing queued, the pump waits out the full 50 ms and returns 0. The 45 ms bound allows
    // for clock slack.
    EXPECT_EQ(HostWindowPump(w.hwnd(), 50), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
}

TEST(HostWin, DestroyDropsQueuedMessagesAndReleasesAPump) {
    Recorder w;
    HostWindowPost(w.hwnd(), 1, 0, 0);
    HostWindowPost(w.hwnd(), 2, 0, 0);
    // The two queued messages are dropped. Afterwards Pump, Send and both Posts return 0 or false,
    // and the procedure saw nothing.
    HostWindowDestroy(w.hwnd());
    EXPECT_EQ(HostWindowPump(w.hwnd(), 0), 0);
    EXPECT_EQ(HostWindowSend(w.hwnd(), 3, 0, 4), 0);
    EXPECT_EQ(HostWindowPost(w.hwnd(), 4, 0, 0), 0);
    EXPECT_FALSE(plat::SystemWindow().Post(w.hwnd(), 4, 0, 0));
    EXPECT_TRUE(w.got().empty());

    Recorder v;
    std::promise<void> pumping;
    auto pump = std::async(std::launch::async, [&] {
        pumping.set_value();
        return HostWindowPump(v.hwnd(), 60000);
    });
    pumping.get_future().wait();
    // Destroying the window from this thread must end the other thread's 60 s pump, which returns
    // 0.
    HostWindowDestroy(v.hwnd());
    ASSERT_EQ(pump.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(pump.get(), 0);

    // A procedure may destroy its own window while the pump delivers: the rest is dropped.
    Recorder u;
    HostWindowPost(u.hwnd(), 102, 0, 0);
    HostWindowPost(u.hwnd(), 5, 0, 0);
    // Message 102 destroys the window inside the procedure. The pump counts that one delivery and
    // drops message 5.
    EXPECT_EQ(HostWindowPump(u.hwnd(), 0), 1);
    EXPECT_EQ(u.got().size(), 1u);
}

}  // namespace
