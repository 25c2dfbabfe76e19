/*
 * Test doubles for the plat interfaces: a settable clock, a window that records messages, canned
 * system info, sync wrappers that inject failures and count event waits, a D2XX-style library
 * backed by FtdiModel, a UDP network with scripted replies, a process launcher and a temporary
 * folder that stands in for Windows paths. FakePlatform groups these as members and hands them out
 * as a plat::Platform of pointers. Most fakes record what the code under test did under their own
 * mutex, notify a condition variable and, once UseVirtualTime has shared one VirtualTime among
 * them, also call its Notify so that waiters blocked in virtual time check again. Tests read the
 * records back through copying getters and the Wait* helpers.
 */
#include "testsupport/fakes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "testsupport/windows_path.h"

namespace testsupport {

// ---- FakeClock

void FakeClock::Set(int year, int month, int day, int hour, int minute, int second, int ms) {
    // The caller gives no weekday: it is taken from what plat::AddDays returns for a zero-day
    // shift of the new date.
    std::lock_guard<std::mutex> hold(mu_);
    now_.year = year;
    now_.month = month;
    now_.day = day;
    now_.hour = hour;
    now_.minute = minute;
    now_.second = second;
    now_.millisecond = ms;
    now_.weekday = plat::AddDays(now_, 0).weekday;
}

// Only the monotonic counter moves; the calendar time that Now returns stays as Set left it.
void FakeClock::AdvanceMs(uint64_t ms) {
    {
        std::lock_guard<std::mutex> hold(mu_);
        mono_ += ms;
    }
    // The observer runs after mu_ is released, so it can call MonotonicMs without locking the
    // non-recursive mutex twice.
    if (VirtualTime* t = observer_.load()) t->ClockMoved();
}

void FakeClock::SetObserver(VirtualTime* observer) {
    observer_ = observer;
}

// Unlike AdvanceMs, this sets the counter absolutely and does not tell the observer.
void FakeClock::MoveTo(uint64_t mono) {
    std::lock_guard<std::mutex> hold(mu_);
    mono_ = mono;
}

plat::LocalTime FakeClock::Now() {
    // Counts every call, so a test can check how often the calendar time was read.
    ++now_calls_;
    std::lock_guard<std::mutex> hold(mu_);
    return now_;
}

uint64_t FakeClock::MonotonicMs() {
    std::lock_guard<std::mutex> hold(mu_);
    return mono_;
}

// ---- CaptureWindow

int32_t CaptureWindow::Send(uint32_t hwnd, uint32_t msg, uint32_t wparam, int32_t lparam) {
    // The last field is false here and true in Post, so a test can tell sent messages from posted
    // ones.
    Message m{hwnd, msg, wparam, lparam, false};
    {
        std::lock_guard<std::mutex> hold(mu_);
        messages_.push_back(m);
    }
    // Waiters are woken before on_send runs, and on_send runs outside the lock so it may itself
    // call Messages or Send; with no hook the result is 0.
    cv_.notify_all();
    return on_send ? on_send(m) : 0;
}

bool CaptureWindow::Post(uint32_t hwnd, uint32_t msg, uint32_t wparam, int32_t lparam) {
    // Notified under the lock: a test that saw the message may drop the window at once.
    std::lock_guard<std::mutex> hold(mu_);
    messages_.push_back({hwnd, msg, wparam, lparam, true});
    cv_.notify_all();
    return true;
}

bool CaptureWindow::WaitFor(uint32_t msg, int timeout_ms, Message* out) {
    // Messages recorded before this call also satisfy it; the first match in recorded order is
    // copied to out when out is non-null.
    return WaitOn(time, mu_, cv_, timeout_ms, [&] {
        for (const auto& m : messages_) {
            if (m.msg != msg) continue;
            if (out) *out = m;
            return true;
        }
        return false;
    });
}

std::vector<CaptureWindow::Message> CaptureWindow::Messages() {
    std::lock_guard<std::mutex> hold(mu_);
    return messages_;
}

// ---- FakeSystemInfo

bool FakeSystemInfo::Give(const std::string& v, std::string& out) {
    // An empty value means the item is unavailable: the call fails and out is left as it was.
    if (v.empty()) return false;
    out = v;
    return true;
}

bool FakeSystemInfo::Version(plat::WindowsVersion& out) {
    // With version_ok cleared the call fails and out keeps its old contents.
    if (!version_ok) return false;
    out = version;
    return true;
}

// ---- FaultySync

namespace {

// Wraps a real thread. When fail_priority_ is set, the priority calls fail without reaching the
// real thread. Resume always resumes the real thread but reports count_ when it is zero or more,
// so a count_ of 5 makes Resume return 5 whatever the real call gave; a negative count_ passes the
// real result through.
class ReportingThread : public plat::Thread {
  public:
    ReportingThread(std::unique_ptr<plat::Thread> real, bool fail_priority, int32_t count)
        : real_(std::move(real)), fail_priority_(fail_priority), count_(count) {}
    bool SetPriorityHighest() override { return !fail_priority_ && real_->SetPriorityHighest(); }
    bool SetPriorityLowest() override { return !fail_priority_ && real_->SetPriorityLowest(); }
    int32_t Resume() override {
        const int32_t real = real_->Resume();
        return count_ >= 0 ? count_ : real;
    }
    bool WaitEnd(uint32_t ms) override { return real_->WaitEnd(ms); }
    bool IsCurrent() const override { return real_->IsCurrent(); }

