#include "testsupport/virtual_time.h"

#include <algorithm>
#include <chrono>

#include "testsupport/fakes.h"

namespace testsupport {

namespace {
constexpr uint32_t kInfinite = 0xFFFFFFFFu;
// The time whose participant the calling thread is.
thread_local VirtualTime* tl_time = nullptr;
}  // namespace

struct VirtualTime::ThreadShared {
    bool resumed = false;
    bool ended = false;  // under the time's lock
};

class VirtualTime::Event : public plat::Event {
  public:
    explicit Event(VirtualTime& time) : time_(time) {}
    bool Set() override {
        time_.Change([&] { signaled_ = true; });
        return true;
    }
    bool Reset() override {
        time_.Change([&] { signaled_ = false; });
        return true;
    }
    plat::WaitResult Wait(uint32_t timeout_ms) override {
        // Auto-reset: the first waiter that sees the signal takes it.
        const std::function<bool()> ready = [&] { return signaled_; };
        return time_.Block(ready, time_.DeadlineIn(timeout_ms), [&] { signaled_ = false; })
                   ? plat::WaitResult::Signaled
                   : plat::WaitResult::Timeout;
    }

  private:
    VirtualTime& time_;
    bool signaled_ = false;  // under the time's lock
};

class VirtualTime::Thread : public plat::Thread {
  public:
    Thread(VirtualTime& time, std::shared_ptr<ThreadShared> shared,
           std::unique_ptr<plat::Thread> real)
        : time_(time), shared_(std::move(shared)), real_(std::move(real)) {}
    bool SetPriorityHighest() override { return real_->SetPriorityHighest(); }
    bool SetPriorityLowest() override { return real_->SetPriorityLowest(); }
    int32_t Resume() override {
        bool first = false;
        time_.Change([&] { first = !std::exchange(shared_->resumed, true); });
        // Counted as running before it runs: the clock must not move under its first steps.
        if (first) time_.Started();
        const int32_t r = real_->Resume();
        if (r < 0 && first) time_.Ended(*shared_);
        return r;
    }
    bool WaitEnd(uint32_t timeout_ms) override {
        const std::function<bool()> ended = [&] { return shared_->ended; };
        return time_.Block(ended, time_.DeadlineIn(timeout_ms));
    }
    bool IsCurrent() const override { return real_->IsCurrent(); }

