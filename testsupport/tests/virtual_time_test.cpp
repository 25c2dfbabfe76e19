/*
 * Tests that a VirtualTime built over a FakeClock moves the clock only while every thread it
 * tracks is blocked, or when the test moves the clock itself. Each test starts threads through the
 * fixture and then drives time with RunFor, Settle, RunUntil, a Flow scope or a blocking WaitEnd.
 * It checks the results together with Elapsed, the virtual milliseconds since the fixture was
 * built.
 */
#include "testsupport/virtual_time.h"

#include <gtest/gtest.h>

#include <atomic>

#include "testsupport/fakes.h"

namespace {

using testsupport::FakeClock;
using testsupport::VirtualTime;

struct VirtualTimeTest : ::testing::Test {
    FakeClock clock;
    VirtualTime time{clock};
    // Captured when the fixture is built, before any thread runs, so Elapsed counts only virtual
    // time the test itself caused.
    uint64_t start = clock.MonotonicMs();

    uint64_t Elapsed() { return clock.MonotonicMs() - start; }
    std::unique_ptr<plat::Thread> Start(std::function<void()> body) {
        auto t = time.CreateSuspendedThread(std::move(body));
        // The thread is created suspended under virtual time; the test expects Resume to report 1
        // before handing the running thread back.
        EXPECT_EQ(t->Resume(), 1);
        return t;
    }
};

TEST_F(VirtualTimeTest, AWaitTimesOutExactlyAtItsDeadline) {
    auto event = time.CreateEvent();
    std::atomic<int> result{-1};
    auto t = Start([&] { result = static_cast<int>(event->Wait(60000)); });

    // Split as 59999 plus 1 so the wait is seen still pending one millisecond early and then ends
    // exactly at its 60000 deadline.
    ASSERT_TRUE(time.RunFor(59999));
    EXPECT_EQ(result.load(), -1);
    EXPECT_EQ(Elapsed(), 59999u);
    ASSERT_TRUE(time.RunFor(1));
    // A zero timeout means the thread must already have finished by the time RunFor returned.
    ASSERT_TRUE(t->WaitEnd(0));
    EXPECT_EQ(result.load(), static_cast<int>(plat::WaitResult::Timeout));
    EXPECT_EQ(Elapsed(), 60000u);
}

TEST_F(VirtualTimeTest, WithoutAFlowTheClockStandsAndASetWakesTheWaiter) {
    auto event = time.CreateEvent();
    std::atomic<int> result{-1};
    auto t = Start([&] { result = static_cast<int>(event->Wait(300)); });

    // With no Flow and nothing run, settling leaves the clock at 0, so the 300 ms wait can only
    // end through Set.
    ASSERT_TRUE(time.Settle());
    EXPECT_EQ(result.load(), -1);
    EXPECT_TRUE(event->Set());
    ASSERT_TRUE(t->WaitEnd(0xFFFFFFFF));
    EXPECT_EQ(result.load(), static_cast<int>(plat::WaitResult::Signaled));
    EXPECT_EQ(Elapsed(), 0u);
}

TEST_F(VirtualTimeTest, AnAutoResetSignalIsTakenByOneWaiter) {
    auto event = time.CreateEvent();
    std::atomic<int> signaled{0};
    auto a = Start([&] { signaled += event->Wait(1000) == plat::WaitResult::Signaled; });
    auto b = Start([&] { signaled += event->Wait(1000) == plat::WaitResult::Signaled; });
    ASSERT_TRUE(time.Settle());
    event->Set();
    // Running past both 1000 ms timeouts lets the waiter that missed the single auto-reset signal
    // time out, leaving exactly one Signaled.
    ASSERT_TRUE(time.RunFor(1000));
    EXPECT_TRUE(a->WaitEnd(0));
    EXPECT_TRUE(b->WaitEnd(0));
    EXPECT_EQ(signaled.load(), 1);
}

TEST_F(VirtualTimeTest, SleepsAddUpWhileTheTestWaits) {
    std::atomic<int> done{0};
    auto t = Start([&] {
        for (int i = 0; i < 10; ++i) {
            time.Sleep(100);
            ++done;
        }
    });
    {
        // The Flow lets the clock advance while the test blocks in WaitEnd: ten sleeps of 100 give
        // 1000.
        VirtualTime::Flow flow(&time);
        ASSERT_TRUE(t->WaitEnd(0xFFFFFFFF));
    }
    EXPECT_EQ(done.load(), 10);
    EXPECT_EQ(Elapsed(), 1000u);
}

// A test thread waiting in the driver's code (a close awaiting a thread) lets the clock run up
// to its own deadline only.
TEST_F(VirtualTimeTest, AWaitForAThreadsEndRunsTheClockUpToItsDeadline) {
    auto t = Start([&] { time.Sleep(500); });
    // The thread sleeps until 500, so waiting 100 moves the clock only to 100 and fails; the next
    // wait stops at 500, not 1000.
    EXPECT_FALSE(t->WaitEnd(100));
    EXPECT_EQ(Elapsed(), 100u);
    EXPECT_TRUE(t->WaitEnd(1000));
    EXPECT_EQ(Elapsed(), 500u);
}

TEST_F(VirtualTimeTest, AClockMovedByTheTestWakesTheWaitsItEnds) {
    std::atomic<bool> done{false};
    auto t = Start([&] {
        time.Sleep(200);
        done = true;
    });
    ASSERT_TRUE(time.Settle());
    // 199 of the 200 ms sleep leaves the thread asleep; the last millisecond wakes it.
    clock.AdvanceMs(199);
    ASSERT_TRUE(time.Settle());
    EXPECT_FALSE(done.load());
    clock.AdvanceMs(1);
    EXPECT_TRUE(t->WaitEnd(0xFFFFFFFF));
    EXPECT_TRUE(done.load());
    EXPECT_EQ(Elapsed(), 200u);
}

// The clock stops at the instant the condition comes true, not at a later deadline.
TEST_F(VirtualTimeTest, RunUntilStopsWhereTheConditionComesTrue) {
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    auto t = Start([&] {
        while (!stop.load()) {
            time.Sleep(300);
            ++rounds;
        }
    });
    // Three sleeps of 300 give rounds 3 at 900.
    ASSERT_TRUE(time.RunUntil([&] { return rounds.load() >= 3; }));
    EXPECT_EQ(rounds.load(), 3);
    EXPECT_EQ(Elapsed(), 900u);
    stop = true;
    // The fourth sleep ends at 1200, after which the thread sees stop and exits.
    ASSERT_TRUE(time.RunFor(300));
    EXPECT_TRUE(t->WaitEnd(0));
    // Nothing left that could make it true: the real deadline ends the wait.
    EXPECT_FALSE(time.RunUntil([] { return false; }, 50));
}

}  // namespace
