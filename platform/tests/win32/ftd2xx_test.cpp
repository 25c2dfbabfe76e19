/*
 * Tests plat::Ftd2xx against a fake ftd2xx.dll placed beside the test program. SetUpTestSuite
 * makes the wrapper load the library once, through its first call, and then binds FakeFtdiApi to
 * the fake's exports with GetProcAddress. Each test resets the fake and adds one device, which
 * Open reaches by its serial. The tests call through the wrapper, then check the fake's call log
 * (Calls) or its scripted device side (PeerWrite, PeerRead, SetResponder, FailNext).
 */
#include "platform/ftd2xx.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fake_ftd2xx.h"
#include "platform/clock.h"

namespace {

// Taken before main: nothing may have loaded the library by then.
const bool g_loaded_before_main = GetModuleHandleA("ftd2xx.dll") != nullptr;

constexpr uint32_t kLong = 5000;  // a deadline that only a fault reaches

// Keeps the path up to and including its last backslash, upper-cased so that case differences do
// not fail a comparison. A path with no backslash gives npos + 1 = 0 and erases everything.
std::string FolderOf(HMODULE m) {
    char buf[MAX_PATH];
    const DWORD n = GetModuleFileNameA(m, buf, sizeof buf);
    std::string path(buf, n);
    path.erase(path.find_last_of('\\') + 1);
    CharUpperA(path.data());
    return path;
}

class FakeFtdi : public testing::Test {
  protected:
    // Runs once for the whole suite, so the fake stays bound in the static members. If the library
    // never loaded, bound_ stays false and every SetUp fails with its message.
    static void SetUpTestSuite() {
        uint32_t version = 0;
        plat::SystemFtd2xx().GetLibraryVersion(&version);  // loads it
        module_ = GetModuleHandleA("ftd2xx.dll");
        if (module_ != nullptr)
            bound_ = api_.Bind([](const char* name) { return GetProcAddress(module_, name); });
    }

    void SetUp() override {
        ASSERT_TRUE(bound_) << "our fake ftd2xx.dll was not loaded";
        // api_ is shared by every test through a static member, so each test starts from a reset
        // fake that holds only the device Open looks for.
        api_.Reset();
        ASSERT_EQ(api_.AddDevice(kSerial), 0);
    }

    void TearDown() override {
        // handle_ changes only when Open succeeds. A test that closes the handle itself puts it
        // back to kFtInvalidHandle, so it is not closed twice.
        if (handle_ != plat::kFtInvalidHandle) ftdi_.Close(handle_);
    }

    plat::FtStatus Open() {
        return ftdi_.OpenEx(kSerial, plat::FT_OPEN_BY_SERIAL_NUMBER, &handle_);
    }

    // The first call, with no buffer, gives the number of logged calls. The second fills the
    // vector and returns how many it wrote, and the resize trims to that.
    std::vector<FakeFtdiCall> Calls() {
        std::vector<FakeFtdiCall> calls(api_.Calls(nullptr, 0));
        calls.resize(api_.Calls(calls.data(), static_cast<uint32_t>(calls.size())));
        return calls;
    }

