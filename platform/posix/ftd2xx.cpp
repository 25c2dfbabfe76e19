// The USB serial master on POSIX: the kernel's tty of the converter, driven with termios.
#include "platform/ftd2xx.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat {
namespace {

// The flow modes SetFlowControl matches besides FT_FLOW_NONE; DTR/DSR is recognised only so that
// it can be refused.
constexpr uint16_t kFlowRtsCts = 0x0100;
constexpr uint16_t kFlowDtrDsr = 0x0200;
constexpr uint16_t kFlowXonXoff = 0x0400;

// One open converter: the tty descriptor plus a pipe whose read end every wait polls beside it. It
// is held by shared_ptr, so a call that fetched it keeps the descriptors open even after Close has
// dropped it from the map.
struct Device {
    int fd = -1;
    // Closing the write end wakes every read or write still waiting on this device.
    int wake_r = -1;
    // Closed and set to -1 by Close while the config mutex is held; poll then reports wake_r as
    // readable or hung up, and WaitFor turns that into Ready::Closed.
    int wake_w = -1;
    // Stays empty when realpath fails, and then SetLatencyTimer writes nothing.
    std::string tty;                   // kernel name, e.g. ttyUSB0
    // Serialises Configure's read-modify-write of termios against Close's closing of wake_w.
    std::mutex config;                 // termios changes
    std::atomic<uint32_t> read_ms{0};  // 0: wait without end, as D2XX
    // Same meaning as read_ms. Both are atomic because SetTimeouts may change them while Read or
    // Write runs; each call reads its value once, at its start.
    std::atomic<uint32_t> write_ms{0};

    // Runs only when the last shared_ptr goes, from the map or from a call still in progress, so
    // no read, write or poll ever uses a closed descriptor.
    ~Device() {
        if (fd >= 0) close(fd);
        if (wake_r >= 0) close(wake_r);
        if (wake_w >= 0) close(wake_w);
    }
};

using Clock = std::chrono::steady_clock;

// Milliseconds left before the deadline for poll(): -1 without end.
int PollWait(bool endless, Clock::time_point deadline) {
    if (endless) return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A deadline already passed gives 0, which WaitFor takes as a time-out without calling poll.
    if (left <= 0) return 0;
    // Round up so that poll() does not return just before the deadline.
    return left > INT_MAX - 1 ? INT_MAX : static_cast<int>(left) + 1;
}

// Waits until fd is ready for `events`; false on time-out, close of the device or error.
enum class Ready { Yes, TimedOut, Closed };
// The remaining time is recomputed on each round, so restarts after EINTR never stretch the
// deadline; a poll error other than EINTR counts as Closed.
Ready WaitFor(const Device& d, short events, bool endless, Clock::time_point deadline) {
    for (;;) {
        const int wait = PollWait(endless, deadline);
        if (wait == 0) return Ready::TimedOut;
        // Polling the wake pipe beside the device lets Close cut short even a wait without end.
        pollfd p[2] = {{d.fd, events, 0}, {d.wake_r, POLLIN, 0}};
        const int n = poll(p, 2, wait);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Ready::Closed;
        }
        // Checked before the device's own readiness, so a closed handle wins even when data is
        // waiting too.
        if (p[1].revents != 0) return Ready::Closed;
        if (p[0].revents & events) return Ready::Yes;
        if (n > 0) return Ready::Closed;  // hung up or failed: waiting again would spin
    }
}

// Only the exact rates listed are accepted: 250000, for example, gives false, and SetBaudRate then
// reports FT_INVALID_BAUD_RATE without touching termios.
bool SpeedOf(uint32_t baud, speed_t& out) {
    static const std::pair<uint32_t, speed_t> kSpeeds[] = {
        {300, B300},         {600, B600},         {1200, B1200},     {2400, B2400},
        {4800, B4800},       {9600, B9600},       {19200, B19200},   {38400, B38400},
        {57600, B57600},     {115200, B115200},   {230400, B230400}, {460800, B460800},
        {500000, B500000},   {576000, B576000},   {921600, B921600}, {1000000, B1000000},
        {2000000, B2000000}, {3000000, B3000000},
    };
    for (const auto& s : kSpeeds) {
        if (s.first == baud) {
            out = s.second;
            return true;
        }
    }
    return false;
}

