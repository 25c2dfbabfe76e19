/*
 * Thread-safe in-memory model of a D2XX-style USB serial library: devices keyed by serial, handles
 * mapped to devices, each device with a queue of received chunks that become readable at set times
 * and a buffer of sent bytes. Driver-side calls mostly go through OnHandle under mu_, which
 * applies injected failures, checks the handle and the device's presence, runs the call's body and
 * logs a Call with its status. Test-side calls add and remove devices, queue peer bytes, set
 * responders and read the logs back. Each state change bumps changes_ and notifies cv_; after mu_
 * is released, TellTime passes it on to the pluggable Time, which replaces the system clock in
 * waits when set. Written bytes go to a responder when one is set and otherwise collect for
 * PeerRead.
 */
#include "testsupport/ftdi_model.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

FtdiModel::FtdiModel(uint32_t library_version, uint32_t driver_version)
    : default_library_version_(library_version),
      default_driver_version_(driver_version),
      library_version_(library_version),
      driver_version_(driver_version) {}

void FtdiModel::SetTime(Time* time) {
    time_ = time;
}

FtdiModel::Clock::time_point FtdiModel::Now() {
    Time* t = time_;
    // With no Time set the model runs on the system clock.
    return t ? t->Now() : Clock::now();
}

// ---- helpers, under mu_

bool FtdiModel::TakeFailure(uint32_t function, uint32_t& status) {
    // An entry holds a status and the failures left; each use spends one, so Fail(kRead, s, 2)
    // fails the next two reads and then the entry is erased. An entry set with times of 0 or less
    // never fires.
    auto it = fails_.find(function);
    if (it == fails_.end() || it->second.second <= 0) return false;
    status = it->second.first;
    if (--it->second.second == 0) fails_.erase(it);
    return true;
}

void FtdiModel::Log(Call c) {
    // Keeps both a per-function count and the calls in order.
    ++counts_[c.function];
    calls_.push_back(std::move(c));
}

std::shared_ptr<FtdiModel::Device> FtdiModel::Find(const std::string& serial) {
    auto it = devices_.find(serial);
    return it == devices_.end() ? nullptr : it->second;
}

uint32_t FtdiModel::ReadyCount(const Device& d, Clock::time_point now) {
    size_t n = 0;
    for (const Chunk& c : d.rx) {
        // Chunks are queued in ready order, so counting stops at the first one not yet due; only
        // bytes not yet taken count.
        if (c.ready > now) break;
        n += c.bytes.size() - c.taken;
    }
    return static_cast<uint32_t>(n);
}

uint32_t FtdiModel::TakeReady(Device& d, uint8_t* out, uint32_t room, Clock::time_point now) {
    uint32_t got = 0;
    while (got < room && !d.rx.empty() && d.rx.front().ready <= now) {
        Chunk& c = d.rx.front();
        // A chunk can be read in parts: from "ABCDE" with room 3, ABC is copied and taken becomes
        // 3; the next read gets DE and removes the chunk.
        const size_t n = std::min<size_t>(room - got, c.bytes.size() - c.taken);
        std::memcpy(out + got, c.bytes.data() + c.taken, n);
        got += static_cast<uint32_t>(n);
        c.taken += n;
        if (c.taken == c.bytes.size()) d.rx.pop_front();
    }
    return got;
}

void FtdiModel::WaitChange(Lock& lock, Clock::time_point deadline) {
    if (Time* t = time_) {
        // With a Time, the wait ends when changes_ moves past the value seen here or the deadline
        // passes; the system-clock waits can also wake for no reason, so callers check again in a
        // loop.
        const uint64_t seen = changes_;
        t->WaitUntil(lock, deadline, [&] { return changes_ != seen; });
    } else if (deadline == Clock::time_point::max()) {
        cv_.wait(lock);
    } else {
        cv_.wait_until(lock, deadline);
    }
}

void FtdiModel::NotifyChange() {
    ++changes_;
    cv_.notify_all();
}

