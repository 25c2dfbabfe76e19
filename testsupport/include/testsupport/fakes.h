#pragma once
// Fake platform parts for driving a driver's core in tests.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "testsupport/frames.h"
#include "testsupport/ftdi_model.h"
#include "testsupport/virtual_time.h"

namespace testsupport {

// A clock the test sets; it stands still until set again.
class FakeClock : public plat::Clock {
  public:
    // The date's own weekday goes with it.
    void Set(int year, int month, int day, int hour, int minute, int second, int ms = 0);
    void AdvanceMs(uint64_t ms);
    plat::LocalTime Now() override;
    uint64_t MonotonicMs() override;
    int now_calls() const { return now_calls_.load(); }

  private:
    friend class VirtualTime;
    // The virtual time that a move of the clock wakes.
    void SetObserver(VirtualTime* observer);
    void MoveTo(uint64_t mono);  // by the virtual time itself, under its lock

    std::atomic<int> now_calls_{0};
    std::atomic<VirtualTime*> observer_{nullptr};
    std::mutex mu_;
    plat::LocalTime now_{2024, 3, 5, 9, 7, 3, 0, 2};
    uint64_t mono_ = 1000;
};

// Records every message; a test may run its own procedure on sends.
class CaptureWindow : public plat::Window {
  public:
    struct Message {
        uint32_t hwnd, msg, wparam;
        int32_t lparam;
        bool posted;
    };
    int32_t Send(uint32_t hwnd, uint32_t msg, uint32_t wparam, int32_t lparam) override;
    bool Post(uint32_t hwnd, uint32_t msg, uint32_t wparam, int32_t lparam) override;
    // Waits until a message with this number has come, up to the deadline.
    bool WaitFor(uint32_t msg, int timeout_ms, Message* out = nullptr);
    // Waits until `done` holds, up to the deadline: it looks again at each message, and at
    // least every 10 ms.
    template <class Done>
    bool WaitUntil(Done done, int timeout_ms) {
        if (time) return time->RunUntil(done, timeout_ms);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            WaitFor(0xFFFF, 10);
        }
        return true;
    }
    std::vector<Message> Messages();
    std::function<int32_t(const Message&)> on_send;
    // When set, the test's waits here run the clock up to the first instant they are met.
    VirtualTime* time = nullptr;

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Message> messages_;
};

class FakeSystemInfo : public plat::SystemInfo {
  public:
    bool ComputerName(std::string& out) override { return Give(computer, out); }
    bool UserName(std::string& out) override { return Give(user, out); }
    bool Version(plat::WindowsVersion& out) override;
    bool CurrentDirectory(std::string& out) override { return Give(current_dir, out); }
    bool SystemDirectory(std::string& out) override { return Give(system_dir, out); }

    // An empty text makes the call fail.
    std::string computer = "CAIXA01";
    std::string user = "operador";
    std::string current_dir;
    std::string system_dir = "C:\\Windows\\system32";
    bool version_ok = true;
    plat::WindowsVersion version{6, 1, 7601, 2, "Service Pack 1"};

  private:
    static bool Give(const std::string& v, std::string& out);
};

// Real events and threads, or those of a virtual time, with failures a test asks for.
class FaultySync : public plat::Sync {
  public:
    std::shared_ptr<plat::Event> CreateEvent() override;
    std::unique_ptr<plat::Thread> CreateSuspendedThread(std::function<void()> body) override;
    void Sleep(uint32_t ms) override;
    bool WaitFor(std::unique_lock<std::mutex>& hold, std::condition_variable& cv,
                 uint32_t timeout_ms, const std::function<bool()>& ready) override;
    void WakeAll(std::condition_variable& cv) override;
    VirtualTime* time = nullptr;  // set before the driver creates anything
    int fail_event_at = -1;       // the n-th event created (from 0) fails
    bool fail_thread = false;
    bool fail_priority = false;
    int32_t resume_count = -1;  // when set, Resume reports this count
    bool skip_bodies = false;   // a thread starts and ends without running its body
    std::shared_ptr<std::atomic<int>> waits =
        std::make_shared<std::atomic<int>>(0);  // on any event
    // Set before the driver starts, and kept: called on the creating thread as each thread
    // is about to be created, and on the waiting thread as each wait on a condition begins.
    std::function<void()> on_create_thread;
    std::function<void()> on_condition_wait;

  private:
    std::atomic<int> events_{0};
};

