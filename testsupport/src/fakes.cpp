#include "testsupport/fakes.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace testsupport {

// ---- FakeClock

void FakeClock::Set(int year, int month, int day, int hour, int minute, int second, int ms) {
    std::lock_guard<std::mutex> hold(mu_);
    now_.year = year;
    now_.month = month;
    now_.day = day;
    now_.hour = hour;
    now_.minute = minute;
    now_.second = second;
    now_.millisecond = ms;
}

void FakeClock::AdvanceMs(uint64_t ms) {
    std::lock_guard<std::mutex> hold(mu_);
    mono_ += ms;
}

plat::LocalTime FakeClock::Now() {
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
    Message m{hwnd, msg, wparam, lparam, false};
    {
        std::lock_guard<std::mutex> hold(mu_);
        messages_.push_back(m);
    }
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
    std::unique_lock<std::mutex> hold(mu_);
    const auto found = [&] {
        for (const auto& m : messages_) {
            if (m.msg != msg) continue;
            if (out) *out = m;
            return true;
        }
        return false;
    };
    return cv_.wait_for(hold, std::chrono::milliseconds(timeout_ms), found);
}

std::vector<CaptureWindow::Message> CaptureWindow::Messages() {
    std::lock_guard<std::mutex> hold(mu_);
    return messages_;
}

// ---- FakeSystemInfo

bool FakeSystemInfo::Give(const std::string& v, std::string& out) {
    if (v.empty()) return false;
    out = v;
    return true;
}

bool FakeSystemInfo::Version(plat::WindowsVersion& out) {
    if (!version_ok) return false;
    out = version;
    return true;
}

// ---- FaultySync

namespace {

class ReportingThread : public plat::Thread {
public:
    ReportingThread(std::unique_ptr<plat::Thread> real, bool fail_priority, int32_t count)
        : real_(std::move(real)), fail_priority_(fail_priority), count_(count) {}
    bool SetPriorityHighest() override { return !fail_priority_ && real_->SetPriorityHighest(); }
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
    if (events_++ == fail_event_at) return nullptr;
    return std::make_shared<CountingEvent>(plat::SystemSync().CreateEvent(), waits);
}

std::unique_ptr<plat::Thread> FaultySync::CreateSuspendedThread(std::function<void()> body) {
    if (fail_thread) return nullptr;
    return std::make_unique<ReportingThread>(
        plat::SystemSync().CreateSuspendedThread(std::move(body)), fail_priority, resume_count);
}

// ---- FakeFtd2xx

void FakeFtd2xx::AddDevice(const std::string& serial) {
    std::lock_guard<std::mutex> hold(mu_);
    devices_[serial].serial = serial;
}

void FakeFtd2xx::Fail(Call call, plat::FtStatus status, int times) {
    std::lock_guard<std::mutex> hold(mu_);
    fails_[call] = {status, times};
}

void FakeFtd2xx::QueueRx(const std::string& serial, const std::string& bytes) {
    {
        std::lock_guard<std::mutex> hold(mu_);
        auto& d = devices_[serial];
        const auto now = std::chrono::steady_clock::now();
        for (char c : bytes) d.rx.emplace_back(now, static_cast<uint8_t>(c));
    }
    cv_.notify_all();
}

void FakeFtd2xx::DelayReads(const std::string& serial, int reads) {
    std::lock_guard<std::mutex> hold(mu_);
    devices_[serial].silent_reads = reads;
}

void FakeFtd2xx::SetResponder(Responder r) {
    std::lock_guard<std::mutex> hold(mu_);
    responder_ = std::move(r);
}

std::vector<std::pair<std::string, std::string>> FakeFtd2xx::WriteLog() {
    std::lock_guard<std::mutex> hold(mu_);
    return write_log_;
}

std::string FakeFtd2xx::Written(const std::string& serial) {
    std::lock_guard<std::mutex> hold(mu_);
    return devices_[serial].written;
}

bool FakeFtd2xx::WaitWrites(const std::string& serial, size_t count, int timeout_ms) {
    std::unique_lock<std::mutex> hold(mu_);
    return cv_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                        [&] { return devices_[serial].writes >= count; });
}

int FakeFtd2xx::Count(Call call) {
    std::lock_guard<std::mutex> hold(mu_);
    return counts_[call];
}

plat::FtStatus FakeFtd2xx::Enter(Call call) {
    ++counts_[call];
    auto& f = fails_[call];
    if (f.second > 0) {
        --f.second;
        return f.first;
    }
    return plat::FT_OK;
}

