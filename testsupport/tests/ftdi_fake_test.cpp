// The unit fake of D2XX where the drivers' tests rely on it beyond plain delegation.
#include <gtest/gtest.h>

#include <atomic>

#include "testsupport/fakes.h"

namespace {

using testsupport::FakeFtd2xx;
using testsupport::FakePlatform;

// A reload is counted, keeps its ids in the call log in order with the other calls, can be
// failed a number of times, and leaves the devices as they were.
TEST(FakeFtd2xxTest, ReloadIsCountedLoggedAndCanFail) {
    FakeFtd2xx f;
    f.AddDevice("10000001");
    plat::FtHandle h = 0;
    ASSERT_EQ(f.OpenEx("10000001", plat::FT_OPEN_BY_SERIAL_NUMBER, &h), plat::FT_OK);
    ASSERT_EQ(f.Close(h), plat::FT_OK);
    f.Fail(FakeFtd2xx::kReload, plat::FT_DEVICE_NOT_FOUND, 2);
    EXPECT_EQ(f.Reload(0x0124, 0x1603), plat::FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(f.Reload(0x0124, 0x1603), plat::FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(f.Reload(0xFFFF, 0x8000), plat::FT_OK);
    EXPECT_EQ(f.Count(FakeFtd2xx::kReload), 3);
    EXPECT_EQ(f.OpenEx("10000001", plat::FT_OPEN_BY_SERIAL_NUMBER, &h), plat::FT_OK);

    const auto calls = f.Calls();
    ASSERT_EQ(calls.size(), 6u);
    const struct {
        uint32_t function, status, vendor, product;
    } expected[] = {
        {FakeFtd2xx::kOpenEx, plat::FT_OK, 1, 0},
        {FakeFtd2xx::kClose, plat::FT_OK, 0, 0},
        {FakeFtd2xx::kReload, plat::FT_DEVICE_NOT_FOUND, 0x0124, 0x1603},
        {FakeFtd2xx::kReload, plat::FT_DEVICE_NOT_FOUND, 0x0124, 0x1603},
        {FakeFtd2xx::kReload, plat::FT_OK, 0xFFFF, 0x8000},
        {FakeFtd2xx::kOpenEx, plat::FT_OK, 1, 0},
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].function, expected[i].function);
        EXPECT_EQ(calls[i].status, expected[i].status);
        EXPECT_EQ(calls[i].args[0], expected[i].vendor);
        EXPECT_EQ(calls[i].args[1], expected[i].product);
    }
}

// On a virtual time a read and the device's answer happen at exact instants of the clock.
class FakeFtd2xxOnVirtualTime : public ::testing::Test {
  protected:
    FakeFtd2xxOnVirtualTime() {
        fp.UseVirtualTime();
        fp.ftdi.AddDevice("10000001");
        EXPECT_EQ(fp.ftdi.OpenEx("10000001", plat::FT_OPEN_BY_SERIAL_NUMBER, &h), plat::FT_OK);
        EXPECT_EQ(fp.ftdi.SetTimeouts(h, 100, 100), plat::FT_OK);
    }
    // A driver's thread: writes `request`, then reads up to five bytes.
    void Exchange(const std::string& request) {
        thread = fp.sync.CreateSuspendedThread([this, request] {
            uint32_t n = 0;
            fp.ftdi.Write(h, request.data(), static_cast<uint32_t>(request.size()), &n);
            char buf[5];
            status = fp.ftdi.Read(h, buf, sizeof buf, &n);
            got.assign(buf, n);
            read_at = fp.clock.MonotonicMs() - start;
            fp.ftdi.Write(h, "\x06", 1, &n);
        });
        ASSERT_EQ(thread->Resume(), 1);
    }

    FakePlatform fp;
    plat::FtHandle h = 0;
    const uint64_t start = fp.clock.MonotonicMs();
    std::unique_ptr<plat::Thread> thread;
    std::atomic<uint64_t> read_at{0};
    plat::FtStatus status = plat::FT_IO_ERROR;
    std::string got = "unread";
};

TEST_F(FakeFtd2xxOnVirtualTime, ASilentDeviceTimesTheReadOutAtItsTimeOut) {
    Exchange("123");
    ASSERT_TRUE(fp.time.RunFor(99));
    EXPECT_EQ(read_at.load(), 0u);
    ASSERT_TRUE(fp.time.RunFor(1));
    ASSERT_TRUE(thread->WaitEnd(0));
    EXPECT_EQ(read_at.load(), 100u);
    EXPECT_EQ(status, plat::FT_OK);
    EXPECT_EQ(got, "");
}

// The answer shows 25 ms after the three bytes of the request went out, then one byte every
// 1.042 ms (9600 baud): the last of five is there at 32.3 ms; the test's wait runs the clock.
TEST_F(FakeFtd2xxOnVirtualTime, AnAnswerComesPacedAtTheLinesSpeed) {
    fp.ftdi.SetResponder([](const std::string&, const std::string& written) {
        return written == "123" ? std::string("ABCDE") : std::string();
    });
    Exchange("123");
    ASSERT_TRUE(fp.time.RunFor(32));
    EXPECT_EQ(read_at.load(), 0u);
    ASSERT_TRUE(fp.ftdi.WaitWrites("10000001", 2, 5000));
    ASSERT_TRUE(thread->WaitEnd(0xFFFFFFFF));
    EXPECT_EQ(read_at.load(), 33u);
    EXPECT_EQ(status, plat::FT_OK);
    EXPECT_EQ(got, "ABCDE");
    EXPECT_EQ(fp.ftdi.Written("10000001"), "123\x06");
}

}  // namespace