    static constexpr const char* kSerial = "QEV00123";
    static inline HMODULE module_ = nullptr;
    static inline FakeFtdiApi api_;
    static inline bool bound_ = false;
    plat::Ftd2xx& ftdi_ = plat::SystemFtd2xx();
    plat::FtHandle handle_ = plat::kFtInvalidHandle;
};

// g_loaded_before_main is taken during static initialisation, so a false value shows that the
// wrapper loads the library only when first used. SetVersions supplies the library version first
// and the driver version second, and each is checked through its own call.
TEST_F(FakeFtdi, LoadedAtFirstUseFromTheProgramsFolder) {
    EXPECT_FALSE(g_loaded_before_main);
    EXPECT_EQ(FolderOf(module_), FolderOf(GetModuleHandleA(nullptr)));
    api_.SetVersions(0x00030217, 0x00021224);
    uint32_t version = 0;
    EXPECT_EQ(ftdi_.GetLibraryVersion(&version), plat::FT_OK);
    EXPECT_EQ(version, 0x00030217u);
    ASSERT_EQ(Open(), plat::FT_OK);
    EXPECT_EQ(ftdi_.GetDriverVersion(handle_, &version), plat::FT_OK);
    EXPECT_EQ(version, 0x00021224u);
}

// A status that only the fake's scripted failure gives shows which export a call reached.
TEST_F(FakeFtdi, EveryCallIsBoundToItsOrdinal) {
    ASSERT_EQ(Open(), plat::FT_OK);
    const plat::FtHandle h = handle_;
    plat::Ftd2xx& f = ftdi_;
    uint32_t a = 0, b = 0, c = 0;
    char buf[4] = {};
    plat::FtHandle other = 0;
    const struct {
        uint32_t ordinal;
        std::function<plat::FtStatus()> call;
    } cases[] = {
        {27, [&] { return f.OpenEx("X", plat::FT_OPEN_BY_SERIAL_NUMBER, &other); }},
        {69, [&] { return f.CyclePort(h); }},
        {7, [&] { return f.SetBaudRate(h, 9600); }},
        {8, [&] { return f.SetDataCharacteristics(h, 8, 0, 0); }},
        {9, [&] { return f.SetFlowControl(h, 0, 0x11, 0x13); }},
        {17, [&] { return f.SetTimeouts(h, 100, 100); }},
        {33, [&] { return f.SetUSBParameters(h, 64, 64); }},
        {29, [&] { return f.SetLatencyTimer(h, 2); }},
        {16, [&] { return f.Purge(h, plat::FT_PURGE_RX); }},
        {76, [&] { return f.GetLibraryVersion(&a); }},
        {75, [&] { return f.GetDriverVersion(h, &a); }},
        {18, [&] { return f.GetQueueStatus(h, &a); }},
        {3, [&] { return f.Read(h, buf, sizeof buf, &a); }},
        {4, [&] { return f.Write(h, buf, sizeof buf, &a); }},
        {21, [&] { return f.GetStatus(h, &a, &b, &c); }},
        {6, [&] { return f.ResetDevice(h); }},
        {FAKE_FT_RELOAD, [&] { return f.Reload(0x0124, 0x1603); }},
        {2, [&] { return f.Close(h); }},
    };
    // Each case scripts a failure for the next call to one ordinal, with a status of 0x100 +
    // ordinal. For SetBaudRate, ordinal 7 gives 0x107. The wrapper must return that status, and
    // the newest log entry must name that ordinal.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.ordinal);
        api_.FailNext(k.ordinal, 0x100 + k.ordinal);
        EXPECT_EQ(k.call(), 0x100 + k.ordinal);
        const auto calls = Calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().function, k.ordinal);
    }
    EXPECT_EQ(other, 0u);  // a failed open hands out no handle
}

