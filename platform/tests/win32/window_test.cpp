/*
 * Tests plat::Window's Send and Post against a real window created on the test thread for each
 * test. Procedure records each message at or above WM_USER in g_seen, with the thread it ran on,
 * and answers lparam * 2. PumpUntil runs this thread's message loop, which delivers posted
 * messages and sends from other threads. handle_ is the window handle cut to the 32 bits the
 * wrapper takes.
 */
#include "platform/window.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr DWORD kLong = 5000;  // a deadline that only a fault reaches

// One record per message that Procedure handled, so a test can check the values and the thread.
struct Seen {
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
    DWORD thread;
};
std::vector<Seen> g_seen;  // touched on the window's thread only

// Our messages answer lparam * 2; the rest go to the default procedure.
LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg < WM_USER) return DefWindowProcA(hwnd, msg, wparam, lparam);
    g_seen.push_back({msg, wparam, lparam, GetCurrentThreadId()});
    return lparam * 2;
}

class HostWindow : public testing::Test {
  protected:
    void SetUp() override {
        // The static initialiser registers the window class once per process, and every later
        // SetUp reuses it.
        static const bool registered = [] {
            WNDCLASSA wc{};
            wc.lpfnWndProc = Procedure;
            wc.hInstance = GetModuleHandleA(nullptr);
            wc.lpszClassName = "QevPlatformTestWindow";
            return RegisterClassA(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        g_seen.clear();
        hwnd_ = CreateWindowA("QevPlatformTestWindow", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(hwnd_, nullptr);
        // Cast through uintptr_t, because a pointer cannot be cast straight to a smaller integer.
        handle_ = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd_));
    }
    void TearDown() override {
        if (hwnd_ != nullptr) DestroyWindow(hwnd_);
    }

    // Delivers this thread's messages until `done` holds or the deadline passes.
    static bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms) {
        // After each drain of the queue, the loop checks done. It then sleeps in
        // MsgWaitForMultipleObjects until new input arrives or the time left runs out, so it
        // returns false no later than the deadline.
        const ULONGLONG deadline = GetTickCount64() + timeout_ms;
        for (;;) {
            MSG m;
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
            if (done()) return true;
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now),
                                      QS_ALLINPUT);
        }
    }

    plat::Window& window_ = plat::SystemWindow();
    HWND hwnd_ = nullptr;
    uint32_t handle_ = 0;
};

TEST_F(HostWindow, SendReturnsWhatTheProcedureReturned) {
    const struct {
        uint32_t msg;
        uint32_t wparam;
        int32_t lparam;
    } cases[] = {
        {WM_USER + 1, 0, 21},
        {WM_USER + 0x300, 0xFFFFFFFFu, -5},  // negative lparam keeps its sign
        {0xC000, 7, 0x3FFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msg);
        g_seen.clear();
        // Sent on the window's own thread, the procedure runs within the Send call itself.
        EXPECT_EQ(window_.Send(handle_, c.msg, c.wparam, c.lparam), c.lparam * 2);
        ASSERT_EQ(g_seen.size(), 1u);  // ran before Send returned
        EXPECT_EQ(g_seen[0].msg, c.msg);
        EXPECT_EQ(g_seen[0].wparam, c.wparam);
        EXPECT_EQ(g_seen[0].lparam, c.lparam);
    }
}

TEST_F(HostWindow, SendFromAnotherThreadWaitsForTheWindowsThread) {
    std::atomic<bool> returned{false};
    int32_t result = 0;
    // The sender blocks in Send until this thread pumps messages. PumpUntil delivers the call
    // here, which is why the recorded thread is the test thread.
    std::thread sender([&] {
        result = window_.Send(handle_, WM_USER + 2, 1, 50);
        returned = true;
    });
    const bool done = PumpUntil([&] { return returned.load(); }, kLong);
    // Joined before the assertions, so that result is complete and the thread does not outlive the
    // locals it captured.
    sender.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(result, 100);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].thread, GetCurrentThreadId());
}

TEST_F(HostWindow, PostReturnsAtOnceAndThePumpDelivers) {
    // 0xDEADBEEF and -1 set every bit of wparam and lparam, so any loss of bits shows in the
    // compare.
    EXPECT_TRUE(window_.Post(handle_, WM_USER + 3, 0xDEADBEEF, -1));
    EXPECT_TRUE(g_seen.empty());  // queued, not yet delivered
    ASSERT_TRUE(PumpUntil([] { return !g_seen.empty(); }, kLong));
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].msg, WM_USER + 3u);
    EXPECT_EQ(g_seen[0].wparam, 0xDEADBEEFu);
    EXPECT_EQ(g_seen[0].lparam, -1);

    // hwnd_ is cleared so that TearDown does not destroy the window a second time. The handle
    // value stays in handle_ for the Post that must now fail.
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
    EXPECT_FALSE(window_.Post(handle_, WM_USER + 3, 0, 0));  // a window that is gone
}

}  // namespace
