#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace plat {

enum class WaitResult { Signaled, Timeout, Failed };

// Auto-reset event: created not signalled; a wait that succeeds clears it.
class Event {
  public:
    virtual ~Event() = default;
    virtual bool Set() = 0;
    virtual bool Reset() = 0;
    virtual WaitResult Wait(uint32_t timeout_ms) = 0;
};

// A thread created suspended. Destroying the object only lets go of it (like closing a
// thread handle): it never ends the thread.
class Thread {
  public:
    virtual ~Thread() = default;
    // False only when the system failed the request; a raised priority that the system
    // refuses to an ordinary user is not a failure.
    virtual bool SetPriorityHighest() = 0;
    // The lowest priority (a worker that must never delay the others).
    virtual bool SetPriorityLowest() = 0;
    // Starts the thread; the previous suspend count (1 the first time), or -1 on failure.
    virtual int32_t Resume() = 0;
    // True when the thread has ended within the time.
    virtual bool WaitEnd(uint32_t timeout_ms) = 0;
    // True when called on this thread.
    virtual bool IsCurrent() const = 0;
};

void SleepMs(uint32_t ms);

// Creation goes through an interface so that tests can make it fail, and sleeps so that
// tests can run them on their own clock.
class Sync {
  public:
    virtual ~Sync() = default;
    virtual std::shared_ptr<Event> CreateEvent() = 0;  // nullptr when it failed
    virtual std::unique_ptr<Thread> CreateSuspendedThread(std::function<void()> body) = 0;
    virtual void Sleep(uint32_t ms) { SleepMs(ms); }
    // A wait on a condition of the caller's own: `ready` is read under `hold`'s lock, and a
    // change to what it reads is announced by WakeAll, called without that lock held.
    // 0xFFFFFFFF waits without a deadline. True when `ready` holds.
    virtual bool WaitFor(std::unique_lock<std::mutex>& hold, std::condition_variable& cv,
                         uint32_t timeout_ms, const std::function<bool()>& ready);
    virtual void WakeAll(std::condition_variable& cv) { cv.notify_all(); }
};

Sync& SystemSync();

// Keeps the library that holds this code loaded until the process ends, so that a host
// unloading it while its threads still run does not pull code from under them.
void PinThisModule();

}  // namespace plat