// The unknown serial is refused, yet the fake still logs the attempt. That logged attempt is the
// first row of the expected table below.
TEST_F(FakeFtdi, OpenBySerialAndSetUpPassEveryArgument) {
    plat::FtHandle h = 0;
    EXPECT_EQ(ftdi_.OpenEx("QEV99999", plat::FT_OPEN_BY_SERIAL_NUMBER, &h),
              plat::FT_DEVICE_NOT_FOUND);
    ASSERT_EQ(Open(), plat::FT_OK);
    EXPECT_NE(handle_, 0u);
    const plat::FtHandle hd = handle_;
    EXPECT_EQ(ftdi_.SetBaudRate(hd, 19200), plat::FT_OK);
    EXPECT_EQ(ftdi_.SetDataCharacteristics(hd, plat::FT_BITS_8, plat::FT_STOP_BITS_1,
                                           plat::FT_PARITY_NONE),
              plat::FT_OK);
    EXPECT_EQ(ftdi_.SetFlowControl(hd, plat::FT_FLOW_NONE, 0x11, 0x13), plat::FT_OK);
    EXPECT_EQ(ftdi_.SetTimeouts(hd, 150, 250), plat::FT_OK);
    EXPECT_EQ(ftdi_.SetUSBParameters(hd, 4096, 512), plat::FT_OK);
    EXPECT_EQ(ftdi_.SetLatencyTimer(hd, 2), plat::FT_OK);
    EXPECT_EQ(ftdi_.Purge(hd, plat::FT_PURGE_RX | plat::FT_PURGE_TX), plat::FT_OK);
    EXPECT_EQ(ftdi_.ResetDevice(hd), plat::FT_OK);
    EXPECT_EQ(ftdi_.CyclePort(hd), plat::FT_OK);
    EXPECT_EQ(ftdi_.Close(hd), plat::FT_OK);
    // Reset here so that TearDown does not close a handle that is already closed.
    handle_ = plat::kFtInvalidHandle;
    // A call on the closed handle fails with FT_INVALID_HANDLE. Its log entry carries an empty
    // serial, as in the last row.
    EXPECT_EQ(ftdi_.SetBaudRate(hd, 9600), plat::FT_INVALID_HANDLE);

    // Arguments a call does not have stay zero through aggregate initialisation. Purge's 3 is
    // FT_PURGE_RX | FT_PURGE_TX, passed as one value.
    const struct {
        uint32_t function;
        uint32_t status;
        uint32_t args[3];
        const char* serial;
    } expected[] = {
        {FAKE_FT_OPEN_EX, 2, {1}, "QEV99999"},
        {FAKE_FT_OPEN_EX, 0, {1}, kSerial},
        {FAKE_FT_SET_BAUD_RATE, 0, {19200}, kSerial},
        {FAKE_FT_SET_DATA_CHARACTERISTICS, 0, {8, 0, 0}, kSerial},
        {FAKE_FT_SET_FLOW_CONTROL, 0, {0, 0x11, 0x13}, kSerial},
        {FAKE_FT_SET_TIMEOUTS, 0, {150, 250}, kSerial},
        {FAKE_FT_SET_USB_PARAMETERS, 0, {4096, 512}, kSerial},
        {FAKE_FT_SET_LATENCY_TIMER, 0, {2}, kSerial},
        {FAKE_FT_PURGE, 0, {3}, kSerial},
        {FAKE_FT_RESET_DEVICE, 0, {}, kSerial},
        {FAKE_FT_CYCLE_PORT, 0, {}, kSerial},
        {FAKE_FT_CLOSE, 0, {}, kSerial},
        {FAKE_FT_SET_BAUD_RATE, 1, {9600}, ""},
    };
    const auto calls = Calls();
    // The fake's log must hold exactly these calls, in this order: one entry for each wrapper call
    // made in this test.
    ASSERT_EQ(calls.size(), std::size(expected));
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].function, expected[i].function);
        EXPECT_EQ(calls[i].status, expected[i].status);
        for (int j = 0; j < 3; ++j) EXPECT_EQ(calls[i].args[j], expected[i].args[j]);
        EXPECT_STREQ(calls[i].serial, expected[i].serial);
    }
}

// FT_Reload takes two WORDs; each reaches the library whole, the highest bit included.
TEST_F(FakeFtdi, ReloadPassesTheVendorAndProductIds) {
    // 0xFFFF and 0x8000 have the top bit set, so a value that was sign-extended or cut down would
    // no longer compare equal. The pair {0, 0} covers zero.
    const uint16_t ids[][2] = {{0x0124, 0x1603}, {0xFFFF, 0x8000}, {0, 0}};
    for (const auto& id : ids) {
        SCOPED_TRACE(id[0]);
        EXPECT_EQ(ftdi_.Reload(id[0], id[1]), plat::FT_OK);
        const auto calls = Calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().function, static_cast<uint32_t>(FAKE_FT_RELOAD));
        EXPECT_EQ(calls.back().args[0], id[0]);
        EXPECT_EQ(calls.back().args[1], id[1]);
        // Reload takes two arguments, so the third slot of its log entry stays zero.
        EXPECT_EQ(calls.back().args[2], 0u);
    }
    // A scripted Reload failure comes back through the wrapper unchanged.
    api_.FailNext(FAKE_FT_RELOAD, plat::FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(ftdi_.Reload(0x0124, 0x1603), plat::FT_DEVICE_NOT_FOUND);
}