// The by-id entry for a serial number: one where it stands as the converter's serial field
// ("..._<serial>-if00-port0") first, else any name holding it.
std::string FindEntry(const std::string& dir, const std::string& serial) {
    // A missing or unreadable directory counts as no device: the empty result becomes
    // FT_DEVICE_NOT_FOUND in OpenEx.
    DIR* d = opendir(dir.c_str());
    if (!d) return std::string();
    std::vector<std::string> exact, loose;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const auto at = name.find(serial);
        if (at == std::string::npos) continue;
        const size_t end = at + serial.size();
        // For serial "A1B2", the name "usb-X_A1B2-if00-port0" has '_' before it and '-' after it,
        // so it is exact. "usb-X_A1B2C-if00" has 'C' after it, so it is only loose.
        const bool whole =
            (at == 0 || name[at - 1] == '_') && (end == name.size() || name[end] == '-');
        (whole ? exact : loose).push_back(name);
    }
    closedir(d);
    auto& pick = exact.empty() ? loose : exact;
    if (pick.empty()) return std::string();
    // Sorting makes the pick independent of readdir's order: the alphabetically first match wins.
    std::sort(pick.begin(), pick.end());
    return dir + "/" + pick.front();
}

class PosixFtd2xx final : public Ftd2xx {
  public:
    // Only opening by serial number is accepted. The steps are: find the link, open it
    // non-blocking, make the wake pipe, learn the tty name, set raw 9600 8N1, then register the
    // device under a new handle. Any failure before registration drops dev, and its destructor
    // closes whatever was already opened.
    FtStatus OpenEx(const char* serial, uint32_t flags, FtHandle* handle) override {
        if (!serial || !handle || flags != FT_OPEN_BY_SERIAL_NUMBER) return FT_INVALID_PARAMETER;
        if (!*serial) return FT_DEVICE_NOT_FOUND;
        const char* env = getenv("QEV_SERIAL_BY_ID_DIR");
        // An unset or empty variable falls back to the by-id directory that udev keeps.
        const std::string dir = env && *env ? env : "/dev/serial/by-id";
        const std::string entry = FindEntry(dir, serial);
        if (entry.empty()) return FT_DEVICE_NOT_FOUND;

        auto dev = std::make_shared<Device>();
        // O_NONBLOCK keeps read and write from ever blocking, so all waiting happens in poll,
        // where deadlines and Close can end it. O_NOCTTY keeps the converter from becoming the
        // controlling terminal.
        dev->fd = open(entry.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        // ENOENT means the link vanished between listing and opening, so it is reported as not
        // found; any other error is reported as not opened.
        if (dev->fd < 0) return errno == ENOENT ? FT_DEVICE_NOT_FOUND : FT_DEVICE_NOT_OPENED;
        int wake[2];
        if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return FT_DEVICE_NOT_OPENED;
        dev->wake_r = wake[0];
        dev->wake_w = wake[1];
        char real[PATH_MAX];
        // A failed realpath is tolerated; only the latency setting depends on the name.
        if (realpath(entry.c_str(), real)) {
            const std::string r = real;
            dev->tty = r.substr(r.rfind('/') + 1);
        }

        // Raw 9600 8N1 without flow control.
        termios t{};
        if (tcgetattr(dev->fd, &t) != 0) return FT_DEVICE_NOT_OPENED;
        cfmakeraw(&t);
        // CLOCAL ignores the modem-control lines, and CREAD enables the receiver.
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        // VMIN 1: an empty non-blocking read says EAGAIN (with 0 it returns 0, like a hang-up).
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        if (tcsetattr(dev->fd, TCSANOW, &t) != 0) return FT_DEVICE_NOT_OPENED;

        // mutex_ guards only the handle counter and the map, never device I/O.
        std::lock_guard<std::mutex> lock(mutex_);
        FtHandle h = last_;
        // Handles count up from last_, skipping 0, kFtInvalidHandle and any still open, so a
        // just-closed number is not reused at once. With last_ 4 and 5 still open, the new handle
        // is 6.
        do {
            ++h;
        } while (h == 0 || h == kFtInvalidHandle || devices_.count(h) != 0);
        last_ = h;
        devices_.emplace(h, std::move(dev));
        *handle = h;
        return FT_OK;
    }

    // Only the handle is checked; the port itself is left as it is.
    FtStatus CyclePort(FtHandle h) override { return Get(h) ? FT_OK : FT_INVALID_HANDLE; }

    FtStatus SetBaudRate(FtHandle h, uint32_t baud) override {
        // The rate is looked up before Configure but refused inside it, so an unknown handle is
        // reported ahead of an unknown rate.
        speed_t speed = B0;
        const bool known = SpeedOf(baud, speed);
        return Configure(h, [&](termios& t) -> FtStatus {
            if (!known) return FT_INVALID_BAUD_RATE;
            cfsetispeed(&t, speed);
            cfsetospeed(&t, speed);
            return FT_OK;
        });
    }

    // bits must be 7 or 8, stop 0 (one stop bit, CSTOPB clear) or 2, and parity 0 (none) up to 4
    // (space).
    FtStatus SetDataCharacteristics(FtHandle h, uint8_t bits, uint8_t stop,
                                    uint8_t parity) override {
        return Configure(h, [&](termios& t) -> FtStatus {
            if ((bits != 7 && bits != 8) || (stop != 0 && stop != 2) || parity > 4) {
                return FT_INVALID_PARAMETER;
            }
            // All framing bits are cleared first so none of the old setting lingers: going from
            // mark to even, for instance, must drop CMSPAR.
            t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
            t.c_cflag |= bits == 7 ? CS7 : CS8;
            if (stop == 2) t.c_cflag |= CSTOPB;
            switch (parity) {
                case 1:
                    t.c_cflag |= PARENB | PARODD;
                    break;  // odd
                case 2:
                    t.c_cflag |= PARENB;
                    break;  // even
                case 3:
                    // CMSPAR fixes the parity bit: with PARODD it is always 1 (mark), without it
                    // always 0 (space).
                    t.c_cflag |= PARENB | CMSPAR | PARODD;
                    break;  // mark
                case 4:
                    t.c_cflag |= PARENB | CMSPAR;
                    break;  // space
                default:
                    break;
            }
            return FT_OK;
        });
    }

    // Both handshakes are cleared first, so at most one is on afterwards; xon and xoff matter only
    // for the XON/XOFF mode.
    FtStatus SetFlowControl(FtHandle h, uint16_t flow, uint8_t xon, uint8_t xoff) override {
        return Configure(h, [&](termios& t) -> FtStatus {
            t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
            t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
            switch (flow) {
                case FT_FLOW_NONE:
                    return FT_OK;
                case kFlowRtsCts:
                    t.c_cflag |= CRTSCTS;
                    return FT_OK;
                case kFlowXonXoff:
                    t.c_iflag |= IXON | IXOFF;
                    t.c_cc[VSTART] = static_cast<cc_t>(xon);
                    t.c_cc[VSTOP] = static_cast<cc_t>(xoff);
                    return FT_OK;
                // On refusal Configure skips tcsetattr, so the handshakes just cleared in t are
                // never applied and the port keeps its old mode.
                case kFlowDtrDsr:  // termios has no DTR/DSR handshake
                default:
                    return FT_INVALID_PARAMETER;
            }
        });
    }

    // New values apply from the next Read or Write; one already running keeps the deadline it
    // computed.
    FtStatus SetTimeouts(FtHandle h, uint32_t read_ms, uint32_t write_ms) override {
        const auto d = Get(h);
        if (!d) return FT_INVALID_HANDLE;
        d->read_ms = read_ms;
        d->write_ms = write_ms;
        return FT_OK;
    }

    // The transfer sizes are ignored; only the handle is checked.
    FtStatus SetUSBParameters(FtHandle h, uint32_t, uint32_t) override {
        return Get(h) ? FT_OK : FT_INVALID_HANDLE;
    }

    FtStatus SetLatencyTimer(FtHandle h, uint8_t ms) override {
        const auto d = Get(h);
        if (!d) return FT_INVALID_HANDLE;
        // Only the ftdi_sio driver has the setting; a tuning hint, so best effort.
        if (!d->tty.empty()) {
            // For tty "ttyUSB0" this is /sys/class/tty/ttyUSB0/device/latency_timer. If the file
            // cannot be opened, the result is still FT_OK; only a short write gives FT_IO_ERROR.
            const std::string path = "/sys/class/tty/" + d->tty + "/device/latency_timer";
            const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0) {
                // Written as decimal text ending in a newline: 16 becomes "16\n".
                const std::string text = std::to_string(ms) + "\n";
                const ssize_t n = write(fd, text.data(), text.size());
                close(fd);
                if (n != static_cast<ssize_t>(text.size())) return FT_IO_ERROR;
            }
        }
        return FT_OK;
    }