void FtdiModel::TellTime() {
    // Callers invoke this after releasing mu_, so Time waiters recheck once the change is visible.
    if (Time* t = time_) t->Changed();
}

uint32_t FtdiModel::OnHandle(Function f, Handle h, std::initializer_list<uint32_t> args,
                             const std::function<uint32_t(Device&, Lock&)>& body,
                             bool needs_present) {
    // Order of checks: an injected failure wins even for an unknown handle, then an unknown
    // handle, then an unplugged device unless needs_present is false, and only then the body,
    // which receives the held lock and may release it to wait. Every call is logged with its final
    // status.
    Lock lock(mu_);
    Call rec;
    rec.function = f;
    size_t i = 0;
    for (uint32_t a : args) rec.args[i++] = a;
    auto it = handles_.find(h);
    const std::shared_ptr<Device> dev = it == handles_.end() ? nullptr : it->second;
    if (dev) rec.serial = dev->serial;
    uint32_t status;
    // A handle that was closed and not reopened counts as a use after close.
    if (!dev && closed_.count(h) != 0) ++uses_after_close_;
    if (TakeFailure(f, status)) {
    } else if (!dev) {
        status = kInvalidHandle;
    } else if (needs_present && !dev->present) {
        status = kIoError;
    } else {
        status = body(*dev, lock);
    }
    rec.status = status;
    Log(std::move(rec));
    return status;
}

// ---- D2XX side

uint32_t FtdiModel::OpenEx(const char* serial, uint32_t flags, Handle* handle) {
    Lock lock(mu_);
    Call rec;
    rec.function = kOpenEx;
    rec.args[0] = flags;
    // Only opening by serial number is accepted.
    const bool by_serial = flags == kOpenBySerialNumber && serial != nullptr;
    if (by_serial) rec.serial = serial;
    uint32_t status = kOk;
    if (TakeFailure(kOpenEx, status)) {
    } else if (!by_serial || handle == nullptr) {
        status = kInvalidParameter;
    } else if (auto dev = Find(serial); !dev) {
        status = kDeviceNotFound;
    } else if (dev->open) {
        status = kDeviceNotOpened;  // D2XX opens a device once at a time
    } else {
        dev->open = true;
        // Handles step by 0x10, so two opens in a row return next_handle_ and next_handle_ + 0x10.
        const Handle h = next_handle_;
        next_handle_ += 0x10;
        handles_[h] = dev;
        *handle = h;
    }
    rec.status = status;
    Log(std::move(rec));
    return status;
}

uint32_t FtdiModel::Simple(Function f, Handle h, std::initializer_list<uint32_t> args) {
    if (f == kCyclePort) {
        std::lock_guard<std::mutex> hold(mu_);
        last_cycle_handle_ = h;
    }
    // The body does nothing: such calls only check failures, handle and presence, and log their
    // arguments.
    return OnHandle(f, h, args, [](Device&, Lock&) { return uint32_t{kOk}; });
}

uint32_t FtdiModel::SetTimeouts(Handle h, uint32_t read_ms, uint32_t write_ms) {
    // write_ms is only logged.
    return OnHandle(kSetTimeouts, h, {read_ms, write_ms}, [&](Device& d, Lock&) {
        d.read_timeout_ms = read_ms;
        return uint32_t{kOk};
    });
}

uint32_t FtdiModel::Purge(Handle h, uint32_t mask) {
    return OnHandle(kPurge, h, {mask}, [&](Device& d, Lock&) {
        // Receive chunks are dropped whether or not they have become ready.
        if (mask & kPurgeRx) d.rx.clear();
        if (mask & kPurgeTx) d.tx.clear();
        return uint32_t{kOk};
    });
}

uint32_t FtdiModel::GetLibraryVersion(uint32_t* version) {
    // Needs no handle, so it bypasses OnHandle but logs the same way.
    Lock lock(mu_);
    Call rec;
    rec.function = kGetLibraryVersion;
    uint32_t status = kOk;
    if (TakeFailure(kGetLibraryVersion, status)) {
    } else if (version == nullptr) {
        status = kInvalidParameter;
    } else {
        *version = library_version_;
    }
    rec.status = status;
    Log(std::move(rec));
    return status;
}