  private:
    std::unique_ptr<plat::Thread> real_;
    bool fail_priority_;
    int32_t count_;
};

// Each Wait bumps the shared counter before delegating; the counter is a shared_ptr held by
// FaultySync::waits, so the tally outlives the event.
class CountingEvent : public plat::Event {
  public:
    CountingEvent(std::shared_ptr<plat::Event> real, std::shared_ptr<std::atomic<int>> waits)
        : real_(std::move(real)), waits_(std::move(waits)) {}
    bool Set() override { return real_->Set(); }
    bool Reset() override { return real_->Reset(); }
    plat::WaitResult Wait(uint32_t ms) override {
        ++*waits_;
        return real_->Wait(ms);
    }

  private:
    std::shared_ptr<plat::Event> real_;
    std::shared_ptr<std::atomic<int>> waits_;
};

}  // namespace

std::shared_ptr<plat::Event> FaultySync::CreateEvent() {
    // events_ is a zero-based creation index that advances even on failure: with fail_event_at at
    // 2 the third call returns nullptr and the fourth succeeds again.
    if (events_++ == fail_event_at) return nullptr;
    return std::make_shared<CountingEvent>(
        time ? time->CreateEvent() : plat::SystemSync().CreateEvent(), waits);
}

bool FaultySync::WaitFor(std::unique_lock<std::mutex>& hold, std::condition_variable& cv,
                         uint32_t timeout_ms, const std::function<bool()>& ready) {
    // The hook runs before every wait. With virtual time the condition variable is not used: the
    // wait goes to time->WaitFor with just the lock and the predicate.
    if (on_condition_wait) on_condition_wait();
    if (time) return time->WaitFor(hold, timeout_ms, ready);
    return plat::Sync::WaitFor(hold, cv, timeout_ms, ready);
}

void FaultySync::WakeAll(std::condition_variable& cv) {
    // Both are woken because a waiter may sit on the real condition variable or in virtual time,
    // depending on whether time is set.
    cv.notify_all();
    if (time) time->Notify();
}

void FaultySync::Sleep(uint32_t ms) {
    if (time) return time->Sleep(ms);
    plat::SleepMs(ms);
}

std::unique_ptr<plat::Thread> FaultySync::CreateSuspendedThread(std::function<void()> body) {
    // The hook runs even when creation then fails. With skip_bodies the thread gets an empty body,
    // so resuming it runs nothing of the caller's.
    if (on_create_thread) on_create_thread();
    if (fail_thread) return nullptr;
    if (skip_bodies) body = [] {};
    auto real = time ? time->CreateSuspendedThread(std::move(body))
                     : plat::SystemSync().CreateSuspendedThread(std::move(body));
    if (!real) return nullptr;
    return std::make_unique<ReportingThread>(std::move(real), fail_priority, resume_count);
}

// ---- FakeFtd2xx

namespace {

// The device model's waits on a virtual time, in whole milliseconds.
class ModelOnVirtualTime : public FtdiModel::Time {
  public:
    // Adapts VirtualTime to the model's clock: virtual milliseconds become a time_point counted
    // from the clock's epoch.
    explicit ModelOnVirtualTime(VirtualTime& time) : time_(time) {}
    FtdiModel::Clock::time_point Now() override {
        return FtdiModel::Clock::time_point(std::chrono::milliseconds(time_.NowMs()));
    }
    void WaitUntil(FtdiModel::Lock& lock, FtdiModel::Clock::time_point deadline,
                   const std::function<bool()>& ready) override {
        uint64_t until = VirtualTime::kForever;
        // A finite deadline is rounded up to whole milliseconds so the waiter never wakes early,
        // e.g. 2.3 ms becomes 3; time_point::max() becomes kForever.
        if (deadline != FtdiModel::Clock::time_point::max()) {
            until = static_cast<uint64_t>(
                std::chrono::ceil<std::chrono::milliseconds>(deadline.time_since_epoch()).count());
        }
        std::mutex& theirs = *lock.mutex();
        // The model's lock is released while blocking so other model calls can proceed. The
        // predicate takes that mutex again each time it is checked, and the lock is taken back
        // before returning, as the caller expects.
        lock.unlock();
        const std::function<bool()> under_their_lock = [&] {
            std::lock_guard<std::mutex> held(theirs);
            return ready();
        };
        time_.Block(under_their_lock, until);
        lock.lock();
    }
    // A model change wakes virtual-time waiters so they recheck their predicates.
    void Changed() override { time_.Notify(); }