// D2XX stand-in over the shared device model: devices by serial number, call results a test
// scripts, and a peer that answers what the driver writes after a delay, as a device on a
// serial line would.
class FakeFtd2xx : public plat::Ftd2xx {
  public:
    // The D2XX calls, by their ordinals.
    enum Call : uint32_t {
        kOpenEx = FtdiModel::kOpenEx,
        kCyclePort = FtdiModel::kCyclePort,
        kSetBaudRate = FtdiModel::kSetBaudRate,
        kSetDataCharacteristics = FtdiModel::kSetDataCharacteristics,
        kSetFlowControl = FtdiModel::kSetFlowControl,
        kSetTimeouts = FtdiModel::kSetTimeouts,
        kSetUSBParameters = FtdiModel::kSetUSBParameters,
        kSetLatencyTimer = FtdiModel::kSetLatencyTimer,
        kPurge = FtdiModel::kPurge,
        kGetLibraryVersion = FtdiModel::kGetLibraryVersion,
        kGetDriverVersion = FtdiModel::kGetDriverVersion,
        kGetQueueStatus = FtdiModel::kGetQueueStatus,
        kRead = FtdiModel::kRead,
        kWrite = FtdiModel::kWrite,
        kGetStatus = FtdiModel::kGetStatus,
        kResetDevice = FtdiModel::kResetDevice,
        kClose = FtdiModel::kClose,
        kReload = FtdiModel::kReload,
    };
    // Given what one write put on the line, the bytes the device sends back ("" for none).
    using Responder =
        std::function<std::string(const std::string& serial, const std::string& written)>;

    FakeFtd2xx();
    ~FakeFtd2xx() override;
    // Reads, answers and the test's waits run on `time` (call before the driver starts).
    void UseTime(VirtualTime* time);
    void AddDevice(const std::string& serial);
    // Unplugs it: opens fail and calls on its open handle give an I/O error until it is added
    // again.
    void RemoveDevice(const std::string& serial);
    // The next `times` calls of this kind return `status`.
    void Fail(Call call, plat::FtStatus status, int times = 1);
    // Bytes that arrive from the device now, or `delay_ms` from now (after the bytes queued
    // before them).
    void QueueRx(const std::string& serial, const std::string& bytes, uint32_t delay_ms = 0);
    // The next reads of that device return nothing, at once, before the queued bytes show.
    void DelayReads(const std::string& serial, int reads);
    void SetResponder(Responder r);
    std::string Written(const std::string& serial);
    // Every write of every device, in order: serial and bytes.
    std::vector<std::pair<std::string, std::string>> WriteLog();
    // Waits until that device has been written `count` times; the time runs up to that instant.
    bool WaitWrites(const std::string& serial, size_t count, int timeout_ms);
    int Count(Call call);
    // Calls on a closed handle, and reads cut short by a close of their handle.
    int UsesAfterClose() { return model_.UsesAfterClose(); }
    // Every call in order, with its arguments (Reload: vendor id, product id) and status.
    std::vector<FtdiModel::Call> Calls();

    // Read at each call, so that a test may set them at any time before.
    uint32_t tx_queue = 0;  // what GetStatus reports
    uint32_t library_version = 0x30214;
    uint32_t driver_version = 0x20812;
    plat::FtHandle last_cycle_handle = 0;
    // A reply shows this long after the write, then one byte per millisecond (9600 baud).
    int answer_delay_ms = 25;
    // Reads wait for bytes up to the time-out set on the device, or this one when >= 0.
    int read_timeout_ms = -1;

    plat::FtStatus OpenEx(const char* serial, uint32_t flags, plat::FtHandle* handle) override;
    plat::FtStatus CyclePort(plat::FtHandle h) override;
    plat::FtStatus SetBaudRate(plat::FtHandle h, uint32_t baud) override;
    plat::FtStatus SetDataCharacteristics(plat::FtHandle h, uint8_t bits, uint8_t stop,
                                          uint8_t parity) override;
    plat::FtStatus SetFlowControl(plat::FtHandle h, uint16_t flow, uint8_t xon,
                                  uint8_t xoff) override;
    plat::FtStatus SetTimeouts(plat::FtHandle h, uint32_t read_ms, uint32_t write_ms) override;
    plat::FtStatus SetUSBParameters(plat::FtHandle h, uint32_t in_size, uint32_t out_size) override;
    plat::FtStatus SetLatencyTimer(plat::FtHandle h, uint8_t ms) override;
    plat::FtStatus Purge(plat::FtHandle h, uint32_t mask) override;
    plat::FtStatus GetLibraryVersion(uint32_t* version) override;
    plat::FtStatus GetDriverVersion(plat::FtHandle h, uint32_t* version) override;
    plat::FtStatus GetQueueStatus(plat::FtHandle h, uint32_t* rx_bytes) override;
    plat::FtStatus Read(plat::FtHandle h, void* buffer, uint32_t size, uint32_t* got) override;
    plat::FtStatus Write(plat::FtHandle h, const void* buffer, uint32_t size,
                         uint32_t* written) override;
    plat::FtStatus GetStatus(plat::FtHandle h, uint32_t* rx_bytes, uint32_t* tx_bytes,
                             uint32_t* events) override;
    plat::FtStatus ResetDevice(plat::FtHandle h) override;
    plat::FtStatus Reload(uint16_t vendor_id, uint16_t product_id) override;
    plat::FtStatus Close(plat::FtHandle h) override;

