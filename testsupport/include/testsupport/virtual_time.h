#pragma once
// Virtual time for a driver's core: its waits and sleeps run on the test's clock.
//
// The driver's threads (those created through a sync that uses this time) are its
// participants. The clock moves only while the test lets it (a `Flow`, `RunFor`, or a wait of a
// thread that is not a participant) and only when every participant is blocked in a wait of
// this time with nothing ready: it then jumps to the nearest deadline. So a 60 s pause costs
// no real time, and what a test sees between two of its own statements happened at one instant.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "platform/sync.h"

namespace testsupport {

class FakeClock;

class VirtualTime {
  public:
    static constexpr uint64_t kForever = UINT64_MAX;

    explicit VirtualTime(FakeClock& clock);
    ~VirtualTime();
    VirtualTime(const VirtualTime&) = delete;
    VirtualTime& operator=(const VirtualTime&) = delete;

    uint64_t NowMs();

    // Blocks until `ready` holds (then runs `take`, if any, and gives true) or the clock reaches
    // `deadline_ms` (false). Both run under this time's lock: they read state that changes
    // only under it or under a lock of their own taken inside (announced by `Notify`).
    bool Block(const std::function<bool()>& ready, uint64_t deadline_ms,
               const std::function<void()>& take = nullptr);
    // A wait of `ms` from now (0xFFFFFFFF: no deadline).
    uint64_t DeadlineIn(uint32_t ms);
    // State behind some `ready` changed outside this time's lock.
    void Notify();
    // Runs `change` under this time's lock and wakes the waiters.
    void Change(const std::function<void()>& change);

    // While a `Flow` lives, the clock moves whenever the participants are all waiting.
    class Flow {
      public:
        explicit Flow(VirtualTime* time);
        ~Flow();
        Flow(const Flow&) = delete;
        Flow& operator=(const Flow&) = delete;

      private:
        VirtualTime* time_;
    };
    // Lets the clock move `ms` further and gives once it is there and every participant waits
    // again (or has ended); false when that does not happen within `real_timeout_ms`.
    bool RunFor(uint64_t ms, int real_timeout_ms = 10000);
    // Waits until every participant is blocked with nothing ready, without moving the clock.
    bool Settle(int real_timeout_ms = 10000);
    // Moves the clock from deadline to deadline and stops at the first instant at which `done`
    // holds with every participant waiting (or held in a wait that is not this time's); false
    // when that does not come within `real_timeout_ms`.
    bool RunUntil(const std::function<bool()>& done, int real_timeout_ms = 10000);

    // A sync whose events, thread ends and sleeps run on this time; its threads are
    // participants.
    std::shared_ptr<plat::Event> CreateEvent();
    std::unique_ptr<plat::Thread> CreateSuspendedThread(std::function<void()> body);
    void Sleep(uint32_t ms);
    // A wait on a condition of the caller's own (its lock is taken to read `ready`).
    bool WaitFor(std::unique_lock<std::mutex>& hold, uint32_t timeout_ms,
                 const std::function<bool()>& ready);

    // Called by the clock when a test moves it itself.
    void ClockMoved();

  private:
    struct Waiter {
        const std::function<bool()>* ready;
        uint64_t deadline;
        bool participant;
    };
    struct ThreadShared;
    class Event;
    class Thread;

    bool Quiet() const;  // every participant waits, nothing ready; under mu_
    uint64_t Ceiling() const;
    uint64_t NextDeadline() const;  // the nearest deadline of a wait; under mu_
    void MaybeAdvance();            // under mu_
    void Started();
    void Ended(ThreadShared& t);

    FakeClock& clock_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::list<Waiter> waiters_;
    int participants_ = 0;  // started and not ended
    int waiting_ = 0;       // of them, blocked here
    int flows_ = 0;
    uint64_t limit_ = 0;    // how far the clock may move without a flow
    uint64_t version_ = 0;  // moves whenever a wait or a participant starts or ends
};

// A test's wait until `done` holds, a condition on state that `mu` guards and whose changes `cv`
// announces, for up to `timeout_ms` of real time. On a virtual time the clock stops at the first
// instant `done` holds, so that what the test does next happens at that instant (a wait that
// let the clock run on could see the driver's next pause end before the test acts).
bool WaitOn(VirtualTime* time, std::mutex& mu, std::condition_variable& cv, int timeout_ms,
            const std::function<bool()>& done);

}  // namespace testsupport
