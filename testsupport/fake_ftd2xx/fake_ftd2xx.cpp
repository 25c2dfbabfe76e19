// A stand-in for ftd2xx.dll: the D2XX calls our drivers make, on devices that live in
// memory and are driven from the test through fake_ftd2xx.h.
#include "fake_ftd2xx.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#define FT_API __attribute__((stdcall))

namespace {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

// The D2XX status numbers the fake returns.
enum : uint32_t {
    kOk = 0,
    kInvalidHandle = 1,
    kDeviceNotFound = 2,
    kDeviceNotOpened = 3,
    kIoError = 4,
    kInvalidParameter = 6,
};
constexpr uint32_t kOpenBySerialNumber = 1;
constexpr uint32_t kPurgeRx = 1;
constexpr uint32_t kPurgeTx = 2;
constexpr uint32_t kDefaultLibraryVersion = 0x00030215;
constexpr uint32_t kDefaultDriverVersion = 0x00021218;

struct Chunk {
    TimePoint ready;
    std::string bytes;
    size_t taken = 0;
};

struct Device {
    std::string serial;
    bool present = true;
    bool open = false;
    uint32_t read_timeout_ms = 0;  // 0: a read waits for all its bytes, as D2XX's default
    std::deque<Chunk> rx;          // for the driver, in order of their ready times
    std::string tx;                // from the driver, for FakeFtdiPeerRead
    FakeFtdiResponder responder = nullptr;
    void* responder_ctx = nullptr;
};

struct State {
    std::mutex m;
    std::condition_variable cv;  // any change of queues, handles or devices
    std::map<std::string, std::shared_ptr<Device>> devices;
    std::map<uintptr_t, std::shared_ptr<Device>> handles;
    uintptr_t next_handle = 0x1000;
    std::map<uint32_t, uint32_t> fail_next;
    std::vector<FakeFtdiCall> calls;
    uint32_t library_version = kDefaultLibraryVersion;
    uint32_t driver_version = kDefaultDriverVersion;
};

// Never destroyed: a driver thread may still be inside a call when the process ends.
State& S() {
    static State* s = new State;
    return *s;
}

FakeFtdiCall Record(uint32_t function, std::initializer_list<uint32_t> args) {
    FakeFtdiCall c{};
    c.function = function;
    size_t i = 0;
    for (uint32_t a : args) c.args[i++] = a;
    return c;
}

void SetSerial(FakeFtdiCall& c, const std::string& serial) {
    const size_t n = std::min(serial.size(), sizeof c.serial - 1);
    std::memcpy(c.serial, serial.data(), n);
    c.serial[n] = '\0';
}

bool TakeFailure(State& s, uint32_t function, uint32_t& status) {
    auto it = s.fail_next.find(function);
    if (it == s.fail_next.end()) return false;
    status = it->second;
    s.fail_next.erase(it);
    return true;
}

std::shared_ptr<Device> Find(State& s, const char* serial) {
    if (serial == nullptr) return nullptr;
    auto it = s.devices.find(serial);
    return it == s.devices.end() ? nullptr : it->second;
}

uint32_t ReadyCount(const Device& d, TimePoint now) {
    size_t n = 0;
    for (const Chunk& c : d.rx) {
        if (c.ready > now) break;
        n += c.bytes.size() - c.taken;
    }
    return static_cast<uint32_t>(n);
}

uint32_t TakeReady(Device& d, uint8_t* out, uint32_t room, TimePoint now) {
    uint32_t got = 0;
    while (got < room && !d.rx.empty() && d.rx.front().ready <= now) {
        Chunk& c = d.rx.front();
        const size_t n = std::min<size_t>(room - got, c.bytes.size() - c.taken);
        std::memcpy(out + got, c.bytes.data() + c.taken, n);
        got += static_cast<uint32_t>(n);
        c.taken += n;
        if (c.taken == c.bytes.size()) d.rx.pop_front();
    }
    return got;
}

// The frame of every call that takes a handle: log it, apply a scripted failure, check the
// handle, then run `body(state, device, lock)` for the status.
template <class Body>
uint32_t HandleCall(uint32_t function, void* handle, std::initializer_list<uint32_t> args,
                    Body body, bool needs_present = true) {
    State& s = S();
    std::unique_lock<std::mutex> lock(s.m);
    FakeFtdiCall rec = Record(function, args);
    auto it = s.handles.find(reinterpret_cast<uintptr_t>(handle));
    std::shared_ptr<Device> dev = it == s.handles.end() ? nullptr : it->second;
    if (dev) SetSerial(rec, dev->serial);
    uint32_t status;
    if (TakeFailure(s, function, status)) {
    } else if (!dev) {
        status = kInvalidHandle;
    } else if (needs_present && !dev->present) {
        status = kIoError;
    } else {
        status = body(s, *dev, lock);
    }
    rec.status = status;
    s.calls.push_back(rec);
    return status;
}

}  // namespace

