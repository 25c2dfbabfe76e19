#pragma once
#include <cstdint>
#include <functional>
#include <memory>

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
};

Sync& SystemSync();

// Keeps the library that holds this code loaded until the process ends, so that a host
// unloading it while its threads still run does not pull code from under them.
void PinThisModule();

}  // namespace plat