  private:
    VirtualTime& time_;
};

}  // namespace

FakeFtd2xx::FakeFtd2xx() : model_(0x30214, 0x20812) {}

FakeFtd2xx::~FakeFtd2xx() {
    // Detaches the model from the time adapter so the model keeps no pointer to it past this
    // object.
    model_.SetTime(nullptr);
}

void FakeFtd2xx::UseTime(VirtualTime* time) {
    // time_ is kept for WaitWrites. Passing null gives the model no Time, so it falls back to the
    // system clock.
    time_ = time;
    model_time_ = time ? std::make_unique<ModelOnVirtualTime>(*time) : nullptr;
    model_.SetTime(model_time_.get());
}

void FakeFtd2xx::AddDevice(const std::string& serial) {
    model_.AddDevice(serial);
}

void FakeFtd2xx::RemoveDevice(const std::string& serial) {
    model_.RemoveDevice(serial);
}

void FakeFtd2xx::Fail(Call call, plat::FtStatus status, int times) {
    model_.Fail(call, status, times);
}

void FakeFtd2xx::QueueRx(const std::string& serial, const std::string& bytes, uint32_t delay_ms) {
    // The bytes become readable delay_ms after the model's current time; PeerWrite keeps them
    // behind anything already queued for that serial.
    model_.PeerWrite(serial, bytes, model_.Now() + std::chrono::milliseconds(delay_ms));
}

void FakeFtd2xx::DelayReads(const std::string& serial, int reads) {
    model_.DelayReads(serial, reads);
}

void FakeFtd2xx::SetResponder(Responder r) {
    // An empty serial sets the model's fallback responder, which answers for every device without
    // one of its own; a null r clears it.
    if (!r) {
        model_.SetResponder("", nullptr);
        return;
    }
    model_.SetResponder("", [this, r](const std::string& serial, const std::string& bytes) {
        const std::string reply = r(serial, bytes);
        // An empty reply means the device stays silent.
        if (reply.empty()) return;
        // The request goes out at 9600 baud before the device answers, paced the same way.
        const auto byte_time = std::chrono::microseconds(1042);
        const auto first =
            model_.Now() + std::chrono::milliseconds(answer_delay_ms) + byte_time * bytes.size();
        model_.PeerWrite(serial, reply, first, byte_time);
    });
}

std::string FakeFtd2xx::Written(const std::string& serial) {
    return model_.Written(serial);
}

std::vector<std::pair<std::string, std::string>> FakeFtd2xx::WriteLog() {
    return model_.WriteLog();
}

bool FakeFtd2xx::WaitWrites(const std::string& serial, size_t count, int timeout_ms) {
    // With virtual time the check goes through time_->RunUntil on the model's write count;
    // otherwise the model waits on its own condition variable in real time.
    if (time_) {
        return time_->RunUntil([&] { return model_.Writes(serial) >= count; }, timeout_ms);
    }
    return model_.WaitWrites(serial, count, timeout_ms);
}

int FakeFtd2xx::Count(Call call) {
    return model_.Count(call);
}

std::vector<FtdiModel::Call> FakeFtd2xx::Calls() {
    return model_.Calls();
}

plat::FtStatus FakeFtd2xx::OpenEx(const char* serial, uint32_t flags, plat::FtHandle* handle) {
    return model_.OpenEx(serial, flags, handle);
}

plat::FtStatus FakeFtd2xx::CyclePort(plat::FtHandle h) {
    // The handle is stored here for tests and also recorded inside the model by Simple.
    last_cycle_handle = h;
    return model_.Simple(FtdiModel::kCyclePort, h, {});
}

plat::FtStatus FakeFtd2xx::SetBaudRate(plat::FtHandle h, uint32_t baud) {
    return model_.Simple(FtdiModel::kSetBaudRate, h, {baud});
}

plat::FtStatus FakeFtd2xx::SetDataCharacteristics(plat::FtHandle h, uint8_t bits, uint8_t stop,
                                                  uint8_t parity) {
    return model_.Simple(FtdiModel::kSetDataCharacteristics, h, {bits, stop, parity});
}

plat::FtStatus FakeFtd2xx::SetFlowControl(plat::FtHandle h, uint16_t flow, uint8_t xon,
                                          uint8_t xoff) {
    return model_.Simple(FtdiModel::kSetFlowControl, h, {flow, xon, xoff});
}

plat::FtStatus FakeFtd2xx::SetTimeouts(plat::FtHandle h, uint32_t read_ms, uint32_t write_ms) {
    return model_.SetTimeouts(h, read_ms, write_ms);
}

plat::FtStatus FakeFtd2xx::SetUSBParameters(plat::FtHandle h, uint32_t in_size, uint32_t out_size) {
    return model_.Simple(FtdiModel::kSetUSBParameters, h, {in_size, out_size});
}

plat::FtStatus FakeFtd2xx::SetLatencyTimer(plat::FtHandle h, uint8_t ms) {
    return model_.Simple(FtdiModel::kSetLatencyTimer, h, {ms});
}

plat::FtStatus FakeFtd2xx::Purge(plat::FtHandle h, uint32_t mask) {
    return model_.Purge(h, mask);
}

plat::FtStatus FakeFtd2xx::GetLibraryVersion(uint32_t* version) {
    // The public version fields are pushed into the model on every call, so a test may change them
    // between calls and FtdiModel::Clear does not undo them for later calls.
    model_.SetVersions(library_version, driver_version);
    return model_.GetLibraryVersion(version);
}

plat::FtStatus FakeFtd2xx::GetDriverVersion(plat::FtHandle h, uint32_t* version) {
    model_.SetVersions(library_version, driver_version);
    return model_.GetDriverVersion(h, version);
}

plat::FtStatus FakeFtd2xx::GetQueueStatus(plat::FtHandle h, uint32_t* rx_bytes) {
    return model_.GetQueueStatus(h, rx_bytes);
}

plat::FtStatus FakeFtd2xx::Read(plat::FtHandle h, void* buffer, uint32_t size, uint32_t* got) {
    // read_timeout_ms is passed on each read; a negative value lets the device's SetTimeouts value
    // apply, and zero or more overrides it.
    model_.SetReadTimeout(read_timeout_ms);
    return model_.Read(h, buffer, size, got);
}

plat::FtStatus FakeFtd2xx::Write(plat::FtHandle h, const void* buffer, uint32_t size,
                                 uint32_t* written) {
    return model_.Write(h, buffer, size, written);
}

plat::FtStatus FakeFtd2xx::GetStatus(plat::FtHandle h, uint32_t* rx_bytes, uint32_t* tx_bytes,
                                     uint32_t* events) {
    // tx_queue is pushed in on each call and is what the model reports as bytes waiting to go out.
    model_.SetTxQueue(tx_queue);
    return model_.GetStatus(h, rx_bytes, tx_bytes, events);
}

plat::FtStatus FakeFtd2xx::ResetDevice(plat::FtHandle h) {
    return model_.Simple(FtdiModel::kResetDevice, h, {});
}

plat::FtStatus FakeFtd2xx::Reload(uint16_t vendor_id, uint16_t product_id) {
    return model_.Reload(vendor_id, product_id);
}

plat::FtStatus FakeFtd2xx::Close(plat::FtHandle h) {
    return model_.Close(h);
}

// ---- FakeUdp

class FakeUdpSocket : public plat::UdpSocket {
  public:
    // id_ is the number FakeUdp::Open assigned; it tags replies, and LocalPort is 40000 + id_, so
    // socket 2 reports port 40002.
    FakeUdpSocket(FakeUdp& udp, int id) : udp_(udp), id_(id) {}
    ~FakeUdpSocket() override {
        // Replies on their way to a closed socket are lost.
        std::lock_guard<std::mutex> hold(udp_.mu_);
        // Only replies tagged with this id go; replies with socket 0 stay for the other sockets.
        std::erase_if(udp_.replies_, [&](const FakeUdp::Reply& r) { return r.socket == id_; });
    }
    // The port is ignored; the outcome is the bind_ok setting.
    bool Bind(uint16_t) override { return udp_.bind_ok; }
    uint16_t LocalPort() override { return static_cast<uint16_t>(40000 + id_); }
    bool Connect(uint16_t) override { return true; }
    bool SendTo(uint16_t, const void* data, size_t size) override {
        const std::string datagram(static_cast<const char*>(data), size);
        // before is the number of datagrams sent before this one, i.e. its index in sent_, so the
        // server can answer the first datagram (0) differently from later ones.
        size_t before = 0;
        {
            std::lock_guard<std::mutex> hold(udp_.mu_);
            before = udp_.sent_.size();
            udp_.sent_.push_back(datagram);
            udp_.sent_from_.push_back(LocalPort());
            udp_.cv_.notify_all();
        }
        if (udp_.time) udp_.time->Notify();
        // The server runs outside mu_ because QueueReply takes it again; every reply it returns is
        // retagged for this socket.
        if (udp_.server) {
            for (auto& r : udp_.server(datagram, before)) {
                r.socket = id_;
                udp_.QueueReply(std::move(r));
            }
        }
        return true;
    }
    Received Receive(void* buffer, size_t capacity, int timeout_ms) override {
        // With virtual time, silent waits block in virtual time until a reply for this socket is
        // due or the deadline passes. Each round sleeps until the earlier of the deadline and the
        // next pending reply's arrival, then looks again because new replies may have been queued
        // meanwhile.
        if (udp_.time && udp_.silent_waits && timeout_ms > 0) {
            VirtualTime& t = *udp_.time;
            const uint64_t deadline = t.DeadlineIn(static_cast<uint32_t>(timeout_ms));
            const std::function<bool()> replied = [&] {
                std::lock_guard<std::mutex> hold(udp_.mu_);
                return udp_.ReplyArrived(id_);
            };
            for (;;) {
                uint64_t next = VirtualTime::kForever;
                {
                    std::lock_guard<std::mutex> hold(udp_.mu_);
                    const auto first = udp_.FirstFor(id_);
                    if (first != udp_.replies_.end()) next = first->at_ms;
                }
                if (t.Block(replied, std::min(deadline, next)) || t.NowMs() >= deadline) break;
            }
        }
        std::unique_lock<std::mutex> hold(udp_.mu_);
        Received r;
        // Without virtual time, a silent wait blocks on the real condition variable for up to
        // timeout_ms.
        if (!udp_.time && udp_.replies_.empty() && udp_.silent_waits && timeout_ms > 0) {
            udp_.cv_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                              [&] { return udp_.ReplyArrived(id_); });
        }
        // Without silent_waits, the check is immediate and the call does not block.
        if (!udp_.ReplyArrived(id_)) {
            r.kind = Received::Timeout;
            return r;
        }
        const auto first = udp_.FirstFor(id_);
        const FakeUdp::Reply reply = *first;
        udp_.replies_.erase(first);
        // An error reply is used up and returns r unchanged from its default.
        if (reply.error) return r;
        r.kind = Received::Datagram;
        // A reply larger than the buffer is cut: 600 bytes into 512 gives size 512, truncated set,
        // and the last 88 bytes dropped.
        r.size = std::min(capacity, reply.bytes.size());
        r.truncated = reply.bytes.size() > capacity;
        std::memcpy(buffer, reply.bytes.data(), r.size);
        r.from_ip = reply.from_ip;
        r.from_port = reply.from_port;
        return r;
    }