extern "C" {

// ---- D2XX side ------------------------------------------------------------------------

FT_API uint32_t FT_OpenEx(void* arg, uint32_t flags, void** handle) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    FakeFtdiCall rec = Record(FAKE_FT_OPEN_EX, {flags});
    const char* serial = flags == kOpenBySerialNumber ? static_cast<const char*>(arg) : nullptr;
    if (serial != nullptr) SetSerial(rec, serial);
    uint32_t status = kOk;
    if (TakeFailure(s, FAKE_FT_OPEN_EX, status)) {
    } else if (flags != kOpenBySerialNumber || handle == nullptr) {
        status = kInvalidParameter;
    } else if (auto dev = Find(s, serial); !dev) {
        status = kDeviceNotFound;
    } else if (dev->open) {
        status = kDeviceNotOpened;  // D2XX opens a device once at a time
    } else {
        dev->open = true;
        const uintptr_t h = s.next_handle;
        s.next_handle += 0x10;
        s.handles[h] = dev;
        *handle = reinterpret_cast<void*>(h);
    }
    rec.status = status;
    s.calls.push_back(rec);
    return status;
}

FT_API uint32_t FT_Close(void* h) {
    return HandleCall(
        FAKE_FT_CLOSE, h, {},
        [&](State& s, Device& d, std::unique_lock<std::mutex>&) {
            d.open = false;
            s.handles.erase(reinterpret_cast<uintptr_t>(h));
            s.cv.notify_all();  // a read blocked on this handle ends
            return kOk;
        },
        /*needs_present=*/false);
}

FT_API uint32_t FT_Read(void* h, void* buffer, uint32_t size, uint32_t* got) {
    uint32_t n = 0;
    const uint32_t status = HandleCall(
        FAKE_FT_READ, h, {size}, [&](State& s, Device& d, std::unique_lock<std::mutex>& lock) {
            if (buffer == nullptr && size > 0) return kInvalidParameter;
            auto* out = static_cast<uint8_t*>(buffer);
            const auto start = SteadyClock::now();
            const bool forever = d.read_timeout_ms == 0;
            const TimePoint deadline = start + std::chrono::milliseconds(d.read_timeout_ms);
            const uintptr_t key = reinterpret_cast<uintptr_t>(h);
            for (;;) {
                const TimePoint now = SteadyClock::now();
                n += TakeReady(d, out + n, size - n, now);
                if (n == size) return kOk;
                // Closed, unplugged or reset while waiting.
                if (!d.present || s.handles.count(key) == 0) return kIoError;
                if (!forever && now >= deadline) return kOk;  // a time-out is no error
                TimePoint wake = forever ? TimePoint::max() : deadline;
                for (const Chunk& c : d.rx)
                    if (c.ready > now) {
                        wake = std::min(wake, c.ready);
                        break;
                    }
                if (wake == TimePoint::max())
                    s.cv.wait(lock);
                else
                    s.cv.wait_until(lock, wake);
            }
        });
    if (got != nullptr) *got = n;
    return status;
}

