// The library host on POSIX: dlopen, a hostwin window, devices on pseudo-terminals.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "hostwin.h"
#include "testsupport/library_host.h"
#include "testsupport/windows_path.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// Resolves the running executable through /proc/self/exe. If the link cannot be read, the error is
// swallowed and the result is an empty path.
fs::path ProgramFolder() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

struct Day {
    int day, month, year;
    bool operator==(const Day&) const = default;
};

// Month and year become calendar numbers (1-12 and the full year), the form that LogFileName then
// trims to two digits.
Day Today() {
    const time_t now = time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    return {t.tm_mday, t.tm_mon + 1, t.tm_year + 1900};
}

// One converter: the slave side of a pseudo-terminal, linked as the kernel names it; a
// thread plays the device on the other side.
class PtyDevice {
  public:
    PtyDevice(const fs::path& by_id, const std::string& serial, ByteResponder responder)
        : responder_(std::move(responder)) {
        // Non-blocking, so Run's read returns at once instead of hanging when poll wakes with
        // nothing to read.
        fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd_, 0);
        grantpt(fd_);
        unlockpt(fd_);
        // The link in the by-id folder points at the slave path and carries the serial, so each
        // plugged device has its own entry there.
        fs::create_symlink(ptsname(fd_),
                           by_id / ("usb-FTDI_FT232R_USB_UART_" + serial + "-if00-port0"));
        // Held open so that the line never hangs up while the driver has it closed.
        hold_ = open(ptsname(fd_), O_RDWR | O_NOCTTY);
        // The pipe is the stop signal: a byte on its write end wakes Run's poll.
        EXPECT_EQ(pipe(stop_), 0);
        thread_ = std::thread([this] { Run(); });
    }
    // Signals and joins the thread before closing any descriptor, so Run never polls or reads a
    // closed one.
    ~PtyDevice() {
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
            // A failed poll, such as one interrupted by a signal, is simply retried.
            if (poll(fds, 2, -1) < 0) continue;
            // Stop is checked before data, so a pending request is not answered once destruction
            // has begun.
            if (fds[1].revents) return;
            char buf[256];
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) continue;
            // The responder sees each read as it came, so a request split over several reads
            // reaches it in pieces.
            const std::string reply = responder_(std::string(buf, static_cast<size_t>(n)));
            // An empty reply leaves the device silent. Otherwise the delay that follows waits on
            // the stop pipe alone, so destruction cuts it short.
            if (reply.empty()) continue;
            // The answer comes once the request has crossed the line.
            if (poll(fds + 1, 1, LineDelayMs(static_cast<size_t>(n))) > 0) return;
            (void)!write(fd_, reply.data(), reply.size());
        }
    }

    ByteResponder responder_;
    int fd_ = -1;
    int hold_ = -1;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

