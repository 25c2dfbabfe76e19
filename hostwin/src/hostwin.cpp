// Window handles and their messages for hosts of the drivers on POSIX.
#pragma GCC visibility push(default)
#include "hostwin.h"
#pragma GCC visibility pop

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

struct Message {
    uint32_t msg;
    uint32_t wparam;
    int32_t lparam;
};

struct Win {
    HostWindowProc proc;
    void* ctx;
    std::deque<Message> queue;
    std::condition_variable posted;  // a message came or the window went away
    bool destroyed = false;
};

struct Table {
    std::mutex mutex;
    std::unordered_map<uint32_t, std::shared_ptr<Win>> windows;
    uint32_t last = 0;
};

// Never destroyed: hosts may still post from their threads while the process exits.
Table& T() {
    static Table* const table = new Table;
    return *table;
}

// Caller holds the table lock.
std::shared_ptr<Win> Find(Table& t, uint32_t hwnd) {
    const auto it = t.windows.find(hwnd);
    return it == t.windows.end() ? nullptr : it->second;
}

}  // namespace

extern "C" {

uint32_t HostWindowCreate(HostWindowProc proc, void* ctx) {
    if (!proc) return 0;
    Table& t = T();
    try {
        auto win = std::make_shared<Win>();
        win->proc = proc;
        win->ctx = ctx;
        std::lock_guard<std::mutex> lock(t.mutex);
        // Handles count up, so a destroyed window's handle does not come back soon.
        uint32_t h = t.last;
        do {
            ++h;
        } while (h == 0 || h == 0xFFFFFFFFu || t.windows.count(h) != 0);
        t.last = h;
        t.windows.emplace(h, std::move(win));
        return h;
    } catch (...) {
        return 0;
    }
}

void HostWindowDestroy(uint32_t hwnd) {
    Table& t = T();
    std::shared_ptr<Win> win;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        win = Find(t, hwnd);
        if (!win) return;
        t.windows.erase(hwnd);
        win->destroyed = true;
        win->queue.clear();
        win->posted.notify_all();
    }
}

int HostWindowPump(uint32_t hwnd, int timeout_ms) {
    Table& t = T();
    std::unique_lock<std::mutex> lock(t.mutex);
    const std::shared_ptr<Win> win = Find(t, hwnd);
    if (!win) return 0;
    const auto ready = [&] { return win->destroyed || !win->queue.empty(); };
    if (timeout_ms < 0) {
        win->posted.wait(lock, ready);
    } else {
        win->posted.wait_until(
            lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms), ready);
    }
    // Deliver what is queued now; what the procedures post meanwhile waits for the next pump.
    size_t pending = win->queue.size();
    int delivered = 0;
    while (pending-- > 0 && !win->destroyed && !win->queue.empty()) {
        const Message m = win->queue.front();
        win->queue.pop_front();
        lock.unlock();
        win->proc(hwnd, m.msg, m.wparam, m.lparam, win->ctx);
        ++delivered;
        lock.lock();
    }
    return delivered;
}

int32_t HostWindowSend(uint32_t hwnd, uint32_t msg, uint32_t wparam, int32_t lparam) {
    Table& t = T();
    HostWindowProc proc;
    void* ctx;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        const auto win = Find(t, hwnd);
        if (!win) return 0;
        proc = win->proc;
        ctx = win->ctx;
    }
    // Without the lock: the procedure may send, post or destroy in turn.
    return proc(hwnd, msg, wparam, lparam, ctx);
}

int HostWindowPost(uint32_t hwnd, uint32_t msg, uint32_t wparam, int32_t lparam) {
    Table& t = T();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto win = Find(t, hwnd);
    if (!win) return 0;
    try {
        win->queue.push_back(Message{msg, wparam, lparam});
    } catch (...) {
        return 0;
    }
    win->posted.notify_all();
    return 1;
}

}  // extern "C"