FT_API uint32_t FT_Write(void* h, const void* buffer, uint32_t size, uint32_t* written) {
    FakeFtdiResponder responder = nullptr;
    void* ctx = nullptr;
    std::string serial, bytes;
    uint32_t n = 0;
    const uint32_t status = HandleCall(FAKE_FT_WRITE, h, {size},
                                       [&](State& s, Device& d, std::unique_lock<std::mutex>&) {
                                           if (buffer == nullptr && size > 0)
                                               return kInvalidParameter;
                                           const char* p = static_cast<const char*>(buffer);
                                           if (d.responder != nullptr) {
                                               responder = d.responder;
                                               ctx = d.responder_ctx;
                                               serial = d.serial;
                                               bytes.assign(p, size);
                                           } else {
                                               d.tx.append(p, size);
                                               s.cv.notify_all();
                                           }
                                           n = size;
                                           return kOk;
                                       });
    if (written != nullptr) *written = n;
    // Outside the lock: the responder queues its answer through the control API.
    if (responder != nullptr)
        responder(ctx, serial.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()),
                  static_cast<uint32_t>(bytes.size()));
    return status;
}

FT_API uint32_t FT_ResetDevice(void* h) {
    return HandleCall(FAKE_FT_RESET_DEVICE, h, {},
                      [](State&, Device&, std::unique_lock<std::mutex>&) { return kOk; });
}

FT_API uint32_t FT_SetBaudRate(void* h, uint32_t baud) {
    return HandleCall(FAKE_FT_SET_BAUD_RATE, h, {baud},
                      [](State&, Device&, std::unique_lock<std::mutex>&) { return kOk; });
}

FT_API uint32_t FT_SetDataCharacteristics(void* h, uint8_t bits, uint8_t stop, uint8_t parity) {
    return HandleCall(FAKE_FT_SET_DATA_CHARACTERISTICS, h, {bits, stop, parity},
                      [](State&, Device&, std::unique_lock<std::mutex>&) { return kOk; });
}

FT_API uint32_t FT_SetFlowControl(void* h, uint16_t flow, uint8_t xon, uint8_t xoff) {
    return HandleCall(FAKE_FT_SET_FLOW_CONTROL, h, {flow, xon, xoff},
                      [](State&, Device&, std::unique_lock<std::mutex>&) { return kOk; });
}

FT_API uint32_t FT_Purge(void* h, uint32_t mask) {
    return HandleCall(FAKE_FT_PURGE, h, {mask},
                      [&](State&, Device& d, std::unique_lock<std::mutex>&) {
                          if (mask & kPurgeRx) d.rx.clear();
                          if (mask & kPurgeTx) d.tx.clear();
                          return kOk;
                      });
}

FT_API uint32_t FT_SetTimeouts(void* h, uint32_t read_ms, uint32_t write_ms) {
    return HandleCall(FAKE_FT_SET_TIMEOUTS, h, {read_ms, write_ms},
                      [&](State&, Device& d, std::unique_lock<std::mutex>&) {
                          d.read_timeout_ms = read_ms;
                          return kOk;
                      });
}

FT_API uint32_t FT_GetQueueStatus(void* h, uint32_t* rx) {
    return HandleCall(FAKE_FT_GET_QUEUE_STATUS, h, {},
                      [&](State&, Device& d, std::unique_lock<std::mutex>&) {
                          if (rx == nullptr) return kInvalidParameter;
                          *rx = ReadyCount(d, SteadyClock::now());
                          return kOk;
                      });
}

FT_API uint32_t FT_GetStatus(void* h, uint32_t* rx, uint32_t* tx, uint32_t* events) {
    return HandleCall(FAKE_FT_GET_STATUS, h, {},
                      [&](State&, Device& d, std::unique_lock<std::mutex>&) {
                          if (rx == nullptr || tx == nullptr || events == nullptr)
                              return kInvalidParameter;
                          *rx = ReadyCount(d, SteadyClock::now());
                          *tx = 0;  // written bytes leave at once
                          *events = 0;
                          return kOk;
                      });
}

FT_API uint32_t FT_SetLatencyTimer(void* h, uint8_t ms) {
    return HandleCall(FAKE_FT_SET_LATENCY_TIMER, h, {ms},
                      [](State&, Device&, std::unique_lock<std::mutex>&) { return kOk; });
}

FT_API uint32_t FT_SetUSBParameters(void* h, uint32_t in_size, uint32_t out_size) {
    return HandleCall(FAKE_FT_SET_USB_PARAMETERS, h, {in_size, out_size},
                      [](State&, Device&, std::unique_lock<std::mutex>&) { return kOk; });
}

FT_API uint32_t FT_CyclePort(void* h) {
    return HandleCall(FAKE_FT_CYCLE_PORT, h, {},
                      [](State&, Device&, std::unique_lock<std::mutex>&) { return kOk; });
}