  private:
    VirtualTime& time_;
    std::shared_ptr<ThreadShared> shared_;
    std::unique_ptr<plat::Thread> real_;
};

VirtualTime::VirtualTime(FakeClock& clock) : clock_(clock), limit_(clock.MonotonicMs()) {
    clock_.SetObserver(this);
}

VirtualTime::~VirtualTime() {
    clock_.SetObserver(nullptr);
}

uint64_t VirtualTime::NowMs() {
    return clock_.MonotonicMs();
}

uint64_t VirtualTime::DeadlineIn(uint32_t ms) {
    return ms == kInfinite ? kForever : NowMs() + ms;
}

bool VirtualTime::Block(const std::function<bool()>& ready, uint64_t deadline_ms,
                        const std::function<void()>& take) {
    std::unique_lock<std::mutex> hold(mu_);
    const bool participant = tl_time == this;
    const auto me = waiters_.insert(waiters_.end(), Waiter{&ready, deadline_ms, participant});
    ++version_;
    if (participant) ++waiting_;
    // A test or a settle waiting for the participants to rest looks again.
    cv_.notify_all();
    bool got = false;
    for (;;) {
        if (ready()) {
            if (take) take();
            got = true;
            break;
        }
        if (clock_.MonotonicMs() >= deadline_ms) break;
        MaybeAdvance();
        if (ready() || clock_.MonotonicMs() >= deadline_ms) continue;
        cv_.wait(hold);
    }
    waiters_.erase(me);
    ++version_;
    if (participant) --waiting_;
    // A wait that has ended (its deadline came or it took its signal) kept the others from
    // moving the clock while it was listed: they look again.
    cv_.notify_all();
    return got;
}

void VirtualTime::Notify() {
    std::lock_guard<std::mutex> hold(mu_);
    cv_.notify_all();
}

void VirtualTime::Change(const std::function<void()>& change) {
    std::lock_guard<std::mutex> hold(mu_);
    change();
    cv_.notify_all();
}

bool VirtualTime::Quiet() const {
    if (waiting_ < participants_) return false;
    const uint64_t now = clock_.MonotonicMs();
    for (const Waiter& w : waiters_) {
        if (w.deadline <= now || (*w.ready)()) return false;
    }
    return true;
}

uint64_t VirtualTime::Ceiling() const {
    if (flows_ > 0) return kForever;
    uint64_t ceiling = limit_;
    // A thread of the test waiting in the driver's code (a close awaiting a thread's end) lets
    // the clock run up to its own deadline, as it would in real time.
    for (const Waiter& w : waiters_) {
        if (!w.participant) ceiling = std::max(ceiling, w.deadline);
    }
    return ceiling;
}

uint64_t VirtualTime::NextDeadline() const {
    uint64_t next = kForever;
    for (const Waiter& w : waiters_) next = std::min(next, w.deadline);
    return next;
}

void VirtualTime::MaybeAdvance() {
    if (!Quiet()) return;
    const uint64_t target = std::min(NextDeadline(), Ceiling());
    const uint64_t now = clock_.MonotonicMs();
    if (target == kForever || target <= now) return;
    clock_.MoveTo(target);
    cv_.notify_all();
}

VirtualTime::Flow::Flow(VirtualTime* time) : time_(time) {
    if (!time_) return;
    std::lock_guard<std::mutex> hold(time_->mu_);
    ++time_->flows_;
    time_->MaybeAdvance();
}

VirtualTime::Flow::~Flow() {
    if (!time_) return;
    std::lock_guard<std::mutex> hold(time_->mu_);
    --time_->flows_;
    // What the flow reached stays reached.
    time_->limit_ = std::max(time_->limit_, time_->clock_.MonotonicMs());
}

bool VirtualTime::RunFor(uint64_t ms, int real_timeout_ms) {
    std::unique_lock<std::mutex> hold(mu_);
    const uint64_t target = clock_.MonotonicMs() + ms;
    limit_ = std::max(limit_, target);
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(real_timeout_ms);
    for (;;) {
        MaybeAdvance();
        if (clock_.MonotonicMs() >= target && Quiet()) return true;
        if (cv_.wait_until(hold, until) == std::cv_status::timeout) {
            return clock_.MonotonicMs() >= target && Quiet();
        }
    }
}

bool VirtualTime::Settle(int real_timeout_ms) {
    return RunFor(0, real_timeout_ms);
}

bool VirtualTime::RunUntil(const std::function<bool()>& done, int real_timeout_ms) {
    using std::chrono::steady_clock;
    const auto until = steady_clock::now() + std::chrono::milliseconds(real_timeout_ms);
    // A participant held in a real wait never lets the others rest, and while a thread of the
    // test waits without a deadline the participants may never rest at all (the clock runs on
    // with them): `done` and the deadline are then looked at every slice all the same.
    const auto slice = std::chrono::milliseconds(10);
    auto look_at = steady_clock::now() + slice;
    std::unique_lock<std::mutex> hold(mu_);
    for (;;) {
        if (Quiet()) {
            // `done` runs outside this time's lock (it may take the participants' locks); the
            // clock moves on only if nothing moved meanwhile.
            const uint64_t seen = version_;
            hold.unlock();
            if (done()) return true;
            hold.lock();
            if (Quiet() && version_ == seen) {
                const uint64_t next = NextDeadline();
                if (next != kForever) {
                    limit_ = std::max(limit_, next);
                    MaybeAdvance();
                    continue;
                }
            }
        }
        cv_.wait_until(hold, std::min(until, look_at));
        if (steady_clock::now() >= std::min(until, look_at)) {
            hold.unlock();
            if (done()) return true;
            if (steady_clock::now() >= until) return false;
            look_at = steady_clock::now() + slice;
            hold.lock();
        }
    }
}

bool WaitOn(VirtualTime* time, std::mutex& mu, std::condition_variable& cv, int timeout_ms,
            const std::function<bool()>& done) {
    if (time) {
        return time->RunUntil(
            [&] {
                std::lock_guard<std::mutex> hold(mu);
                return done();
            },
            timeout_ms);
    }
    std::unique_lock<std::mutex> hold(mu);
    return cv.wait_for(hold, std::chrono::milliseconds(timeout_ms), done);
}

void VirtualTime::Started() {
    std::lock_guard<std::mutex> hold(mu_);
    ++participants_;
    ++version_;
}

void VirtualTime::Ended(ThreadShared& t) {
    std::lock_guard<std::mutex> hold(mu_);
    t.ended = true;
    --participants_;
    ++version_;
    cv_.notify_all();
    MaybeAdvance();
}

void VirtualTime::ClockMoved() {
    std::lock_guard<std::mutex> hold(mu_);
    limit_ = std::max(limit_, clock_.MonotonicMs());
    cv_.notify_all();
}

std::shared_ptr<plat::Event> VirtualTime::CreateEvent() {
    return std::make_shared<Event>(*this);
}

std::unique_ptr<plat::Thread> VirtualTime::CreateSuspendedThread(std::function<void()> body) {
    auto shared = std::make_shared<ThreadShared>();
    auto real = plat::SystemSync().CreateSuspendedThread([this, shared, body = std::move(body)] {
        tl_time = this;
        body();
        tl_time = nullptr;
        Ended(*shared);
    });
    if (!real) return nullptr;
    return std::make_unique<Thread>(*this, std::move(shared), std::move(real));
}

bool VirtualTime::WaitFor(std::unique_lock<std::mutex>& hold, uint32_t timeout_ms,
                          const std::function<bool()>& ready) {
    std::mutex& theirs = *hold.mutex();
    hold.unlock();
    const std::function<bool()> under_their_lock = [&] {
        std::lock_guard<std::mutex> held(theirs);
        return ready();
    };
    Block(under_their_lock, DeadlineIn(timeout_ms));
    hold.lock();
    return ready();
}

void VirtualTime::Sleep(uint32_t ms) {
    static const std::function<bool()> never = [] { return false; };
    Block(never, DeadlineIn(ms));
}

}  // namespace testsupport
