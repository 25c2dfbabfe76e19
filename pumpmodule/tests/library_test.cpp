// The built library through its exports: a host's window, the modules behind the master.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "Vormic.h"
#if defined(_WIN32)
#include <windows.h>

#include "fake_ftd2xx.h"
#endif
#include "library_fixture.h"
#include "testsupport/scripted_module.h"

namespace {

constexpr const char* kIni = "C:\\ProgramData\\Tarvo\\tarvo_dll.ini";

class VormicLibraryTest : public VormicLibraryFixture {
  protected:
    bool WaitPolls(size_t n, int timeout_ms = 10000) {
        return host->PumpUntil([&] { return modules.Polled().size() >= n; }, timeout_ms);
    }
    bool Ended() { return Count(MM_EVENTO_THREAD_FINALIZADA, 1011, 0) > 0; }

    void PollsInTurn(const char* ini, int32_t modulos, const std::vector<int>& polls, long crc);
};

// The modules are polled in turn from the file's first module, each poll 28 bytes with the
// time of day and the table CRC.
void VormicLibraryTest::PollsInTurn(const char* ini, int32_t modulos, const std::vector<int>& polls,
                                    long crc) {
    Plug();
    if (ini) {
        ASSERT_TRUE(host->WriteFile(kIni, ini));
    }
    ASSERT_EQ(OpenDevice_(modulos), 1);
    ASSERT_TRUE(WaitPolls(polls.size(), 15000));
    const auto polled = modules.Polled();
    EXPECT_EQ(std::vector<int>(polled.begin(), polled.begin() + polls.size()), polls);
    for (const auto& f : modules.Received()) {
        if (f.code == 1) {
            EXPECT_EQ(f.bytes.size(), 28u);
        }
    }
    const auto poll = modules.LastPoll();
    EXPECT_EQ(poll.crc, crc);
    // The poll's date and time within 2 s of the clock's, as instants.
    const std::time_t now = std::time(nullptr);
    const std::string at = testsupport::LibraryHost::StampOf(poll.time);
    EXPECT_LE(testsupport::LibraryHost::LocalStamp(now - 2), at) << poll.time;
    EXPECT_GE(testsupport::LibraryHost::LocalStamp(now + 2), at) << poll.time;
}

TEST_F(VormicLibraryTest, PollsInTurnWithoutAFile) {
    PollsInTurn(nullptr, 2, {1, 2, 1}, 0xFFFF);
}

TEST_F(VormicLibraryTest, PollsInTurnFromTheFilesFirstModuleWithItsCrc) {
    PollsInTurn("[Config_Ini]\r\nCRC=0x1A2B\r\nMaxJex=3\r\n", 3, {3, 1, 2, 3}, 0x1A2B);
}

TEST_F(VormicLibraryTest, OpenTwiceAndWithoutAConverter) {
    EXPECT_EQ(OpenDevice_(1), -15);  // nothing plugged
    Plug();
    EXPECT_EQ(OpenDevice_(1), 1);
    EXPECT_EQ(OpenDevice_(2), -13);
    ASSERT_TRUE(WaitPolls(2));
    const std::string log = host->DayLog();
    EXPECT_EQ(LogCount(" ------- INICIO LOG VORMIC.DLL -----------\r\n"), 2u);
    EXPECT_EQ(LogCount(" ERRO_MASTER_JA_ESTA_ABERTO\r\n"), 1u);
    EXPECT_EQ(LogCount(" VERS\xC3O MASTER VORMIC       1812 R1\r\n"), 2u);
}

// Closing posts the end of the polling thread and writes the end line, once.
TEST_F(VormicLibraryTest, CloseDevicePostsTheThreadsEnd) {
    Plug();
    ASSERT_EQ(OpenDevice_(1), 1);
    ASSERT_TRUE(WaitPolls(1));
    EXPECT_EQ(CloseDevice_(), 1);
    EXPECT_EQ(CloseDevice_(), 1);
    EXPECT_TRUE(host->PumpUntil([&] { return Ended(); }, 3000));
    EXPECT_EQ(LogCount(" ------- FIM LOG VORMIC.DLL --------------\r\n"), 1u);
    EXPECT_EQ(LogCount(" ThreadMain      - THREAD_FINALIZADA\r\n"), 1u);
    size_t ends = 0;
    for (const auto& m : host->Messages()) ends += m.msg == MM_EVENTO_THREAD_FINALIZADA;
    EXPECT_EQ(ends, 1u);
}

// A setting of the master that fails closes it again: the next open starts afresh and
// succeeds. Our ftd2xx.dll fails the call it is asked to; a pseudo-terminal takes every
// setting the driver makes.
#if defined(_WIN32)
TEST_F(VormicLibraryTest, AFailedSettingThenASuccessfulRetry) {
    const HMODULE fake = GetModuleHandleA("ftd2xx.dll");
    ASSERT_NE(fake, nullptr);
    const auto fail_next = reinterpret_cast<decltype(&FakeFtdiFailNext)>(
        reinterpret_cast<void (*)()>(GetProcAddress(fake, "FakeFtdiFailNext")));
    ASSERT_NE(fail_next, nullptr);
    Plug();
    const struct {
        uint32_t function;
        int32_t code;
        const char* line;
    } cases[] = {
        {FAKE_FT_SET_BAUD_RATE, -16, " ERRO FT_SET_BAUD_RATE FT_IO_ERROR = 4\r\n"},
        {FAKE_FT_PURGE, -22, " ERRO FT_PURGE_BUFFER_RX_TX FT_IO_ERROR = 4\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        fail_next(c.function, 4);
        EXPECT_EQ(OpenDevice_(1), c.code);
        EXPECT_EQ(LogCount(c.line), 1u);
        ASSERT_EQ(OpenDevice_(1), 1);
        const size_t polls = modules.Polled().size();
        ASSERT_TRUE(WaitPolls(polls + 1));
        ASSERT_EQ(CloseDevice_(), 1);
    }
}
#endif

}  // namespace