FT_API uint32_t FT_GetDriverVersion(void* h, uint32_t* version) {
    return HandleCall(FAKE_FT_GET_DRIVER_VERSION, h, {},
                      [&](State& s, Device&, std::unique_lock<std::mutex>&) {
                          if (version == nullptr) return kInvalidParameter;
                          *version = s.driver_version;
                          return kOk;
                      });
}

FT_API uint32_t FT_GetLibraryVersion(uint32_t* version) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    FakeFtdiCall rec = Record(FAKE_FT_GET_LIBRARY_VERSION, {});
    uint32_t status = kOk;
    if (TakeFailure(s, FAKE_FT_GET_LIBRARY_VERSION, status)) {
    } else if (version == nullptr) {
        status = kInvalidParameter;
    } else {
        *version = s.library_version;
    }
    rec.status = status;
    s.calls.push_back(rec);
    return status;
}

// ---- control side -----------------------------------------------------------------------

void FakeFtdiReset(void) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    for (auto& [serial, dev] : s.devices) dev->present = false;
    for (auto& [h, dev] : s.handles) dev->present = false;
    s.devices.clear();
    s.handles.clear();
    s.fail_next.clear();
    s.calls.clear();
    s.library_version = kDefaultLibraryVersion;
    s.driver_version = kDefaultDriverVersion;
    s.cv.notify_all();
}

int FakeFtdiAddDevice(const char* serial) {
    if (serial == nullptr) return -1;
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    auto& slot = s.devices[serial];
    if (slot) return -1;
    slot = std::make_shared<Device>();
    slot->serial = serial;
    return 0;
}

int FakeFtdiRemoveDevice(const char* serial) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    auto dev = Find(s, serial);
    if (!dev) return -1;
    dev->present = false;
    s.devices.erase(dev->serial);
    s.cv.notify_all();
    return 0;
}

void FakeFtdiFailNext(uint32_t function, uint32_t status) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    s.fail_next[function] = status;
}

void FakeFtdiSetVersions(uint32_t library, uint32_t driver) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    s.library_version = library;
    s.driver_version = driver;
}

int FakeFtdiPeerWriteAfter(const char* serial, const void* data, uint32_t size, uint32_t delay_ms) {
    if (data == nullptr && size > 0) return -1;
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    auto dev = Find(s, serial);
    if (!dev) return -1;
    TimePoint ready = SteadyClock::now() + std::chrono::milliseconds(delay_ms);
    if (!dev->rx.empty()) ready = std::max(ready, dev->rx.back().ready);  // bytes keep order
    dev->rx.push_back(Chunk{ready, std::string(static_cast<const char*>(data), size)});
    s.cv.notify_all();
    return 0;
}

int FakeFtdiPeerWrite(const char* serial, const void* data, uint32_t size) {
    return FakeFtdiPeerWriteAfter(serial, data, size, 0);
}

int FakeFtdiPeerRead(const char* serial, void* buffer, uint32_t capacity, uint32_t timeout_ms) {
    if (buffer == nullptr && capacity > 0) return -1;
    State& s = S();
    std::unique_lock<std::mutex> lock(s.m);
    auto dev = Find(s, serial);
    if (!dev) return -1;
    const TimePoint deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
    s.cv.wait_until(lock, deadline, [&] { return dev->tx.size() >= capacity || !dev->present; });
    const size_t n = std::min<size_t>(capacity, dev->tx.size());
    std::memcpy(buffer, dev->tx.data(), n);
    dev->tx.erase(0, n);
    return static_cast<int>(n);
}

int FakeFtdiSetResponder(const char* serial, FakeFtdiResponder fn, void* ctx) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    auto dev = Find(s, serial);
    if (!dev) return -1;
    dev->responder = fn;
    dev->responder_ctx = ctx;
    return 0;
}

uint32_t FakeFtdiCalls(FakeFtdiCall* out, uint32_t capacity) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    const size_t n = out == nullptr ? 0 : std::min<size_t>(capacity, s.calls.size());
    std::copy_n(s.calls.begin(), n, out);
    return static_cast<uint32_t>(s.calls.size());
}

}  // extern "C"