TEST_F(FakeFtdi, BytesGoBothWays) {
    ASSERT_EQ(Open(), plat::FT_OK);
    ASSERT_EQ(ftdi_.SetTimeouts(handle_, kLong, kLong), plat::FT_OK);
    // Zero, 0xFF and 0x80 check that binary bytes pass through untouched in both directions.
    const unsigned char in[] = {0x02, 0x00, 0xFF, 0x80, 0x03};
    ASSERT_EQ(api_.PeerWrite(kSerial, in, sizeof in), 0);
    // tx and events start at 99, so a GetStatus that did not write them would show.
    uint32_t rx = 0, tx = 99, events = 99;
    EXPECT_EQ(ftdi_.GetQueueStatus(handle_, &rx), plat::FT_OK);
    EXPECT_EQ(rx, sizeof in);
    rx = 0;
    EXPECT_EQ(ftdi_.GetStatus(handle_, &rx, &tx, &events), plat::FT_OK);
    EXPECT_EQ(rx, sizeof in);
    EXPECT_EQ(tx, 0u);
    unsigned char got[sizeof in] = {};
    uint32_t n = 0;
    EXPECT_EQ(ftdi_.Read(handle_, got, sizeof got, &n), plat::FT_OK);
    ASSERT_EQ(n, sizeof in);
    EXPECT_EQ(std::memcmp(got, in, sizeof in), 0);

    const unsigned char out[] = {0x05, 0x31, 0x00, 0xFE};
    EXPECT_EQ(ftdi_.Write(handle_, out, sizeof out, &n), plat::FT_OK);
    EXPECT_EQ(n, sizeof out);
    unsigned char peer[sizeof out] = {};
    // PeerRead waits up to kLong for the device side to receive the written bytes, and returns how
    // many it got.
    ASSERT_EQ(api_.PeerRead(kSerial, peer, sizeof peer, kLong), static_cast<int>(sizeof out));
    EXPECT_EQ(std::memcmp(peer, out, sizeof out), 0);
}

// Only 2 of the 10 bytes asked for ever arrive. The read therefore waits out its 100 ms timeout
// and returns FT_OK with n = 2. The lower bound of 90 allows for clock granularity, and the 2000
// upper bound catches a read that hangs.
TEST_F(FakeFtdi, ReadReturnsWhatCameWhenItsTimeOutRunsOut) {
    ASSERT_EQ(Open(), plat::FT_OK);
    ASSERT_EQ(ftdi_.SetTimeouts(handle_, 100, 100), plat::FT_OK);
    ASSERT_EQ(api_.PeerWrite(kSerial, "ab", 2), 0);
    plat::Clock& clock = plat::SystemClock();
    char buf[10] = {};
    uint32_t n = 0;
    const uint64_t start = clock.MonotonicMs();
    EXPECT_EQ(ftdi_.Read(handle_, buf, sizeof buf, &n), plat::FT_OK);
    const uint64_t elapsed = clock.MonotonicMs() - start;
    EXPECT_EQ(std::string(buf, n), "ab");
    EXPECT_GE(elapsed, 90u);
    EXPECT_LT(elapsed, 2000u);
}

// A scripted slave: answers each write, reversed, a little later.
TEST_F(FakeFtdi, ResponderAnswersAfterADelay) {
    ASSERT_EQ(Open(), plat::FT_OK);
    ASSERT_EQ(ftdi_.SetTimeouts(handle_, kLong, kLong), plat::FT_OK);
    // The fake calls this on each write to the device, with ctx set to &api_. It queues the
    // reversed bytes to arrive 200 ms later, so "ping" is answered with "gnip".
    auto reverse = [](void* ctx, const char* serial, const uint8_t* data, uint32_t size) {
        std::string answer(reinterpret_cast<const char*>(data), size);
        answer.assign(answer.rbegin(), answer.rend());
        static_cast<FakeFtdiApi*>(ctx)->PeerWriteAfter(serial, answer.data(),
                                                       static_cast<uint32_t>(answer.size()), 200);
    };
    ASSERT_EQ(api_.SetResponder(kSerial, reverse, &api_), 0);
    plat::Clock& clock = plat::SystemClock();
    const uint64_t start = clock.MonotonicMs();
    uint32_t n = 0;
    ASSERT_EQ(ftdi_.Write(handle_, "ping", 4, &n), plat::FT_OK);
    uint32_t rx = 99;
    EXPECT_EQ(ftdi_.GetQueueStatus(handle_, &rx), plat::FT_OK);
    // Checked straight after the write, before the 200 ms delay has passed.
    EXPECT_EQ(rx, 0u);  // not yet
    char buf[4] = {};
    EXPECT_EQ(ftdi_.Read(handle_, buf, sizeof buf, &n), plat::FT_OK);
    EXPECT_EQ(std::string(buf, n), "gnip");
    // Read blocks for up to kLong until all four bytes are in, so the elapsed time covers the
    // responder's delay. 190 leaves room for clock granularity.
    EXPECT_GE(clock.MonotonicMs() - start, 190u);
}

}  // namespace