    FtStatus Purge(FtHandle h, uint32_t mask) override {
        const auto d = Get(h);
        if (!d) return FT_INVALID_HANDLE;
        // With only the RX bit, TCIFLUSH is used; with both bits, TCIOFLUSH; with neither, nothing
        // is flushed and the result is FT_OK.
        const bool rx = mask & FT_PURGE_RX, tx = mask & FT_PURGE_TX;
        if (!rx && !tx) return FT_OK;
        return tcflush(d->fd, rx && tx ? TCIOFLUSH
                              : rx     ? TCIFLUSH
                                       : TCOFLUSH) == 0
                   ? FT_OK
                   : FT_IO_ERROR;
    }

    // Reports 0 as the version, as GetDriverVersion does.
    FtStatus GetLibraryVersion(uint32_t* version) override {
        if (!version) return FT_INVALID_PARAMETER;
        *version = 0;
        return FT_OK;
    }

    FtStatus GetDriverVersion(FtHandle h, uint32_t* version) override {
        if (!Get(h)) return FT_INVALID_HANDLE;
        if (!version) return FT_INVALID_PARAMETER;
        *version = 0;
        return FT_OK;
    }

    // FIONREAD gives the bytes already waiting in the kernel's input queue.
    FtStatus GetQueueStatus(FtHandle h, uint32_t* rx_bytes) override {
        const auto d = Get(h);
        if (!d) return FT_INVALID_HANDLE;
        if (!rx_bytes) return FT_INVALID_PARAMETER;
        int n = 0;
        if (ioctl(d->fd, FIONREAD, &n) != 0) return FT_IO_ERROR;
        *rx_bytes = static_cast<uint32_t>(n);
        return FT_OK;
    }