FakeFtd2xx::Device* FakeFtd2xx::Find(plat::FtHandle h) {
    auto it = handles_.find(h);
    return it == handles_.end() ? nullptr : &devices_[it->second];
}

size_t FakeFtd2xx::Arrived(const Device& d, TimePoint now) {
    size_t n = 0;
    while (n < d.rx.size() && d.rx[n].first <= now) ++n;
    return n;
}

plat::FtStatus FakeFtd2xx::OpenEx(const char* serial, uint32_t flags, plat::FtHandle* handle) {
    std::lock_guard<std::mutex> hold(mu_);
    if (plat::FtStatus st = Enter(kOpenEx)) return st;
    auto it = devices_.find(serial);
    if (flags != plat::FT_OPEN_BY_SERIAL_NUMBER || it == devices_.end() || it->second.open) {
        return plat::FT_DEVICE_NOT_FOUND;
    }
    it->second.open = true;
    *handle = next_handle_++;
    handles_[*handle] = serial;
    return plat::FT_OK;
}

plat::FtStatus FakeFtd2xx::CyclePort(plat::FtHandle h) {
    std::lock_guard<std::mutex> hold(mu_);
    last_cycle_handle = h;
    if (plat::FtStatus st = Enter(kCyclePort)) return st;
    return Find(h) ? plat::FT_OK : plat::FT_INVALID_HANDLE;
}

#define FAKE_SETTING(Name, Kind, ...)                               \
    plat::FtStatus FakeFtd2xx::Name(plat::FtHandle h, __VA_ARGS__) { \
        std::lock_guard<std::mutex> hold(mu_);                      \
        if (plat::FtStatus st = Enter(Kind)) return st;             \
        return Find(h) ? plat::FT_OK : plat::FT_INVALID_HANDLE;     \
    }
FAKE_SETTING(SetBaudRate, kSetBaudRate, uint32_t)
FAKE_SETTING(SetDataCharacteristics, kSetDataCharacteristics, uint8_t, uint8_t, uint8_t)
FAKE_SETTING(SetFlowControl, kSetFlowControl, uint16_t, uint8_t, uint8_t)
FAKE_SETTING(SetUSBParameters, kSetUSBParameters, uint32_t, uint32_t)
FAKE_SETTING(SetLatencyTimer, kSetLatencyTimer, uint8_t)
FAKE_SETTING(Purge, kPurge, uint32_t)
#undef FAKE_SETTING

plat::FtStatus FakeFtd2xx::SetTimeouts(plat::FtHandle h, uint32_t read_ms, uint32_t) {
    std::lock_guard<std::mutex> hold(mu_);
    if (plat::FtStatus st = Enter(kSetTimeouts)) return st;
    Device* d = Find(h);
    if (!d) return plat::FT_INVALID_HANDLE;
    d->read_timeout_ms = read_ms;
    return plat::FT_OK;
}

plat::FtStatus FakeFtd2xx::GetLibraryVersion(uint32_t* version) {
    std::lock_guard<std::mutex> hold(mu_);
    if (plat::FtStatus st = Enter(kGetLibraryVersion)) return st;
    *version = library_version;
    return plat::FT_OK;
}

plat::FtStatus FakeFtd2xx::GetDriverVersion(plat::FtHandle h, uint32_t* version) {
    std::lock_guard<std::mutex> hold(mu_);
    if (plat::FtStatus st = Enter(kGetDriverVersion)) return st;
    if (!Find(h)) return plat::FT_INVALID_HANDLE;
    *version = driver_version;
    return plat::FT_OK;
}

plat::FtStatus FakeFtd2xx::GetQueueStatus(plat::FtHandle h, uint32_t* rx_bytes) {
    std::lock_guard<std::mutex> hold(mu_);
    if (plat::FtStatus st = Enter(kGetQueueStatus)) return st;
    Device* d = Find(h);
    if (!d) return plat::FT_INVALID_HANDLE;
    *rx_bytes = static_cast<uint32_t>(Arrived(*d, std::chrono::steady_clock::now()));
    return plat::FT_OK;
}