  private:
    FakeUdp& udp_;
    const int id_;
};

// Callers hold mu_. Socket 0 means any socket. Because the comparison is strict, a tie keeps the
// earlier entry: with replies at 10 ms for socket 0 and then 10 ms for socket 1, socket 1 gets the
// socket-0 one.
std::deque<FakeUdp::Reply>::iterator FakeUdp::FirstFor(int id) {
    // The one that arrives first; of those arriving at once, the one queued first.
    auto first = replies_.end();
    for (auto it = replies_.begin(); it != replies_.end(); ++it) {
        if ((it->socket == 0 || it->socket == id) &&
            (first == replies_.end() || it->at_ms < first->at_ms)) {
            first = it;
        }
    }
    return first;
}

bool FakeUdp::ReplyArrived(int id) {
    const auto first = FirstFor(id);
    // Without virtual time every queued reply counts as arrived at once; with it, only those whose
    // at_ms has been reached.
    return first != replies_.end() && (!time || first->at_ms <= time->NowMs());
}

std::unique_ptr<plat::UdpSocket> FakeUdp::Open() {
    // A refused open returns nullptr and is not counted in opens.
    if (!open_ok) return nullptr;
    ++opens;
    std::lock_guard<std::mutex> hold(mu_);
    return std::make_unique<FakeUdpSocket>(*this, ++sockets_);
}

