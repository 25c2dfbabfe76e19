#pragma once
// One model of D2XX devices for every fake of the USB master: the unit tests' FakeFtd2xx and
// our fake ftd2xx.dll both forward to it. Devices live in memory by serial number; the bytes
// a device sends carry the time they arrive; calls can be made to fail and are logged.
// Plain standard C++, so that the fake DLL builds it without the platform layer.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class FtdiModel {
  public:
    using Clock = std::chrono::steady_clock;
    using Handle = uintptr_t;

    // The D2XX calls by their ordinals in ftd2xx.dll; FT_Reload, bound by name, has a number
    // no ordinal takes.
    enum Function : uint32_t {
        kClose = 2,
        kRead = 3,
        kWrite = 4,
        kResetDevice = 6,
        kSetBaudRate = 7,
        kSetDataCharacteristics = 8,
        kSetFlowControl = 9,
        kPurge = 16,
        kSetTimeouts = 17,
        kGetQueueStatus = 18,
        kGetStatus = 21,
        kOpenEx = 27,
        kSetLatencyTimer = 29,
        kSetUSBParameters = 33,
        kCyclePort = 69,
        kGetDriverVersion = 75,
        kGetLibraryVersion = 76,
        kReload = 1000,
    };
    // The D2XX status numbers the model returns.
    enum Status : uint32_t {
        kOk = 0,
        kInvalidHandle = 1,
        kDeviceNotFound = 2,
        kDeviceNotOpened = 3,
        kIoError = 4,
        kInvalidParameter = 6,
    };
    static constexpr uint32_t kOpenBySerialNumber = 1;
    static constexpr uint32_t kPurgeRx = 1;
    static constexpr uint32_t kPurgeTx = 2;

    // One call as the model saw it: numeric arguments in order (a byte count for Read and
    // Write, the flags for OpenEx), and the device's serial ("" for a handle not ours).
    struct Call {
        uint32_t function = 0;
        uint32_t status = 0;
        uint32_t args[3] = {};
        std::string serial;
    };
    // Called after each successful write with its bytes, outside the model's lock, so that it
    // may queue the device's answer.
    using Responder = std::function<void(const std::string& serial, const std::string& bytes)>;
    using Lock = std::unique_lock<std::mutex>;

    // A clock of the test's own in place of the steady clock: reads wait on it and the bytes
    // a device sends arrive at its instants.
    class Time {
      public:
        virtual ~Time() = default;
        virtual Clock::time_point Now() = 0;
        // Gives up `lock` and blocks until `ready` (read under that lock) holds or the time
        // reaches `deadline`; holds `lock` again on return.
        virtual void WaitUntil(Lock& lock, Clock::time_point deadline,
                               const std::function<bool()>& ready) = 0;
        // Something a wait may look for changed; called without the model's lock.
        virtual void Changed() = 0;
    };

    FtdiModel(uint32_t library_version, uint32_t driver_version);

    // Runs the model on `time` (nullptr: the steady clock again); set while no call waits.
    void SetTime(Time* time);
    // The model's present instant, on which a peer's bytes are scheduled.
    Clock::time_point Now();

    // ---- the D2XX side
    uint32_t OpenEx(const char* serial, uint32_t flags, Handle* handle);
    // Calls that only check the handle: cycle port, the line settings, reset device.
    uint32_t Simple(Function f, Handle h, std::initializer_list<uint32_t> args);
    uint32_t SetTimeouts(Handle h, uint32_t read_ms, uint32_t write_ms);
    uint32_t Purge(Handle h, uint32_t mask);
    uint32_t GetLibraryVersion(uint32_t* version);
    uint32_t GetDriverVersion(Handle h, uint32_t* version);
    // Logged with the vendor and product ids as its arguments; changes no device.
    uint32_t Reload(uint16_t vendor_id, uint16_t product_id);
    uint32_t GetQueueStatus(Handle h, uint32_t* rx_bytes);
    uint32_t GetStatus(Handle h, uint32_t* rx_bytes, uint32_t* tx_bytes, uint32_t* events);
    // Back when `size` bytes came or the read time-out ran out (a time-out of 0 waits for all
    // of them, as D2XX's default); a close or an unplug while waiting gives an I/O error.
    uint32_t Read(Handle h, void* buffer, uint32_t size, uint32_t* got);
    uint32_t Write(Handle h, const void* buffer, uint32_t size, uint32_t* written);
    uint32_t Close(Handle h);

    // ---- the test's side
    // Forgets every device, handle, failure and logged call; wakes blocked reads.
    void Clear();
    bool AddDevice(const std::string& serial);  // false when it exists
    // Unplugs it: later opens fail, calls on its open handle give an I/O error.
    bool RemoveDevice(const std::string& serial);
    // The next `times` calls of `function` return `status` and do nothing else.
    void Fail(uint32_t function, uint32_t status, int times = 1);
    void SetVersions(uint32_t library, uint32_t driver);
    void SetTxQueue(uint32_t bytes);  // what GetStatus reports as waiting to go out
    // Reads wait this long instead of the device's time-out; < 0: the device's own.
    void SetReadTimeout(int ms);
    // The next `reads` reads of the device return nothing, at once.
    bool DelayReads(const std::string& serial, int reads);
    // Bytes the device sends: the first at `first`, the others `gap` apart; kept in order
    // after the bytes already queued.
    bool PeerWrite(const std::string& serial, const std::string& bytes, Clock::time_point first,
                   Clock::duration gap = Clock::duration::zero());
    // Takes what the driver wrote (while no responder is set): up to `capacity` bytes,
    // waiting for them up to the time-out; -1 for an unknown device.
    int PeerRead(const std::string& serial, void* buffer, uint32_t capacity, int timeout_ms);
    // For one device, or with "" for every device that has none of its own.
    bool SetResponder(const std::string& serial, Responder r);

    std::string Written(const std::string& serial);  // every byte written, in order
    size_t Writes(const std::string& serial);        // how many writes the device took
    bool WaitWrites(const std::string& serial, size_t count, int timeout_ms);
    std::vector<std::pair<std::string, std::string>> WriteLog();  // every write: serial, bytes
    std::vector<Call> Calls();
    int Count(uint32_t function);
    Handle LastCycleHandle();
    // Calls made on a handle after its close, and reads that a close of their handle cut
    // short: what no driver may do.
    int UsesAfterClose();

  private:
    struct Chunk {
        Clock::time_point ready;
        std::string bytes;
        size_t taken = 0;
    };
    struct Device {
        std::string serial;
        bool present = true;
        bool open = false;
        uint32_t read_timeout_ms = 0;
        int silent_reads = 0;
        std::deque<Chunk> rx;  // to the driver, in order of their ready times
        std::string tx;        // from the driver, for PeerRead
        std::string written;   // from the driver, all of it
        size_t writes = 0;
        Responder responder;
    };
    // Logs the call, applies a scripted failure, checks the handle, then runs `body`.
    uint32_t OnHandle(Function f, Handle h, std::initializer_list<uint32_t> args,
                      const std::function<uint32_t(Device&, Lock&)>& body,
                      bool needs_present = true);
    bool TakeFailure(uint32_t function, uint32_t& status);
    void Log(Call c);
    std::shared_ptr<Device> Find(const std::string& serial);
    static uint32_t ReadyCount(const Device& d, Clock::time_point now);
    static uint32_t TakeReady(Device& d, uint8_t* out, uint32_t room, Clock::time_point now);
    // Waits, under `lock`, until the state changes or `deadline` comes.
    void WaitChange(Lock& lock, Clock::time_point deadline);
    // Wakes the waits after a change made under the lock; the time is told once it is given up.
    void NotifyChange();
    void TellTime();

    const uint32_t default_library_version_;
    const uint32_t default_driver_version_;
    std::mutex mu_;
    std::condition_variable cv_;  // any change of queues, handles or devices
    std::map<std::string, std::shared_ptr<Device>> devices_;
    std::map<Handle, std::shared_ptr<Device>> handles_;
    std::set<Handle> closed_;  // handles are never given out twice
    int uses_after_close_ = 0;
    Handle next_handle_ = 0x1000;
    Handle last_cycle_handle_ = 0;
    std::map<uint32_t, std::pair<uint32_t, int>> fails_;
    std::map<uint32_t, int> counts_;
    std::vector<Call> calls_;
    std::vector<std::pair<std::string, std::string>> write_log_;
    Responder any_responder_;
    uint32_t library_version_;
    uint32_t driver_version_;
    uint32_t tx_queue_ = 0;
    int read_timeout_override_ms_ = -1;
    std::atomic<Time*> time_{nullptr};
    uint64_t changes_ = 0;  // counts NotifyChange, for the waits on `time_`
};

}  // namespace testsupport