class PosixHost : public LibraryHost {
  public:
    // Each host gets a folder named by process id and by a counter shared by all hosts, holding
    // drive_c with its log folder and a by-id folder for devices.
    bool Init(const std::string& name, const std::string& word) {
        word_ = word;
        first_day_ = Today();
        root_ = fs::temp_directory_path() /
                ("qevlib-" + std::to_string(getpid()) + "-" + std::to_string(++count_));
        // A folder of this name is left over by an ended process that had the same id.
        std::error_code stale;
        fs::remove_all(root_, stale);
        fs::create_directories(root_ / "drive_c" / "qevlogx");
        fs::create_directories(root_ / "by-id");
        // Both variables are set for the whole process and overwritten, so a later host points
        // them at its own folders.
        setenv("QEV_DRIVE_C", (root_ / "drive_c").c_str(), 1);
        setenv("QEV_SERIAL_BY_ID_DIR", (root_ / "by-id").c_str(), 1);
        // The library must be lib<name>.so in the same folder as the test executable.
        const fs::path file = ProgramFolder() / ("lib" + name + ".so");
        lib_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib_) {
            ADD_FAILURE() << dlerror();
            return false;
        }
        // PostRecebido may be absent; post_ then stays null and Proc skips auto-posting.
        post_ = reinterpret_cast<int32_t (*)()>(dlsym(lib_, "PostRecebido"));
        hwnd_ = HostWindowCreate(&PosixHost::Proc, this);
        return hwnd_ != 0;
    }
    // Devices go first, so their threads stop before the window and the folder they link into are
    // removed.
    ~PosixHost() override {
        devices_.clear();
        HostWindowDestroy(hwnd_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    void* Export(const char* name) override { return dlsym(lib_, name); }
    void Plug(const std::string& serial, ByteResponder responder) override {
        devices_.push_back(
            std::make_unique<PtyDevice>(root_ / "by-id", serial, std::move(responder)));
    }
    uint32_t Window() override { return hwnd_; }
    // done() is checked before every pump, so a condition that is already true returns true even
    // with no time left. Otherwise the window is pumped in slices of at most 20 ms; a 50 ms
    // timeout gives 20, 20 and about 10.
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
    // Returns a copy taken under the same mutex that Proc appends under.
    std::vector<HostMessage> Messages() override {
        std::lock_guard<std::mutex> hold(mu_);
        return messages_;
    }
    void SetAutoPost(bool on, uint32_t except) override {
        auto_post_except_ = except;
        auto_post_ = on;
    }
    // Reads the log of the day Init ran and, if the date has changed since, today's log as well,
    // so a run that crosses midnight sees both; a missing file adds nothing.
    std::string DayLog() override {
        std::string all;
        const Day today = Today();
        all += ReadFile(LogFileName(word_, first_day_.day, first_day_.month, first_day_.year));
        if (!(today == first_day_))
            all += ReadFile(LogFileName(word_, today.day, today.month, today.year));
        return all;
    }
    std::string Path(const std::string& windows_path) override {
        // "C:\a\b" is <drive>/a/b, as the platform layer maps it.
        return WindowsPathUnder(root_ / "drive_c", windows_path).string();
    }
    void Unload() override { dlclose(lib_); }
    // Copies fake_devcon as devcon into the System32 folder under the host's drive; returns true
    // only if the copy reported no error.
    bool InstallDeviceConsole() override {
        const fs::path tool = ProgramFolder() / "fake_devcon";
        const fs::path system = Path("C:\\Windows\\System32");
        std::error_code ec;
        fs::create_directories(system, ec);
        fs::copy_file(tool, system / "devcon", fs::copy_options::overwrite_existing, ec);
        return !ec;
    }
    std::string DeviceConsoleLog() override {
        return ReadFile("C:\\Windows\\System32\\devcon.log");
    }

  private:
    static int32_t Proc(uint32_t, uint32_t msg, uint32_t wparam, int32_t lparam, void* ctx) {
        auto* self = static_cast<PosixHost*>(ctx);
        // Only message ids 0xC000 to 0xC0FF are recorded; any other message returns 0 untouched.
        if (msg < 0xC000 || msg > 0xC0FF) return 0;
        {
            std::lock_guard<std::mutex> hold(self->mu_);
            self->messages_.push_back({msg, wparam, lparam});
        }
        // With auto-post on, every recorded message except the one excluded id calls PostRecebido
        // back at once.
        if (self->auto_post_ && msg != self->auto_post_except_ && self->post_) self->post_();
        return 0;
    }

    // Static, so two hosts in one process never share a folder.
    static inline std::atomic<int> count_{0};
    std::string word_;
    Day first_day_{};
    fs::path root_;
    void* lib_ = nullptr;
    int32_t (*post_)() = nullptr;
    uint32_t hwnd_ = 0;
    std::atomic<bool> auto_post_{false};
    std::atomic<uint32_t> auto_post_except_{0xC016};
    std::mutex mu_;
    std::vector<HostMessage> messages_;
    std::vector<std::unique_ptr<PtyDevice>> devices_;
};

}  // namespace

// An empty log word falls back to the library name; a failed Init gives nullptr.
std::unique_ptr<LibraryHost> LibraryHost::Create(const std::string& name,
                                                 const std::string& log_word) {
    auto host = std::make_unique<PosixHost>();
    if (!host->Init(name, log_word.empty() ? name : log_word)) return nullptr;
    return host;
}

}  // namespace testsupport