uint32_t FtdiModel::Reload(uint16_t vendor_id, uint16_t product_id) {
    Lock lock(mu_);
    Call rec;
    rec.function = kReload;
    rec.args[0] = vendor_id;
    rec.args[1] = product_id;
    uint32_t status = kOk;
    // Succeeds unless a failure has been injected.
    TakeFailure(kReload, status);
    rec.status = status;
    Log(std::move(rec));
    return status;
}

uint32_t FtdiModel::GetDriverVersion(Handle h, uint32_t* version) {
    return OnHandle(kGetDriverVersion, h, {}, [&](Device&, Lock&) {
        if (version == nullptr) return uint32_t{kInvalidParameter};
        *version = driver_version_;
        return uint32_t{kOk};
    });
}

uint32_t FtdiModel::GetQueueStatus(Handle h, uint32_t* rx_bytes) {
    return OnHandle(kGetQueueStatus, h, {}, [&](Device& d, Lock&) {
        if (rx_bytes == nullptr) return uint32_t{kInvalidParameter};
        *rx_bytes = ReadyCount(d, Now());
        return uint32_t{kOk};
    });
}

uint32_t FtdiModel::GetStatus(Handle h, uint32_t* rx_bytes, uint32_t* tx_bytes, uint32_t* events) {
    return OnHandle(kGetStatus, h, {}, [&](Device& d, Lock&) {
        if (rx_bytes == nullptr || tx_bytes == nullptr || events == nullptr)
            return uint32_t{kInvalidParameter};
        *rx_bytes = ReadyCount(d, Now());
        *tx_bytes = tx_queue_;
        *events = 0;
        return uint32_t{kOk};
    });
}

uint32_t FtdiModel::Read(Handle h, void* buffer, uint32_t size, uint32_t* got) {
    uint32_t n = 0;
    const uint32_t status = OnHandle(kRead, h, {size}, [&](Device& d, Lock& lock) {
        if (buffer == nullptr && size > 0) return uint32_t{kInvalidParameter};
        // Each delayed read returns kOk with nothing taken, even when data is ready.
        if (d.silent_reads > 0) {
            --d.silent_reads;
            return uint32_t{kOk};
        }
        auto* out = static_cast<uint8_t*>(buffer);
        // An override of zero or more wins; otherwise the device timeout applies, and a device
        // timeout of 0 with no override waits until the buffer is full.
        const int timeout = read_timeout_override_ms_ >= 0 ? read_timeout_override_ms_
                                                           : static_cast<int>(d.read_timeout_ms);
        const bool forever = read_timeout_override_ms_ < 0 && d.read_timeout_ms == 0;
        const Clock::time_point deadline = Now() + std::chrono::milliseconds(timeout);
        for (;;) {
            const Clock::time_point now = Now();
            n += TakeReady(d, out + n, size - n, now);
            if (n == size) return uint32_t{kOk};
            // Closed, unplugged or forgotten while waiting.
            if (handles_.count(h) == 0 && closed_.count(h) != 0) ++uses_after_close_;
            if (!d.present || handles_.count(h) == 0) return uint32_t{kIoError};
            if (!forever && now >= deadline) return uint32_t{kOk};  // a time-out is no error
            // The wake time is the earlier of the deadline and the next chunk still to come:
            // reading 4 bytes with 2 ready and the next chunk due in 5 ms, the read sleeps about 5
            // ms and then takes more.
            Clock::time_point wake = forever ? Clock::time_point::max() : deadline;
            for (const Chunk& c : d.rx) {
                if (c.ready > now) {
                    wake = std::min(wake, c.ready);
                    break;
                }
            }
            // The lock is released while waiting, so Write, PeerWrite and Close can run and wake
            // this read.
            WaitChange(lock, wake);
        }
    });
    // The count is reported even on failure: the bytes taken before the error or time-out.
    if (got != nullptr) *got = n;
    return status;
}