    // Keeps reading until size bytes have come or the deadline passes. A time-out still returns
    // FT_OK, with *got short. The deadline is fixed once, so read_ms bounds the whole call: with
    // read_ms 100 and size 10, if 4 bytes come and then silence, the call returns FT_OK with *got
    // 4 after about 100 ms.
    FtStatus Read(FtHandle h, void* buffer, uint32_t size, uint32_t* got) override {
        const auto d = Get(h);
        if (!d) return FT_INVALID_HANDLE;
        if (!got || (!buffer && size > 0)) return FT_INVALID_PARAMETER;
        *got = 0;
        const uint32_t ms = d->read_ms;
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        char* p = static_cast<char*>(buffer);
        while (*got < size) {
            // Reading before polling returns bytes that are already buffered without a wait.
            const ssize_t n = read(d->fd, p + *got, size - *got);
            if (n > 0) {
                *got += static_cast<uint32_t>(n);
                continue;
            }
            if (n == 0) return FT_IO_ERROR;  // hung up: waiting would spin
            if (errno == EINTR) continue;
            // With VMIN 1, EAGAIN means the input queue is empty; only then is it worth waiting.
            if (errno != EAGAIN && errno != EWOULDBLOCK) return FT_IO_ERROR;
            switch (WaitFor(*d, POLLIN, ms == 0, deadline)) {
                case Ready::Yes:
                    break;
                case Ready::TimedOut:
                    return FT_OK;
                case Ready::Closed:
                    return FT_IO_ERROR;
            }
        }
        return FT_OK;
    }

