// The serial master on a pseudo-terminal: the test plays the converter's far side on the
// master end, the library opens the slave end through a by-id link named like the kernel's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "platform/ftd2xx.h"
#include "posix/env.h"
#include "temp_dir.h"

namespace {

using namespace plat;
using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// Serial looked for in by-id link names. It must match a whole field: the link in SetUp whose
// serial has an extra trailing digit must not be taken for it.
constexpr const char* kSerial = "10000001";

// Fixture that opens a pty pair and links the slave end under a temporary folder named by
// QEV_SERIAL_BY_ID_DIR. The library then opens it by serial. by_id_ is declared before env_, so
// the folder exists when env_ reads its path.
class PtyMaster : public testing::Test {
  protected:
    void SetUp() override {
        // O_NOCTTY keeps the pty from becoming the process's controlling terminal. grantpt and
        // unlockpt must both succeed before the slave end can be opened.
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        // The slave path is kept so tests can open it themselves and read the termios the library
        // applied.
        slave_ = ptsname(master_);
        std::filesystem::create_symlink(
            slave_, by_id_.path() / "usb-FTDI_FT232R_USB_UART_10000001-if00-port0");
        // A name holding the serial only as part of a longer one is not the device.
        std::filesystem::create_symlink(
            "/dev/null", by_id_.path() / "usb-FTDI_FT232R_USB_UART_100000012-if00-port0");
        // The members, including env_, are already built before SetUp runs, so OpenEx sees the
        // by-id folder and both links.
        ASSERT_EQ(ft_.OpenEx(kSerial, FT_OPEN_BY_SERIAL_NUMBER, &h_), FT_OK);
        ASSERT_NE(h_, kFtInvalidHandle);
    }

    // Closes only a handle still held. Tests that close h_ themselves reset it to kFtInvalidHandle
    // so it is not closed twice.
    void TearDown() override {
        if (h_ != kFtInvalidHandle) ft_.Close(h_);
        if (master_ >= 0) close(master_);
    }

