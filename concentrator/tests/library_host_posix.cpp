// The library test's host on POSIX: dlopen, a hostwin window, slaves on pseudo-terminals.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "hostwin.h"
#include "library_harness.h"

namespace libtest {
namespace {

namespace fs = std::filesystem;

// One master: the slave side of a pseudo-terminal, linked as the kernel names a converter;
// a thread plays the slave on the other side.
class PtySlave {
  public:
    // Opens the master side of a new pseudo-terminal without blocking, unlocks its slave side and
    // links that device into the by-id folder under a name built from master m's serial; for m = 2
    // the link ends in "_20000001-if00-port0".
    PtySlave(const fs::path& by_id, int m, testsupport::ScriptedSlave& slave) : slave_(slave) {
        fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd_, 0);
        grantpt(fd_);
        unlockpt(fd_);
        fs::create_symlink(ptsname(fd_), by_id / ("usb-FTDI_FT232R_USB_UART_" +
                                                  std::string(kSerial[m]) + "-if00-port0"));
        // Held open so that the line never hangs up while the driver has it closed.
        hold_ = open(ptsname(fd_), O_RDWR | O_NOCTTY);
        EXPECT_EQ(pipe(stop_), 0);
        thread_ = std::thread([this] { Run(); });
    }
    // The byte on the stop pipe wakes Run out of its endless poll so the join can finish; the
    // descriptors are closed only after the join, so the thread never reads one that is already
    // closed.
    ~PtySlave() {
        (void)!write(stop_[1], "x", 1);
        thread_.join();
        close(stop_[0]);
        close(stop_[1]);
        close(hold_);
        close(fd_);
    }

  private:
    void Run() {
        for (;;) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            // A failed poll, such as one cut short by a signal, is simply retried.
            if (poll(fds, 2, -1) < 0) continue;
            // Any activity on the stop pipe ends the thread, even if bytes are still waiting on
            // the terminal.
            if (fds[1].revents) return;
            char buf[256];
            const ssize_t n = read(fd_, buf, sizeof buf);
            // Nothing read, including EAGAIN on the nonblocking descriptor, loops back to poll.
            if (n <= 0) continue;
            const std::string reply = slave_.OnBytes(std::string(buf, static_cast<size_t>(n)));
            // An empty reply means the scripted slave stays silent for these bytes; otherwise the
            // delay wait below also watches the stop pipe, so teardown never waits out the delay.
            if (reply.empty()) continue;
            // The answer comes once the request has crossed the line.
            if (poll(fds + 1, 1, LineDelayMs(static_cast<size_t>(n))) > 0) return;
            (void)!write(fd_, reply.data(), reply.size());
        }
    }

    // A reference to the test's slave, which must outlive this object and its thread.
    testsupport::ScriptedSlave& slave_;
    int fd_ = -1;
    int hold_ = -1;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

class PosixHost : public Host {
  public:
    // The root name joins the process id with a counter shared by all hosts, so two hosts in one
    // process never share folders; both variables are set before the library is loaded.
    bool Init() {
        root_ = fs::temp_directory_path() /
                ("qevlib-" + std::to_string(getpid()) + "-" + std::to_string(++count_));
        fs::create_directories(root_ / "drive_c" / "qevlogx");
        fs::create_directories(root_ / "by-id");
        setenv("QEV_DRIVE_C", (root_ / "drive_c").c_str(), 1);
        setenv("QEV_SERIAL_BY_ID_DIR", (root_ / "by-id").c_str(), 1);
        lib_ = dlopen(QEVMASTER_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!lib_) {
            ADD_FAILURE() << dlerror();
            return false;
        }
        // ok records whether every export was found; the window is created in any case, and Init
        // succeeds only if both worked.
        const bool ok = BindAll([this](const char* name) { return dlsym(lib_, name); });
        hwnd_ = HostWindowCreate(&PosixHost::Proc, this);
        return ok && hwnd_ != 0;
    }
    // Clearing the slaves first stops their threads and closes the terminals before the window and
    // the temporary tree go; errors from remove_all are dropped through ec.
    ~PosixHost() override {
        slaves_.clear();
        HostWindowDestroy(hwnd_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    void Plug(int m, testsupport::ScriptedSlave& slave) override {
        slaves_.push_back(std::make_unique<PtySlave>(root_ / "by-id", m, slave));
    }
    uint32_t Window() override { return hwnd_; }
    // Returns true as soon as done holds, even before any pumping, and false once the deadline
    // passes first; each pump waits at most 20 ms so done is checked again often.
    bool PumpUntil(const std::function<bool()>& done, int timeout_ms) override {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return false;
            HostWindowPump(hwnd_, static_cast<int>(std::min<long long>(left, 20)));
        }
        return true;
    }
    // Returns a copy taken under mu_, the same lock Proc holds while appending.
    std::vector<Message> Messages() override {
        std::lock_guard<std::mutex> hold(mu_);
        return messages_;
    }
    // Joins every file in the log folder in directory order, which is unspecified; callers only
    // search the result.
    std::string DayLog() override {
        std::string all;
        for (const auto& e : fs::directory_iterator(root_ / "drive_c" / "qevlogx")) {
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            all += s.str();
        }
        return all;
    }
    // lib_ and the bound pointers are left as they are.
    void Unload() override { dlclose(lib_); }
    void SetAutoPost(bool on) override { auto_post_ = on; }
    // Without QEV_FAKE_DEVCON_PATH at build time this always returns false; otherwise any error
    // from the copy makes it return false.
    bool InstallDeviceConsole() override {
#ifdef QEV_FAKE_DEVCON_PATH
        const fs::path system = root_ / "drive_c" / "Windows" / "System32";
        std::error_code ec;
        fs::create_directories(system, ec);
        fs::copy_file(QEV_FAKE_DEVCON_PATH, system / "devcon", fs::copy_options::overwrite_existing,
                      ec);
        return !ec;
#else
        return false;
#endif
    }
    // A missing log file yields an empty string.
    std::string DeviceConsoleLog() override {
        std::ifstream in(root_ / "drive_c" / "Windows" / "System32" / "devcon.log",
                         std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    // Records every message it is given, then, with auto-post on, answers each one except the
    // thread-ended message with PostRecebido.
    static int32_t Proc(uint32_t, uint32_t msg, uint32_t wparam, int32_t lparam, void* ctx) {
        auto* self = static_cast<PosixHost*>(ctx);
        {
            std::lock_guard<std::mutex> hold(self->mu_);
            self->messages_.push_back({msg, wparam, lparam});
        }
        if (self->auto_post_ && msg != MM_EVENTO_THREAD_FINALIZADA) self->PostRecebido();
        return 0;
    }

    // A single counter for the whole process, shared by every PosixHost.
    static inline std::atomic<int> count_{0};
    fs::path root_;
    void* lib_ = nullptr;
    uint32_t hwnd_ = 0;
    // Atomic because the test thread sets it while Proc reads it.
    std::atomic<bool> auto_post_{false};
    std::mutex mu_;
    std::vector<Message> messages_;
    std::vector<std::unique_ptr<PtySlave>> slaves_;
};

}  // namespace

// Returns null when Init fails, which has already reported a failure if dlopen did not work.
std::unique_ptr<Host> Host::Create() {
    auto host = std::make_unique<PosixHost>();
    if (!host->Init()) return nullptr;
    return host;
}

}  // namespace libtest