    // Mirrors Read: a fixed write_ms deadline over the whole buffer, and FT_OK with *written short
    // on time-out.
    FtStatus Write(FtHandle h, const void* buffer, uint32_t size, uint32_t* written) override {
        const auto d = Get(h);
        if (!d) return FT_INVALID_HANDLE;
        if (!written || (!buffer && size > 0)) return FT_INVALID_PARAMETER;
        *written = 0;
        const uint32_t ms = d->write_ms;
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        const char* p = static_cast<const char*>(buffer);
        while (*written < size) {
            const ssize_t n = write(d->fd, p + *written, size - *written);
            if (n > 0) {
                *written += static_cast<uint32_t>(n);
                continue;
            }
            // A zero-byte write is not an error here; it falls through to waiting for POLLOUT, as
            // a full queue would.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return FT_IO_ERROR;
            switch (WaitFor(*d, POLLOUT, ms == 0, deadline)) {
                case Ready::Yes:
                    break;
                case Ready::TimedOut:
                    return FT_OK;
                case Ready::Closed:
                    return FT_IO_ERROR;
            }
        }
        return FT_OK;
    }

    // events is always 0. TIOCOUTQ gives the bytes still queued for sending.
    FtStatus GetStatus(FtHandle h, uint32_t* rx_bytes, uint32_t* tx_bytes,
                       uint32_t* events) override {
        const auto d = Get(h);
        if (!d) return FT_INVALID_HANDLE;
        if (!rx_bytes || !tx_bytes || !events) return FT_INVALID_PARAMETER;
        int rx = 0, tx = 0;
        if (ioctl(d->fd, FIONREAD, &rx) != 0 || ioctl(d->fd, TIOCOUTQ, &tx) != 0) {
            return FT_IO_ERROR;
        }
        *rx_bytes = static_cast<uint32_t>(rx);
        *tx_bytes = static_cast<uint32_t>(tx);
        *events = 0;
        return FT_OK;
    }

    // Only both queues are dropped; the termios settings stay.
    FtStatus ResetDevice(FtHandle h) override {
        const auto d = Get(h);
        if (!d) return FT_INVALID_HANDLE;
        return tcflush(d->fd, TCIOFLUSH) == 0 ? FT_OK : FT_IO_ERROR;
    }

    // The kernel's driver needs no reload.
    FtStatus Reload(uint16_t, uint16_t) override { return FT_OK; }
    // The handle leaves the map first, so new calls get FT_INVALID_HANDLE and a second Close does
    // too. Calls that already hold the Device are woken through the pipe and keep it alive until
    // they return.
    FtStatus Close(FtHandle h) override {
        std::shared_ptr<Device> d;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto it = devices_.find(h);
            if (it == devices_.end()) return FT_INVALID_HANDLE;
            d = std::move(it->second);
            devices_.erase(it);
        }
        // Wake calls still waiting on it; the descriptors close with the last of them.
        std::lock_guard<std::mutex> lock(d->config);
        close(d->wake_w);
        d->wake_w = -1;
        return FT_OK;
    }

  private:
    // Returns a shared copy, so the device outlives a concurrent Close for as long as the caller
    // holds it.
    std::shared_ptr<Device> Get(FtHandle h) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = devices_.find(h);
        return it == devices_.end() ? nullptr : it->second;
    }

    // Fetches the device, changes it and writes it back under the config lock, so two setters
    // running at once cannot overwrite each other's changes. A change that returns anything but
    // FT_OK leaves the port untouched.
    template <typename Change>
    FtStatus Configure(FtHandle h, Change change) {
        const auto d = Get(h);
        if (!d) return FT_INVALID_HANDLE;
        std::lock_guard<std::mutex> lock(d->config);
        termios t{};
        if (tcgetattr(d->fd, &t) != 0) return FT_IO_ERROR;
        const FtStatus s = change(t);
        if (s != FT_OK) return s;
        return tcsetattr(d->fd, TCSANOW, &t) == 0 ? FT_OK : FT_IO_ERROR;
    }

    std::mutex mutex_;
    std::map<FtHandle, std::shared_ptr<Device>> devices_;
    // The last handle issued; starting at 0 makes the first handle 1.
    FtHandle last_ = 0;
};

}  // namespace

// Built on the first call, with thread-safe static initialisation, and never deleted, so it stays
// usable during static destruction.
Ftd2xx& SystemFtd2xx() {
    static Ftd2xx* const ftdi = new PosixFtd2xx;
    return *ftdi;
}

}  // namespace plat