uint32_t FtdiModel::Write(Handle h, const void* buffer, uint32_t size, uint32_t* written) {
    Responder responder;
    std::string serial, bytes;
    uint32_t n = 0;
    const uint32_t status = OnHandle(kWrite, h, {size}, [&](Device& d, Lock&) {
        if (buffer == nullptr && size > 0) return uint32_t{kInvalidParameter};
        bytes.assign(static_cast<const char*>(buffer), size);
        serial = d.serial;
        d.written += bytes;
        ++d.writes;
        write_log_.emplace_back(d.serial, bytes);
        // A device's own responder beats the fallback; bytes reach tx, for PeerRead, only when
        // neither is set.
        responder = d.responder ? d.responder : any_responder_;
        if (!responder) d.tx += bytes;
        n = size;
        NotifyChange();
        return uint32_t{kOk};
    });
    TellTime();
    if (written != nullptr) *written = n;
    // Outside the lock: the responder queues its answer through PeerWrite.
    if (status == kOk && responder) responder(serial, bytes);
    return status;
}

uint32_t FtdiModel::Close(Handle h) {
    const uint32_t status = OnHandle(
        kClose, h, {},
        [&](Device& d, Lock&) {
            d.open = false;
            handles_.erase(h);
            closed_.insert(h);
            NotifyChange();  // a read blocked on this handle ends
            return uint32_t{kOk};
        },
        /*needs_present=*/false);
    TellTime();
    return status;
}

// ---- test's side

void FtdiModel::Clear() {
    {
        std::lock_guard<std::mutex> hold(mu_);
        // Devices are marked absent before being dropped, so a read blocked on one wakes from
        // NotifyChange and fails with kIoError. next_handle_ is not reset, so handles after Clear
        // differ from earlier ones.
        for (auto& [serial, dev] : devices_) dev->present = false;
        for (auto& [h, dev] : handles_) dev->present = false;
        devices_.clear();
        handles_.clear();
        closed_.clear();
        uses_after_close_ = 0;
        fails_.clear();
        counts_.clear();
        calls_.clear();
        write_log_.clear();
        any_responder_ = nullptr;
        library_version_ = default_library_version_;
        driver_version_ = default_driver_version_;
        tx_queue_ = 0;
        read_timeout_override_ms_ = -1;
        last_cycle_handle_ = 0;
        NotifyChange();
    }
    TellTime();
}

bool FtdiModel::AddDevice(const std::string& serial) {
    std::lock_guard<std::mutex> hold(mu_);
    auto& slot = devices_[serial];
    // A serial already present keeps its device and the call returns false.
    if (slot) return false;
    slot = std::make_shared<Device>();
    slot->serial = serial;
    return true;
}

bool FtdiModel::RemoveDevice(const std::string& serial) {
    {
        std::lock_guard<std::mutex> hold(mu_);
        auto dev = Find(serial);
        if (!dev) return false;
        // Open handles keep the old device, now absent, so their calls fail with kIoError; adding
        // the serial again makes a new device those handles never reach.
        dev->present = false;
        devices_.erase(serial);
        NotifyChange();
    }
    TellTime();
    return true;
}

void FtdiModel::Fail(uint32_t function, uint32_t status, int times) {
    std::lock_guard<std::mutex> hold(mu_);
    // Replaces any earlier setting for the same function.
    fails_[function] = {status, times};
}

void FtdiModel::SetVersions(uint32_t library, uint32_t driver) {
    std::lock_guard<std::mutex> hold(mu_);
    library_version_ = library;
    driver_version_ = driver;
}

void FtdiModel::SetTxQueue(uint32_t bytes) {
    std::lock_guard<std::mutex> hold(mu_);
    tx_queue_ = bytes;
}

void FtdiModel::SetReadTimeout(int ms) {
    std::lock_guard<std::mutex> hold(mu_);
    // A negative value leaves reads to the device's own timeout.
    read_timeout_override_ms_ = ms;
}