void FakeUdp::QueueReply(Reply r) {
    {
        std::lock_guard<std::mutex> hold(mu_);
        // With virtual time, at_ms is now + delay_ms, but unless the reply overtakes it is never
        // earlier than a reply already queued for the same socket. At now 20 with delay 10 and an
        // earlier reply due at 50, the new one is due at 50 rather than 30. Without virtual time
        // at_ms is left as given.
        if (time) {
            r.at_ms = time->NowMs() + r.delay_ms;
            for (const Reply& before : replies_) {
                if (!r.overtakes && before.socket == r.socket) {
                    r.at_ms = std::max(r.at_ms, before.at_ms);
                }
            }
        }
        replies_.push_back(std::move(r));
        cv_.notify_all();
    }
    if (time) time->Notify();
}

bool FakeUdp::WaitSent(size_t count, int timeout_ms) {
    // Counts datagrams from all sockets together.
    return WaitOn(time, mu_, cv_, timeout_ms, [&] { return sent_.size() >= count; });
}

std::vector<std::string> FakeUdp::Sent() {
    std::lock_guard<std::mutex> hold(mu_);
    return sent_;
}

std::vector<uint16_t> FakeUdp::SentFrom() {
    std::lock_guard<std::mutex> hold(mu_);
    return sent_from_;
}