  private:
    FtdiModel model_;
    VirtualTime* time_ = nullptr;
    std::unique_ptr<FtdiModel::Time> model_time_;
};

// A UDP stand-in: records what is sent and answers from a script, as the reset server would.
class FakeUdp : public plat::Udp {
  public:
    struct Reply {
        std::string bytes;   // the datagram
        bool error = false;  // no datagram: the receive fails
        uint32_t from_ip = plat::kLoopback;
        uint16_t from_port = 1401;
        // On a virtual time: it arrives this long after it is queued, and, unless
        // `overtakes`, never before a reply queued ahead of it for the same socket.
        uint32_t delay_ms = 0;
        bool overtakes = false;  // a server need not answer in order
        uint64_t at_ms = 0;      // set by QueueReply
        // The socket it goes to (a server's reply: the one its request came from, and it is
        // lost with that socket); 0: whichever receives next.
        int socket = 0;
    };
    // A server: given each datagram sent (and how many were sent before it), its replies.
    using Server = std::function<std::vector<Reply>(const std::string& sent, size_t before)>;
    bool Startup() override { return startup_ok; }
    void Cleanup() override { ++cleanups; }
    std::unique_ptr<plat::UdpSocket> Open() override;

    void QueueReply(Reply r);
    std::vector<std::string> Sent();
    // The local port that each datagram went from (each socket has its own).
    std::vector<uint16_t> SentFrom();
    // Waits until `count` datagrams were sent.
    bool WaitSent(size_t count, int timeout_ms);
    int Opens() const { return opens.load(); }

    bool startup_ok = true;
    bool open_ok = true;
    bool bind_ok = true;
    VirtualTime* time = nullptr;  // receives wait on it, and so do the test's waits
    // With no reply queued a receive waits its whole time-out, as for a silent server
    // (else it reports the time-out at once).
    bool silent_waits = false;
    std::atomic<int> cleanups{0};
    std::atomic<int> opens{0};
    Server server;  // set before the driver sends

  private:
    friend class FakeUdpSocket;
    // The first reply for socket `id`, and whether it has arrived; under mu_.
    std::deque<Reply>::iterator FirstFor(int id);
    bool ReplyArrived(int id);
    int sockets_ = 0;  // under mu_
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Reply> replies_;
    std::vector<std::string> sent_;
    std::vector<uint16_t> sent_from_;
};

// Programs that the driver starts: recorded; each ends at once or keeps running.
class FakeProcesses : public plat::Processes {
  public:
    std::unique_ptr<plat::Process> Start(const std::string& path,
                                         const std::vector<std::string>& args) override;
    // A batch run through the interpreter: recorded as "batch " + its path.
    std::unique_ptr<plat::Process> StartBatch(const std::string& path) override;
    std::vector<std::string> Started();  // path and arguments joined by blanks
    bool start_ok = true;
    bool ends = true;
    // On a virtual time, a started program runs this long before it ends (0: `ends` says).
    std::atomic<uint32_t> run_ms{0};
    std::vector<uint32_t> waited_ms;  // the time-out of each wait
    // When set, a started batch runs until Finish (its waits block meanwhile).
    bool batch_runs = false;
    VirtualTime* time = nullptr;  // a running batch's waits and the test's waits run on it
    void Finish();
    // Waits until `count` programs or batches were started.
    bool WaitStarted(size_t count, int timeout_ms);

  private:
    friend class FakeBatch;
    std::mutex mu_;
    std::condition_variable cv_;
    bool finished_ = false;
    std::vector<std::string> started_;
};

// A temporary folder standing for drive C:, removed at the end.
class TempDrive {
  public:
    TempDrive();
    ~TempDrive();
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path Host(const std::string& windows_path) const;
    // The bytes of a file named by its Windows path, or "" when it does not exist.
    std::string Read(const std::string& windows_path) const;
    void Write(const std::string& windows_path, const std::string& bytes) const;
    // The lines of a driver's day log of that day, without their time stamps.
    std::vector<std::string> LogLines(const std::string& word, const plat::LocalTime& day) const;
    // How many of those lines read exactly `line`.
    size_t CountLogLine(const std::string& word, const plat::LocalTime& day,
                        const std::string& line) const;

  private:
    std::filesystem::path root_;
};

// Every fake wired together, with the real event and thread code.
struct FakePlatform {
    FakePlatform();
    // On a virtual time, first lets a thread the driver left finish its last steps.
    ~FakePlatform();
    plat::Platform Get();
    // Events, threads, sleeps and the fakes' waits run on `time`; call before the driver starts.
    void UseVirtualTime();

    TempDrive drive;
    FakeClock clock;
    VirtualTime time{clock};
    CaptureWindow window;
    FakeSystemInfo system;
    FaultySync sync;
    FakeFtd2xx ftdi;
    FakeUdp udp;
    FakeProcesses processes;
    std::unique_ptr<plat::FileSystem> files;
};

}  // namespace testsupport