    // What the far side receives: `n` bytes within a deadline.
    std::string MasterRead(size_t n) {
        std::string out;
        const auto deadline = SteadyClock::now() + std::chrono::seconds(5);
        while (out.size() < n) {
            // The time left is recomputed on each pass, so the whole call stays within the 5 s
            // deadline. A failed poll, a timeout, or a read of zero bytes returns what has arrived
            // so far, which may be shorter than n.
            const auto left = std::chrono::duration_cast<Ms>(deadline - SteadyClock::now()).count();
            pollfd p{master_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
            char buf[256];
            // Reads at most the bytes still missing, capped at 256 per call, so nothing past n is
            // taken from the master end.
            const ssize_t got = read(master_, buf, std::min(sizeof buf, n - out.size()));
            if (got <= 0) break;
            out.append(buf, static_cast<size_t>(got));
        }
        return out;
    }

    void MasterWrite(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The buffer is trimmed to the count the library reports. elapsed, when given, measures only
    // the Read call.
    std::string FtRead(uint32_t size, Ms* elapsed = nullptr) {
        std::string buf(size, '\0');
        uint32_t got = 0;
        const auto start = SteadyClock::now();
        EXPECT_EQ(ft_.Read(h_, buf.data(), size, &got), FT_OK);
        if (elapsed) *elapsed = std::chrono::duration_cast<Ms>(SteadyClock::now() - start);
        buf.resize(got);
        return buf;
    }

    TempDir by_id_;
    ScopedEnv env_{"QEV_SERIAL_BY_ID_DIR", by_id_.str().c_str()};
    Ftd2xx& ft_ = SystemFtd2xx();
    int master_ = -1;
    std::string slave_;
    FtHandle h_ = kFtInvalidHandle;
};

TEST_F(PtyMaster, BytesGoBothWays) {
    ASSERT_EQ(ft_.SetTimeouts(h_, 1000, 1000), FT_OK);
    // The literal is split after \x02 because a \x escape consumes every hex digit that follows,
    // so "\x0201" would be one escape. The explicit length 8 keeps the embedded zero byte.
    const std::string out(
        "\x02"
        "01\x00\xFF\r\n\x03",
        8);  // raw: no byte changed
    uint32_t written = 0;
    ASSERT_EQ(ft_.Write(h_, out.data(), static_cast<uint32_t>(out.size()), &written), FT_OK);
    EXPECT_EQ(written, out.size());
    EXPECT_EQ(MasterRead(out.size()), out);

    // Holds the XOFF and XON bytes, CR LF, 0x7F, 0x80 and a NUL, which must all arrive unchanged.
    // Reading 2 of the 9 bytes leaves 7 queued.
    const std::string in("\x13\x11\r\n\x7F\x80\x00zz", 9);
    MasterWrite(in);
    EXPECT_EQ(FtRead(2), in.substr(0, 2));
    uint32_t queued = 0;
    ASSERT_EQ(ft_.GetQueueStatus(h_, &queued), FT_OK);
    EXPECT_EQ(queued, in.size() - 2);
    // tx and events start at 99, so a value the call failed to write would show. events must come
    // back as 0.
    uint32_t rx = 0, tx = 99, events = 99;
    ASSERT_EQ(ft_.GetStatus(h_, &rx, &tx, &events), FT_OK);
    EXPECT_EQ(rx, in.size() - 2);
    EXPECT_EQ(events, 0u);
    EXPECT_EQ(FtRead(static_cast<uint32_t>(in.size() - 2)), in.substr(2));

    // Of the 5 bytes "stale", 1 is read and 4 stay queued. The purge must bring the queued count
    // to 0.
    MasterWrite("stale");
    EXPECT_EQ(FtRead(1), "s");
    ASSERT_EQ(ft_.Purge(h_, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
    ASSERT_EQ(ft_.GetQueueStatus(h_, &queued), FT_OK);
    EXPECT_EQ(queued, 0u);
}

TEST_F(PtyMaster, ReadKeepsToTheTimeOut) {
    ASSERT_EQ(ft_.SetTimeouts(h_, 100, 100), FT_OK);
    Ms elapsed{};
    // Nothing was sent, so the read returns empty after the 100 ms timeout. The 95 ms lower bound
    // leaves room for clock rounding.
    EXPECT_EQ(FtRead(10, &elapsed), "");
    EXPECT_GE(elapsed, Ms(95));
    EXPECT_LT(elapsed, Ms(2000));

    // Fewer bytes than asked: what came, at the time-out.
    MasterWrite(std::string(20, 'q'));
    EXPECT_EQ(FtRead(50, &elapsed), std::string(20, 'q'));
    EXPECT_GE(elapsed, Ms(95));
    EXPECT_LT(elapsed, Ms(2000));

    // All that was asked: at once, long before the time-out.
    ASSERT_EQ(ft_.SetTimeouts(h_, 8000, 100), FT_OK);
    MasterWrite(std::string(50, 'w'));
    EXPECT_EQ(FtRead(50, &elapsed), std::string(50, 'w'));
    EXPECT_LT(elapsed, Ms(4000));
}

TEST_F(PtyMaster, CloseReleasesAReadWaitingWithoutEnd) {
    ASSERT_EQ(ft_.SetTimeouts(h_, 0, 0), FT_OK);  // 0: no time-out
    std::promise<void> reading;
    // The promise is set just before Read, so once the main thread sees it, the worker is running.
    // The 100 ms check then shows the read is blocked.
    auto read = std::async(std::launch::async, [&] {
        char buf[4];
        uint32_t got = 0;
        reading.set_value();
        return ft_.Read(h_, buf, sizeof buf, &got);
    });
    reading.get_future().wait();
    EXPECT_EQ(read.wait_for(Ms(100)), std::future_status::timeout);
    // Closing from this thread must wake the blocked read. It may report FT_IO_ERROR or
    // FT_INVALID_HANDLE, depending on which step the close interrupted.
    ASSERT_EQ(ft_.Close(h_), FT_OK);
    ASSERT_EQ(read.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const FtStatus s = read.get();
    EXPECT_TRUE(s == FT_IO_ERROR || s == FT_INVALID_HANDLE) << s;
    // A second Close of the same handle must report FT_INVALID_HANDLE. h_ is then reset so
    // TearDown does not close it again.
    EXPECT_EQ(ft_.Close(h_), FT_INVALID_HANDLE);
    h_ = kFtInvalidHandle;
}

TEST_F(PtyMaster, LineSettingsReachTheTty) {
    ASSERT_EQ(ft_.SetBaudRate(h_, 115200), FT_OK);
    ASSERT_EQ(ft_.SetDataCharacteristics(h_, 7, 2, 2), FT_OK);
    // Flow-control value 0x0100 must show up below as CRTSCTS on the tty, and the characters 0x11
    // and 0x13 are passed as XON and XOFF. After that, 12345 baud and a word length of 6 must be
    // refused.
    ASSERT_EQ(ft_.SetFlowControl(h_, 0x0100, 0x11, 0x13), FT_OK);
    EXPECT_EQ(ft_.SetBaudRate(h_, 12345), FT_INVALID_BAUD_RATE);
    EXPECT_EQ(ft_.SetDataCharacteristics(h_, 6, 0, 0), FT_INVALID_PARAMETER);
    EXPECT_EQ(ft_.SetUSBParameters(h_, 64, 64), FT_OK);
    EXPECT_EQ(ft_.SetLatencyTimer(h_, 2), FT_OK);
    uint32_t version = 99;
    EXPECT_EQ(ft_.GetLibraryVersion(&version), FT_OK);
    EXPECT_EQ(ft_.GetDriverVersion(h_, &version), FT_OK);
    EXPECT_EQ(ft_.ResetDevice(h_), FT_OK);
    EXPECT_EQ(ft_.CyclePort(h_), FT_OK);

    // Opens the slave separately to read the line settings the library applied, and closes it at
    // once.
    const int fd = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    close(fd);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
    // A pty always keeps 8 bits without parity: those settings cannot be seen here.
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));  // raw

    // Turning flow control off and going back to one stop bit must clear both flags, which shows
    // that settings are replaced and not only added.
    ASSERT_EQ(ft_.SetFlowControl(h_, FT_FLOW_NONE, 0, 0), FT_OK);
    ASSERT_EQ(ft_.SetDataCharacteristics(h_, FT_BITS_8, FT_STOP_BITS_1, 1), FT_OK);
    const int fd2 = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd2, 0);
    ASSERT_EQ(tcgetattr(fd2, &t), 0);
    close(fd2);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    EXPECT_FALSE(t.c_cflag & CSTOPB);
}

TEST_F(PtyMaster, UnknownSerialsAndHandles) {
    FtHandle other = kFtInvalidHandle;
    // An unknown serial, an empty serial and a missing by-id folder all give FT_DEVICE_NOT_FOUND.
    EXPECT_EQ(ft_.OpenEx("99999999", FT_OPEN_BY_SERIAL_NUMBER, &other), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(ft_.OpenEx("", FT_OPEN_BY_SERIAL_NUMBER, &other), FT_DEVICE_NOT_FOUND);
    {
        ScopedEnv gone("QEV_SERIAL_BY_ID_DIR", (by_id_.str() + "/absent").c_str());
        EXPECT_EQ(ft_.OpenEx(kSerial, FT_OPEN_BY_SERIAL_NUMBER, &other), FT_DEVICE_NOT_FOUND);
    }
    // A link to a device that cannot be opened.
    std::filesystem::create_symlink(by_id_.path() / "nowhere",
                                    by_id_.path() / "usb-FTDI_X_20000002-if00-port0");
    // This link resolves to the by-id folder itself, which exists but cannot be used as a tty, so
    // FT_DEVICE_NOT_OPENED is expected. The dangling link above it gives FT_DEVICE_NOT_FOUND
    // instead.
    std::filesystem::create_symlink(by_id_.path(),
                                    by_id_.path() / "usb-FTDI_X_30000003-if00-port0");
    EXPECT_EQ(ft_.OpenEx("20000002", FT_OPEN_BY_SERIAL_NUMBER, &other), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(ft_.OpenEx("30000003", FT_OPEN_BY_SERIAL_NUMBER, &other), FT_DEVICE_NOT_OPENED);

    // h_ + 1000 was not issued by this open. Each call, Close included, must check the handle
    // before using it, and kFtInvalidHandle must be refused too.
    const FtHandle bad = h_ + 1000;
    char buf[4];
    uint32_t n = 0;
    EXPECT_EQ(ft_.Read(bad, buf, sizeof buf, &n), FT_INVALID_HANDLE);
    EXPECT_EQ(ft_.Write(bad, buf, sizeof buf, &n), FT_INVALID_HANDLE);
    EXPECT_EQ(ft_.SetBaudRate(bad, 9600), FT_INVALID_HANDLE);
    EXPECT_EQ(ft_.SetTimeouts(bad, 1, 1), FT_INVALID_HANDLE);
    EXPECT_EQ(ft_.Purge(bad, FT_PURGE_RX), FT_INVALID_HANDLE);
    EXPECT_EQ(ft_.GetQueueStatus(bad, &n), FT_INVALID_HANDLE);
    EXPECT_EQ(ft_.CyclePort(bad), FT_INVALID_HANDLE);
    EXPECT_EQ(ft_.CyclePort(kFtInvalidHandle), FT_INVALID_HANDLE);
    EXPECT_EQ(ft_.Close(bad), FT_INVALID_HANDLE);
}

TEST_F(PtyMaster, TwoHandlesServeTwoThreads) {
    // A second pty under another serial, used from another thread at the same time.
    const int master2 = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master2, 0);
    ASSERT_EQ(grantpt(master2), 0);
    ASSERT_EQ(unlockpt(master2), 0);
    std::filesystem::create_symlink(ptsname(master2),
                                    by_id_.path() / "usb-FTDI_FT232R_USB_UART_20000002-if00-port0");
    std::promise<void> opened;
    auto echo = std::async(std::launch::async, [&]() -> std::string {
        FtHandle h2 = kFtInvalidHandle;
        const FtStatus s_open = ft_.OpenEx("20000002", FT_OPEN_BY_SERIAL_NUMBER, &h2);
        // The promise is set even when the open fails, so the main thread never hangs. The failure
        // then shows up as the string "open".
        opened.set_value();
        if (s_open != FT_OK) return "open";
        ft_.SetTimeouts(h2, 5000, 5000);
        char buf[3];
        uint32_t got = 0;
        const FtStatus s = ft_.Read(h2, buf, sizeof buf, &got);
        ft_.Close(h2);
        // "open" and "read" name the step that failed, so the final comparison shows where things
        // went wrong.
        return s == FT_OK ? std::string(buf, got) : "read";
    });
    ASSERT_EQ(ft_.SetTimeouts(h_, 5000, 5000), FT_OK);
    opened.get_future().wait();  // raw mode before the far side talks
    MasterWrite("one");
    EXPECT_EQ(write(master2, "two", 3), 3);
    EXPECT_EQ(FtRead(3), "one");
    ASSERT_EQ(echo.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(echo.get(), "two");
    close(master2);
}

}  // namespace