// ---- FakeProcesses

namespace {

// A started program that shares mu_ and the waited_ms list with its FakeProcesses, so every wait
// is recorded under the owner's lock.
class FakeProcess : public plat::Process {
  public:
    // `fim`: the virtual instant it ends at (0: `ends` says, at once).
    FakeProcess(bool ends, FakeProcesses& owner, std::mutex& mu, VirtualTime* time, uint64_t fim)
        : ends_(ends), owner_(owner), mu_(mu), time_(time), fim_(fim) {}
    bool Wait(uint32_t timeout_ms) override {
        {
            std::lock_guard<std::mutex> hold(mu_);
            owner_.waited_ms.push_back(timeout_ms);
        }
        // With no end instant the wait returns ends_ at once, whatever timeout_ms is.
        if (fim_ == 0) return ends_;
        // A slow program: the wait runs out first, or it ends.
        static const std::function<bool()> never = [] { return false; };
        // The predicate is never true, so Block returns only at the end instant or the wait's
        // deadline. At now 100 with the end at 500, Wait(200) returns false at 300 and a following
        // Wait(300) returns true at 500.
        time_->Block(never, std::min(fim_, time_->DeadlineIn(timeout_ms)));
        return time_->NowMs() >= fim_;
    }
    uint32_t ExitCode() override {
        // The exit code is 0 once ended, kStillActive before.
        if (fim_ != 0) return time_->NowMs() >= fim_ ? 0 : kStillActive;
        return ends_ ? 0 : kStillActive;
    }

