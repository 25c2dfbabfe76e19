/*
 * Tests plat::SystemSync(): auto-reset events and threads created suspended. An event holds a
 * single signal, which one successful wait consumes, and timed waits run out on the monotonic
 * clock. A thread's body runs only after Resume, which returns 1 the first time and 0 once the
 * thread is running. Dropping the thread object neither stops the thread nor blocks on it.
 */
#include "platform/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/clock.h"

namespace {

using plat::WaitResult;

constexpr uint32_t kLong = 10000;  // a deadline that only a fault reaches

// Uses EXPECT rather than ASSERT, because gtest ASSERT macros only compile in functions returning
// void.
std::shared_ptr<plat::Event> NewEvent() {
    auto e = plat::SystemSync().CreateEvent();
    EXPECT_NE(e, nullptr);
    return e;
}

TEST(Event, AutoResetsAfterOneSuccessfulWait) {
    auto e = NewEvent();
    ASSERT_TRUE(e->Set());  // set before anyone waits: kept
    EXPECT_EQ(e->Wait(kLong), WaitResult::Signaled);
    EXPECT_EQ(e->Wait(0), WaitResult::Timeout);  // that wait cleared it

    e->Set();
    e->Set();  // not a counter
    EXPECT_EQ(e->Wait(0), WaitResult::Signaled);
    EXPECT_EQ(e->Wait(0), WaitResult::Timeout);

    e->Set();
    e->Reset();
    EXPECT_EQ(e->Wait(0), WaitResult::Timeout);
}

TEST(Event, TimedWaitRunsOutOnTheMonotonicClock) {
    auto e = NewEvent();
    plat::Clock& clock = plat::SystemClock();
    const uint64_t start = clock.MonotonicMs();
    EXPECT_EQ(e->Wait(80), WaitResult::Timeout);
    const uint64_t elapsed = clock.MonotonicMs() - start;
    EXPECT_GE(elapsed, 70u);  // timer granularity of some systems
    EXPECT_LT(elapsed, 5000u);
}

TEST(Event, SetFromAnotherThreadWakesOneWaiter) {
    auto e = NewEvent();
    std::atomic<int> woken{0};
    // Each thread adds 1 only if its 300 ms wait was signaled. The single Set may come before
    // either thread waits; it is kept and consumed by just one of them.
    std::thread a([&] { woken += e->Wait(300) == WaitResult::Signaled; });
    std::thread b([&] { woken += e->Wait(300) == WaitResult::Signaled; });
    e->Set();
    a.join();
    b.join();
    EXPECT_EQ(woken.load(), 1);  // auto-reset: one waiter only
}

class SuspendedThread : public testing::Test {
  protected:
    // The tests copy these shared_ptrs into thread bodies, so an event lives as long as any thread
    // using it, even past the fixture.
    std::shared_ptr<plat::Event> ran_ = NewEvent();
    std::shared_ptr<plat::Event> release_ = NewEvent();
};

TEST_F(SuspendedThread, BodyWaitsForResumeAndRunsOnItsOwnThread) {
    std::atomic<bool> is_current{false};
    plat::Thread* self = nullptr;
    auto ran = ran_;
    // self is assigned after creation but before Resume, and the body runs only after Resume, so
    // it reads self once it is set.
    auto t = plat::SystemSync().CreateSuspendedThread([&, ran] {
        is_current = self->IsCurrent();
        ran->Set();
    });
    ASSERT_NE(t, nullptr);
    self = t.get();
    EXPECT_TRUE(t->SetPriorityHighest());
    EXPECT_EQ(ran_->Wait(100), WaitResult::Timeout);  // still suspended
    EXPECT_FALSE(t->WaitEnd(0));
    EXPECT_FALSE(t->IsCurrent());

    // The first Resume returns 1; the second, on a running thread, returns 0.
    EXPECT_EQ(t->Resume(), 1);
    EXPECT_EQ(ran_->Wait(kLong), WaitResult::Signaled);
    EXPECT_EQ(t->Resume(), 0);
    EXPECT_TRUE(t->WaitEnd(kLong));
    EXPECT_TRUE(is_current);
    EXPECT_FALSE(t->IsCurrent());
}

TEST_F(SuspendedThread, WaitEndTimesOutWhileTheBodyRuns) {
    auto release = release_;
    // The body blocks on release, so WaitEnd(50) must time out until release is set.
    auto t = plat::SystemSync().CreateSuspendedThread([release] { release->Wait(kLong); });
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->Resume(), 1);
    EXPECT_FALSE(t->WaitEnd(50));
    release_->Set();
    EXPECT_TRUE(t->WaitEnd(kLong));
}

TEST_F(SuspendedThread, DroppingTheObjectLetsTheThreadRunOn) {
    auto ran = ran_;
    auto release = release_;
    auto t = plat::SystemSync().CreateSuspendedThread([ran, release] {
        release->Wait(kLong);
        ran->Set();
    });
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->Resume(), 1);
    t.reset();  // only lets go of it
    // The dropped thread is still running. Setting release lets it go on and signal ran.
    release_->Set();
    EXPECT_EQ(ran_->Wait(kLong), WaitResult::Signaled);

    // A thread never resumed may be dropped too.
    auto idle = plat::SystemSync().CreateSuspendedThread([ran] { ran->Set(); });
    ASSERT_NE(idle, nullptr);
    idle.reset();
}

}  // namespace