bool FtdiModel::DelayReads(const std::string& serial, int reads) {
    std::lock_guard<std::mutex> hold(mu_);
    auto dev = Find(serial);
    if (!dev) return false;
    // The next reads calls on this device return kOk with no data.
    dev->silent_reads = reads;
    return true;
}

bool FtdiModel::PeerWrite(const std::string& serial, const std::string& bytes,
                          Clock::time_point first, Clock::duration gap) {
    {
        std::lock_guard<std::mutex> hold(mu_);
        auto dev = Find(serial);
        if (!dev) return false;
        Clock::time_point at = first;
        // With "AB", first at 10 ms, a gap of 1 ms and the last queued chunk due at 15 ms, A is
        // ready at 15 ms and B at 16 ms.
        if (!dev->rx.empty()) at = std::max(at, dev->rx.back().ready);  // bytes keep order
        if (gap == Clock::duration::zero()) {
            dev->rx.push_back(Chunk{at, bytes});
        } else {
            for (char c : bytes) {
                dev->rx.push_back(Chunk{at, std::string(1, c)});
                at += gap;
            }
        }
        NotifyChange();
    }
    TellTime();
    return true;
}

int FtdiModel::PeerRead(const std::string& serial, void* buffer, uint32_t capacity,
                        int timeout_ms) {
    // Returns -1 for a null buffer or an unknown serial; otherwise it waits in real time on cv_
    // until capacity bytes have been sent, the device is gone or timeout_ms passes, then takes
    // what is there, up to capacity.
    if (buffer == nullptr && capacity > 0) return -1;
    Lock lock(mu_);
    auto dev = Find(serial);
    if (!dev) return -1;
    cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                 [&] { return dev->tx.size() >= capacity || !dev->present; });
    const size_t n = std::min<size_t>(capacity, dev->tx.size());
    std::memcpy(buffer, dev->tx.data(), n);
    dev->tx.erase(0, n);
    return static_cast<int>(n);
}

bool FtdiModel::SetResponder(const std::string& serial, Responder r) {
    std::lock_guard<std::mutex> hold(mu_);
    // An empty serial sets the fallback responder for every device.
    if (serial.empty()) {
        any_responder_ = std::move(r);
        return true;
    }
    auto dev = Find(serial);
    if (!dev) return false;
    dev->responder = std::move(r);
    return true;
}

std::string FtdiModel::Written(const std::string& serial) {
    std::lock_guard<std::mutex> hold(mu_);
    auto dev = Find(serial);
    return dev ? dev->written : std::string();
}

size_t FtdiModel::Writes(const std::string& serial) {
    std::lock_guard<std::mutex> hold(mu_);
    auto dev = Find(serial);
    // Counts Write calls that reached the device, not bytes.
    return dev ? dev->writes : 0;
}

bool FtdiModel::WaitWrites(const std::string& serial, size_t count, int timeout_ms) {
    Lock lock(mu_);
    // Always waits in real time; an unknown serial keeps it waiting until that device is added and
    // written, or the timeout.
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        auto dev = Find(serial);
        return dev && dev->writes >= count;
    });
}

std::vector<std::pair<std::string, std::string>> FtdiModel::WriteLog() {
    std::lock_guard<std::mutex> hold(mu_);
    return write_log_;
}

std::vector<FtdiModel::Call> FtdiModel::Calls() {
    std::lock_guard<std::mutex> hold(mu_);
    return calls_;
}

int FtdiModel::Count(uint32_t function) {
    std::lock_guard<std::mutex> hold(mu_);
    auto it = counts_.find(function);
    return it == counts_.end() ? 0 : it->second;
}

int FtdiModel::UsesAfterClose() {
    // Counts calls made on closed handles, from OnHandle and from reads whose handle was closed
    // while they waited.
    std::lock_guard<std::mutex> hold(mu_);
    return uses_after_close_;
}

FtdiModel::Handle FtdiModel::LastCycleHandle() {
    std::lock_guard<std::mutex> hold(mu_);
    return last_cycle_handle_;
}

}  // namespace testsupport