  private:
    bool ends_;
    FakeProcesses& owner_;
    std::mutex& mu_;
    VirtualTime* time_;
    uint64_t fim_;
};

// With no virtual time or a zero run_ms the result is 0, leaving ends to decide; otherwise at now
// 1000 with run_ms 250 it is 1250.
uint64_t FimDoPrograma(VirtualTime* time, uint32_t run_ms) {
    return time && run_ms != 0 ? time->NowMs() + run_ms : 0;
}

}  // namespace

std::unique_ptr<plat::Process> FakeProcesses::Start(const std::string& path,
                                                    const std::vector<std::string>& args) {
    std::lock_guard<std::mutex> hold(mu_);
    // The command line is recorded before start_ok is checked, so failed starts show up in Started
    // too.
    std::string line = path;
    for (const auto& a : args) line += " " + a;
    started_.push_back(line);
    cv_.notify_all();
    if (!start_ok) return nullptr;
    // ends, time and run_ms are read at start; changing them later does not affect this process.
    return std::make_unique<FakeProcess>(ends, *this, mu_, time, FimDoPrograma(time, run_ms));
}

// A batch that runs until the test finishes it.
class FakeBatch : public plat::Process {
  public:
    explicit FakeBatch(FakeProcesses& owner) : owner_(owner) {}
    // The timeout is logged under owner_.mu_. For the virtual-time wait the lock is dropped first,
    // because the finished predicate takes the same mutex itself.
    bool Wait(uint32_t timeout_ms) override {
        std::unique_lock<std::mutex> hold(owner_.mu_);
        owner_.waited_ms.push_back(timeout_ms);
        if (VirtualTime* t = owner_.time) {
            hold.unlock();
            const std::function<bool()> finished = [&] {
                std::lock_guard<std::mutex> hold_owner(owner_.mu_);
                return owner_.finished_;
            };
            return t->Block(finished, t->DeadlineIn(timeout_ms));
        }
        // Without virtual time this is a real wait of up to timeout_ms on the owner's condition
        // variable, which Finish signals.
        return owner_.cv_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                                   [&] { return owner_.finished_; });
    }
    uint32_t ExitCode() override {
        std::lock_guard<std::mutex> hold(owner_.mu_);
        return owner_.finished_ ? 0 : kStillActive;
    }

  private:
    FakeProcesses& owner_;
};