plat::FtStatus FakeFtd2xx::Read(plat::FtHandle h, void* buffer, uint32_t size, uint32_t* got) {
    std::unique_lock<std::mutex> hold(mu_);
    *got = 0;
    if (plat::FtStatus st = Enter(kRead)) return st;
    Device* d = Find(h);
    if (!d) return plat::FT_INVALID_HANDLE;
    if (d->silent_reads > 0) {
        --d->silent_reads;
        return plat::FT_OK;
    }
    // Like the device: back when `size` bytes came or the read time-out ran out.
    const int wait = read_timeout_ms >= 0 ? read_timeout_ms : static_cast<int>(d->read_timeout_ms);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
    const std::string serial = d->serial;
    for (;;) {
        Device& dev = devices_[serial];
        const auto now = std::chrono::steady_clock::now();
        const size_t arrived = Arrived(dev, now);
        if (arrived >= size || now >= deadline || !dev.open) break;
        // Wake when the next byte is due, when bytes are queued, or at the deadline.
        auto until = deadline;
        if (arrived < dev.rx.size() && dev.rx[arrived].first < until) until = dev.rx[arrived].first;
        cv_.wait_until(hold, until);
    }
    Device& dev = devices_[serial];
    const size_t n = std::min<size_t>(size, Arrived(dev, std::chrono::steady_clock::now()));
    auto* out = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < n; ++i) {
        out[i] = dev.rx.front().second;
        dev.rx.pop_front();
    }
    *got = static_cast<uint32_t>(n);
    return plat::FT_OK;
}

plat::FtStatus FakeFtd2xx::Write(plat::FtHandle h, const void* buffer, uint32_t size,
                                 uint32_t* written) {
    std::unique_lock<std::mutex> hold(mu_);
    *written = 0;
    if (plat::FtStatus st = Enter(kWrite)) return st;
    Device* d = Find(h);
    if (!d) return plat::FT_INVALID_HANDLE;
    const std::string bytes(static_cast<const char*>(buffer), size);
    d->written += bytes;
    ++d->writes;
    write_log_.emplace_back(d->serial, bytes);
    *written = size;
    if (responder_) {
        const std::string reply = responder_(d->serial, bytes);
        // The request goes out at 9600 baud before the device answers, paced the same way.
        auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer_delay_ms) +
                  std::chrono::microseconds(1042 * size);
        for (char c : reply) {
            d->rx.emplace_back(at, static_cast<uint8_t>(c));
            at += std::chrono::microseconds(1042);
        }
    }
    hold.unlock();
    cv_.notify_all();
    return plat::FT_OK;
}

plat::FtStatus FakeFtd2xx::GetStatus(plat::FtHandle h, uint32_t* rx_bytes, uint32_t* tx_bytes,
                                     uint32_t* events) {
    std::lock_guard<std::mutex> hold(mu_);
    if (plat::FtStatus st = Enter(kGetStatus)) return st;
    Device* d = Find(h);
    if (!d) return plat::FT_INVALID_HANDLE;
    *rx_bytes = static_cast<uint32_t>(Arrived(*d, std::chrono::steady_clock::now()));
    *tx_bytes = tx_queue;
    *events = 0;
    return plat::FT_OK;
}

plat::FtStatus FakeFtd2xx::ResetDevice(plat::FtHandle h) {
    std::lock_guard<std::mutex> hold(mu_);
    if (plat::FtStatus st = Enter(kResetDevice)) return st;
    return Find(h) ? plat::FT_OK : plat::FT_INVALID_HANDLE;
}

plat::FtStatus FakeFtd2xx::Close(plat::FtHandle h) {
    std::unique_lock<std::mutex> hold(mu_);
    if (plat::FtStatus st = Enter(kClose)) return st;
    Device* d = Find(h);
    if (!d) return plat::FT_INVALID_HANDLE;
    d->open = false;
    handles_.erase(h);
    hold.unlock();
    cv_.notify_all();
    return plat::FT_OK;
}

std::string AnswerFrame(char slave_digit, const std::string& body) {
    std::string f = "\x02";
    f += slave_digit;
    f += body;
    f += '\x03';
    uint8_t x = 0;
    for (size_t i = 2; i < f.size(); ++i) x ^= static_cast<uint8_t>(f[i]);
    char lrc[3];
    std::snprintf(lrc, sizeof lrc, "%02X", x);
    return f + lrc;
}

std::string RequestFrame(const std::string& code_and_fields) {
    std::string f = "\x02" + code_and_fields + "\x03";
    uint8_t x = 0;
    for (size_t i = 1; i < f.size(); ++i) x ^= static_cast<uint8_t>(f[i]);
    char lrc[3];
    std::snprintf(lrc, sizeof lrc, "%02X", x);
    return f + lrc + std::string(2, '\0');
}

// ---- FakeUdp

