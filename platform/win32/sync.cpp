/*
 * Implements the platform's events and threads over Win32 kernel objects. Win32Sync creates
 * auto-reset events that start unsignaled, and threads that start suspended, so a caller must
 * Resume a thread before its body runs. Each thread body travels as a heap std::function that
 * ThreadEntry takes over, which lets the Thread wrapper be destroyed without stopping or freeing
 * the running body.
 */
#include <windows.h>

// windows.h turns CreateEvent into CreateEventA; our interface has a method of that name.
#undef CreateEvent

#include <memory>
#include <utility>

#include "platform/sync.h"

namespace plat {
namespace {

class Win32Event final : public Event {
  public:
    explicit Win32Event(HANDLE h) : h_(h) {}
    ~Win32Event() override { CloseHandle(h_); }
    Win32Event(const Win32Event&) = delete;
    Win32Event& operator=(const Win32Event&) = delete;

    bool Set() override { return SetEvent(h_) != 0; }
    bool Reset() override { return ResetEvent(h_) != 0; }
    // timeout_ms goes to WaitForSingleObject unchanged, so INFINITE waits without end; every
    // result other than signaled or timeout counts as Failed.
    WaitResult Wait(uint32_t timeout_ms) override {
        switch (WaitForSingleObject(h_, timeout_ms)) {
            case WAIT_OBJECT_0:
                return WaitResult::Signaled;
            case WAIT_TIMEOUT:
                return WaitResult::Timeout;
            default:
                return WaitResult::Failed;
        }
    }

  private:
    HANDLE h_;
};

DWORD WINAPI ThreadEntry(LPVOID arg) {
    // The thread owns its body from here on, whatever becomes of the Thread object.
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
    try {
        (*body)();
    } catch (...) {
        // An exception must not unwind into the system's thread start-up code.
        return 1;
    }
    return 0;
}

class Win32Thread final : public Thread {
  public:
    Win32Thread(HANDLE h, DWORD id) : h_(h), id_(id) {}
    // Lets go of the handle only: the thread goes on.
    ~Win32Thread() override { CloseHandle(h_); }
    Win32Thread(const Win32Thread&) = delete;
    Win32Thread& operator=(const Win32Thread&) = delete;

    bool SetPriorityHighest() override {
        return SetThreadPriority(h_, THREAD_PRIORITY_HIGHEST) != 0;
    }
    bool SetPriorityLowest() override { return SetThreadPriority(h_, THREAD_PRIORITY_LOWEST) != 0; }
    // ResumeThread returns the suspend count before the call: on a freshly created thread the
    // first Resume returns 1 and the body starts running.
    int32_t Resume() override {
        const DWORD previous = ResumeThread(h_);
        return previous == static_cast<DWORD>(-1) ? -1 : static_cast<int32_t>(previous);
    }
    bool WaitEnd(uint32_t timeout_ms) override {
        return WaitForSingleObject(h_, timeout_ms) == WAIT_OBJECT_0;
    }
    bool IsCurrent() const override { return GetCurrentThreadId() == id_; }

  private:
    HANDLE h_;
    DWORD id_;
};

class Win32Sync final : public Sync {
  public:
    std::shared_ptr<Event> CreateEvent() override {
        // The two FALSE arguments make the event auto-reset and initially unsignaled, so each
        // successful Wait clears it again.
        HANDLE h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (h == nullptr) return nullptr;
        return std::make_shared<Win32Event>(h);
    }

    std::unique_ptr<Thread> CreateSuspendedThread(std::function<void()> body) override {
        auto owned = std::make_unique<std::function<void()>>(std::move(body));
        DWORD id = 0;
        // The body stays owned here until CreateThread succeeds; on failure unique_ptr frees it,
        // and on success ThreadEntry frees it when the body ends.
        HANDLE h = CreateThread(nullptr, 0, ThreadEntry, owned.get(), CREATE_SUSPENDED, &id);
        if (h == nullptr) return nullptr;
        owned.release();  // now the thread's
        return std::make_unique<Win32Thread>(h, id);
    }
};

const char kModuleAnchor = 0;

}  // namespace

Sync& SystemSync() {
    static Win32Sync sync;
    return sync;
}

void SleepMs(uint32_t ms) {
    Sleep(ms);
}

// PIN keeps this module loaded until the process exits; the result is not checked.
void PinThisModule() {
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       &kModuleAnchor, &self);
}

}  // namespace plat