std::unique_ptr<plat::Process> FakeProcesses::StartBatch(const std::string& path) {
    std::lock_guard<std::mutex> hold(mu_);
    started_.push_back("batch " + path);
    cv_.notify_all();
    if (!start_ok) return nullptr;
    // batch_runs chooses a batch that runs until Finish; otherwise it behaves like a program from
    // Start.
    if (batch_runs) return std::make_unique<FakeBatch>(*this);
    return std::make_unique<FakeProcess>(ends, *this, mu_, time, FimDoPrograma(time, run_ms));
}

void FakeProcesses::Finish() {
    {
        std::lock_guard<std::mutex> hold(mu_);
        finished_ = true;
        cv_.notify_all();
    }
    if (time) time->Notify();
}

bool FakeProcesses::WaitStarted(size_t count, int timeout_ms) {
    return WaitOn(time, mu_, cv_, timeout_ms, [&] { return started_.size() >= count; });
}

std::vector<std::string> FakeProcesses::Started() {
    std::lock_guard<std::mutex> hold(mu_);
    return started_;
}

// ---- TempDrive

TempDrive::TempDrive() {
    // Two random values in hex make the folder name differ between instances; create_directories
    // throws if the folder cannot be made.
    std::random_device rd;
    std::ostringstream name;
    name << "qevdrive-" << std::hex << rd() << rd();
    root_ = std::filesystem::temp_directory_path() / name.str();
    std::filesystem::create_directories(root_);
}

TempDrive::~TempDrive() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

std::filesystem::path TempDrive::Host(const std::string& windows_path) const {
    return WindowsPathUnder(root_, windows_path);
}

std::string TempDrive::Read(const std::string& windows_path) const {
    std::ifstream in(Host(windows_path), std::ios::binary);
    // A missing or unreadable file reads as an empty string, the same as an empty file.
    if (!in) return "";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void TempDrive::Write(const std::string& windows_path, const std::string& bytes) const {
    auto p = Host(windows_path);
    // Missing parent folders are created and an existing file is replaced, not appended to.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

size_t TempDrive::CountLogLine(const std::string& word, const plat::LocalTime& day,
                               const std::string& line) const {
    // Counts exact matches of the text after the time prefix.
    const auto lines = LogLines(word, day);
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

std::vector<std::string> TempDrive::LogLines(const std::string& word,
                                             const plat::LocalTime& day) const {
    char name[64];
    // The name holds the word, then the day, month and year mod 100 as two digits each.
    std::snprintf(name, sizeof name, "C:\\qevlogx\\qevlog_%s_%02d%02d%02d.txt", word.c_str(),
                  day.day, day.month, day.year % 100);
    const std::string all = Read(name);
    std::vector<std::string> lines;
    // Lines split at CRLF, and a trailing CRLF adds no empty line. For "10:20:30:400
    // open\r\nshort" the first line is long enough to drop its 13-character prefix, giving "open",
    // and "short" is shorter than 13 so it is kept whole.
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find("\r\n", at);
        if (end == std::string::npos) end = all.size();
        // "hh:nn:ss:zzz " is 13 characters.
        lines.push_back(end - at >= 13 ? all.substr(at + 13, end - at - 13) : all.substr(at));
        at = end + 2;
    }
    return lines;
}

// ---- FakePlatform

FakePlatform::FakePlatform() : files(plat::MakeFileSystem(drive.root().string())) {
    // The reported current folder is also made on the temp drive so it exists as a real folder.
    system.current_dir = "C:\\app";
    std::filesystem::create_directories(drive.Host("C:\\app"));
}

FakePlatform::~FakePlatform() {
    if (sync.time) sync.time->Settle();
}

void FakePlatform::UseVirtualTime() {
    // The clock is not switched here, so Now and MonotonicMs still follow what the test sets on
    // clock.
    sync.time = &time;
    window.time = &time;
    udp.time = &time;
    processes.time = &time;
    ftdi.UseTime(&time);
}

plat::Platform FakePlatform::Get() {
    // The Platform holds raw pointers into this object and is valid only while it lives.
    return plat::Platform{&clock, &sync, &window, files.get(), &system, &ftdi, &udp, &processes};
}

}  // namespace testsupport