class FakeUdpSocket : public plat::UdpSocket {
public:
    explicit FakeUdpSocket(FakeUdp& udp) : udp_(udp) {}
    bool Bind(uint16_t) override { return udp_.bind_ok; }
    uint16_t LocalPort() override { return 40000; }
    bool Connect(uint16_t) override { return true; }
    bool SendTo(uint16_t, const void* data, size_t size) override {
        std::lock_guard<std::mutex> hold(udp_.mu_);
        udp_.sent_.emplace_back(static_cast<const char*>(data), size);
        return true;
    }
    Received Receive(void* buffer, size_t capacity, int) override {
        std::lock_guard<std::mutex> hold(udp_.mu_);
        Received r;
        if (udp_.replies_.empty()) {
            r.kind = Received::Timeout;
            return r;
        }
        const FakeUdp::Reply reply = udp_.replies_.front();
        udp_.replies_.pop_front();
        if (reply.error) return r;
        r.kind = Received::Datagram;
        r.size = std::min(capacity, reply.bytes.size());
        r.truncated = reply.bytes.size() > capacity;
        std::memcpy(buffer, reply.bytes.data(), r.size);
        r.from_ip = reply.from_ip;
        r.from_port = reply.from_port;
        return r;
    }

private:
    FakeUdp& udp_;
};

std::unique_ptr<plat::UdpSocket> FakeUdp::Open() {
    if (!open_ok) return nullptr;
    ++opens;
    return std::make_unique<FakeUdpSocket>(*this);
}

void FakeUdp::QueueReply(Reply r) {
    std::lock_guard<std::mutex> hold(mu_);
    replies_.push_back(std::move(r));
}

std::vector<std::string> FakeUdp::Sent() {
    std::lock_guard<std::mutex> hold(mu_);
    return sent_;
}

// ---- FakeProcesses

namespace {

class FakeProcess : public plat::Process {
public:
    FakeProcess(bool ends, FakeProcesses& owner, std::mutex& mu)
        : ends_(ends), owner_(owner), mu_(mu) {}
    bool Wait(uint32_t timeout_ms) override {
        std::lock_guard<std::mutex> hold(mu_);
        owner_.waited_ms.push_back(timeout_ms);
        return ends_;
    }
    uint32_t ExitCode() override { return ends_ ? 0 : kStillActive; }

private:
    bool ends_;
    FakeProcesses& owner_;
    std::mutex& mu_;
};

}  // namespace

std::unique_ptr<plat::Process> FakeProcesses::Start(const std::string& path,
                                                    const std::vector<std::string>& args) {
    std::lock_guard<std::mutex> hold(mu_);
    std::string line = path;
    for (const auto& a : args) line += " " + a;
    started_.push_back(line);
    if (!start_ok) return nullptr;
    return std::make_unique<FakeProcess>(ends, *this, mu_);
}

std::vector<std::string> FakeProcesses::Started() {
    std::lock_guard<std::mutex> hold(mu_);
    return started_;
}

// ---- TempDrive

TempDrive::TempDrive() {
    std::random_device rd;
    std::ostringstream name;
    name << "qevdrive-" << std::hex << rd() << rd();
    root_ = std::filesystem::temp_directory_path() / name.str();
    std::filesystem::create_directories(root_);
}

TempDrive::~TempDrive() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

std::filesystem::path TempDrive::Host(const std::string& windows_path) const {
    std::string rest = windows_path.substr(windows_path.rfind(":\\", 2) == 1 ? 3 : 0);
    std::filesystem::path p = root_;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('\\', start);
        if (end == std::string::npos) end = rest.size();
        if (end > start) p /= rest.substr(start, end - start);
        start = end + 1;
    }
    return p;
}

std::string TempDrive::Read(const std::string& windows_path) const {
    std::ifstream in(Host(windows_path), std::ios::binary);
    if (!in) return "";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void TempDrive::Write(const std::string& windows_path, const std::string& bytes) const {
    auto p = Host(windows_path);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::string> TempDrive::LogLines(const std::string& word,
                                            const plat::LocalTime& day) const {
    char name[64];
    std::snprintf(name, sizeof name, "C:\\qevlogx\\qevlog_%s_%02d%02d%02d.txt", word.c_str(),
                  day.day, day.month, day.year % 100);
    const std::string all = Read(name);
    std::vector<std::string> lines;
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
    system.current_dir = "C:\\app";
    std::filesystem::create_directories(drive.Host("C:\\app"));
}

plat::Platform FakePlatform::Get() {
    return plat::Platform{&clock, &sync, &window, files.get(), &system, &ftdi, &udp, &processes};
}

}  // namespace testsupport
