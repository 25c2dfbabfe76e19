/*
 * Builds events, suspendable threads, sleeping and module pinning on the standard mutex and
 * condition variable. PosixEvent is auto-reset: Set wakes one waiter, and a successful Wait
 * consumes the signal. CreateSuspendedThread starts a std::thread that records its kernel thread
 * id and then blocks until Resume runs or its handle is destroyed; ThreadState is shared by both
 * sides. The priority calls need that id, so creation waits until it is known.
 */
#include "platform/sync.h"

#include <dlfcn.h>
#include <errno.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace plat {
namespace {

// Means wait without end in Event::Wait and WaitEnd; every other value, 0 included, is a deadline.
constexpr uint32_t kInfinite = 0xFFFFFFFFu;  // as Windows' INFINITE

class PosixEvent final : public Event {
  public:
    // Signals do not count up: after two Sets, a first Wait returns Signaled and a second one
    // times out.
    bool Set() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            signaled_ = true;
        }
        // Auto-reset: one waiter takes the signal.
        cv_.notify_one();
        return true;
    }

    bool Reset() override {
        std::lock_guard<std::mutex> lock(mutex_);
        signaled_ = false;
        return true;
    }

    WaitResult Wait(uint32_t timeout_ms) override {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto ready = [this] { return signaled_; };
        if (timeout_ms == kInfinite) {
            cv_.wait(lock, ready);
        } else if (!cv_.wait_until(
                       lock,
                       std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms),
                       ready)) {
            return WaitResult::Timeout;
        }
        // Clearing here is what makes the event auto-reset: the next waiter blocks until the next
        // Set.
        signaled_ = false;
        return WaitResult::Signaled;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signaled_ = false;
};

// What the thread and its handle object share; the thread keeps it alive while it runs.
struct ThreadState {
    std::mutex mutex;
    std::condition_variable cv;
    std::function<void()> body;
    pid_t tid = 0;         // kernel thread id, for the priority
    bool started = false;  // tid is known
    bool resumed = false;
    bool abandoned = false;  // handle gone before Resume: end without running the body
    bool ended = false;
};

// Order: publish the thread id, wait, run the body or skip it, then mark the thread ended. The
// body is moved out under the lock and run without holding it.
void RunThread(const std::shared_ptr<ThreadState>& s) {
    std::function<void()> body;
    {
        std::unique_lock<std::mutex> lock(s->mutex);
        s->tid = static_cast<pid_t>(syscall(SYS_gettid));
        s->started = true;
        s->cv.notify_all();
        s->cv.wait(lock, [&] { return s->resumed || s->abandoned; });
        if (s->resumed) body = std::move(s->body);
        s->body = nullptr;
    }
    if (body) {
        try {
            body();
        } catch (...) {
            // A thread body must not take the process down with it.
        }
        body = nullptr;  // release what it captured before reporting the end
    }
    std::lock_guard<std::mutex> lock(s->mutex);
    s->ended = true;
    s->cv.notify_all();
}

class PosixThread final : public Thread {
  public:
    PosixThread(std::shared_ptr<ThreadState> state, std::thread thread)
        : state_(std::move(state)), thread_(std::move(thread)), id_(thread_.get_id()) {}

    // Before Resume, the thread is marked abandoned so RunThread skips the body, and it is then
    // joined. Once resumed, or when run on the thread itself, which cannot join itself, it is
    // detached. The thread keeps ThreadState alive through its own shared_ptr.
    ~PosixThread() override {
        bool resumed;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            resumed = state_->resumed;
            if (!resumed) state_->abandoned = true;
        }
        state_->cv.notify_all();
        // A suspended thread ends at once and can be joined; a running one is let go.
        if (!resumed && !IsCurrent()) {
            thread_.join();
        } else {
            thread_.detach();
        }
    }

    // Sets nice 2 below the process's value, clamped at -20: a base of 0 gives -2. Passing the
    // kernel thread id changes only this thread.
    bool SetPriorityHighest() override {
        pid_t tid;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            tid = state_->tid;
        }
        errno = 0;
        const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
        if (base == -1 && errno != 0) return false;
        int nice = base - 2;
        if (nice < -20) nice = -20;
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0) return true;
        // An ordinary user may not raise a priority: not a failure.
        return errno == EACCES || errno == EPERM;
    }

    // Sets nice 2 above the process's value, clamped at 19. Unlike SetPriorityHighest, a refused
    // change counts as failure.
    bool SetPriorityLowest() override {
        pid_t tid;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            tid = state_->tid;
        }
        errno = 0;
        const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
        if (base == -1 && errno != 0) return false;
        int nice = base + 2;
        if (nice > 19) nice = 19;
        return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
    }

    // Returns 1 on the first call and 0 on any later one.
    int32_t Resume() override {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            if (state_->resumed) return 0;
            state_->resumed = true;
        }
        state_->cv.notify_all();
        return 1;
    }

    // True once the body has finished, or has been skipped because the handle was dropped before
    // Resume.
    bool WaitEnd(uint32_t timeout_ms) override {
        std::unique_lock<std::mutex> lock(state_->mutex);
        const auto ended = [this] { return state_->ended; };
        if (timeout_ms == kInfinite) {
            state_->cv.wait(lock, ended);
            return true;
        }
        return state_->cv.wait_until(
            lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms), ended);
    }

    bool IsCurrent() const override { return std::this_thread::get_id() == id_; }

  private:
    std::shared_ptr<ThreadState> state_;
    std::thread thread_;
    const std::thread::id id_;
};

class PosixSync final : public Sync {
  public:
    std::shared_ptr<Event> CreateEvent() override {
        try {
            return std::make_shared<PosixEvent>();
        } catch (...) {
            return nullptr;
        }
    }

    // Returns only after the thread has published its id; any exception along the way gives
    // nullptr.
    std::unique_ptr<Thread> CreateSuspendedThread(std::function<void()> body) override {
        try {
            auto state = std::make_shared<ThreadState>();
            state->body = std::move(body);
            std::thread thread(RunThread, state);
            {
                // The kernel id must be known before the priority can be set.
                std::unique_lock<std::mutex> lock(state->mutex);
                state->cv.wait(lock, [&] { return state->started; });
            }
            try {
                return std::make_unique<PosixThread>(state, std::move(thread));
            } catch (...) {
                {
                    // If the handle cannot be built, the waiting thread is released without
                    // running the body and joined, so it does not outlive this call.
                    std::lock_guard<std::mutex> lock(state->mutex);
                    state->abandoned = true;
                }
                state->cv.notify_all();
                thread.join();
                return nullptr;
            }
        } catch (...) {
            return nullptr;
        }
    }
};

}  // namespace

Sync& SystemSync() {
    static Sync* const sync = new PosixSync;
    return *sync;
}

void SleepMs(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Takes one extra dlopen reference on the file that holds this function, once per process. If
// dladdr cannot name it, nothing is done.
void PinThisModule() {
    static std::once_flag once;
    std::call_once(once, [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&PinThisModule), &info) == 0 || !info.dli_fname) return;
        // NOLOAD: only take a reference on what is already loaded; NODELETE keeps it to the end.
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    });
}

}  // namespace plat
