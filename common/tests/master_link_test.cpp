/*
 * Tests MasterLink against a fake FTDI driver, a fake drive and a virtual clock, checking return
 * codes, the handle kept for each master slot and the exact log lines each path writes. The
 * fixture builds the fake platform first and then the DayLog and MasterLink that use its parts, so
 * fp must stay declared before log and link. Each test injects failures with Fail, sometimes for a
 * given number of calls, or queues and delays received bytes for a serial. It then compares
 * Lines() or its tail. Masters are numbered 1 to 4 and match kSerials by index.
 */
#include "common/master_link.h"

#include <gtest/gtest.h>

#include "testsupport/fakes.h"

namespace {

using Call = testsupport::FakeFtd2xx::Call;
// Index 0 is left empty so that master m takes kSerials[m] directly; only entries 1 to 4 are
// registered as devices on the fake driver.
const char* const kSerials[5] = {"", "10000001", "20000001", "30000001", "40000001"};

class MasterLinkTest : public ::testing::Test {
  protected:
    MasterLinkTest() {
        fp.UseVirtualTime();
        // Puts an empty file into the log folder on the fake drive before the DayLog writes
        // anything.
        fp.drive.Write("C:\\qevlogx\\keep", "");
        for (int m = 1; m <= 4; ++m) fp.ftdi.AddDevice(kSerials[m]);
    }
    // The log's lines, without their time stamps.
    std::vector<std::string> Lines() { return fp.drive.LogLines("QevMaster", fp.clock.Now()); }

    testsupport::FakePlatform fp;
    qev::DayLog log{"QevMaster", *fp.files, fp.clock};
    std::atomic<bool> stop{false};
    // The link is given the whole kSerials array, and the tests below show slot m talking to
    // serial kSerials[m], for example master 1 reading from "10000001".
    qev::MasterLink link{log, fp.ftdi, fp.sync, kSerials};
};

TEST_F(MasterLinkTest, OpenSetsUpTheMaster) {
    // A good open returns 1 and logs only these three setup lines; the other settings write
    // nothing unless they fail.
    EXPECT_EQ(link.AbreMaster(1), 1);
    EXPECT_NE(link.HMASTER(1), plat::kFtInvalidHandle);
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"FT_SET_USB_PARAMETERS INTRANSFERSIZE PARA 64 BYTES ",
                                        "FT_SET_LATENCY_TIMER 10 MS", "FT_PURGE_BUFFER_TX_RX"}));
}

TEST_F(MasterLinkTest, MasterOutOfRangeTouchesNoDevice) {
    // Both 0 and 5 are outside 1 to 4, so each gets -7 and one range line, and no open call
    // reaches the driver.
    EXPECT_EQ(link.AbreMaster(5), -7);
    EXPECT_EQ(link.AbreMaster(0), -7);
    EXPECT_EQ(fp.ftdi.Count(Call::kOpenEx), 0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"ERRO QEVMASTER FORA DO RANGE 1 A 4",
                                                 "ERRO QEVMASTER FORA DO RANGE 1 A 4"}));
}

TEST_F(MasterLinkTest, FailedOpenCyclesThePortAndLeavesTheSlotClosed) {
    fp.ftdi.Fail(Call::kOpenEx, plat::FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(link.AbreMaster(2), -1);
    EXPECT_EQ(link.HMASTER(2), plat::kFtInvalidHandle);
    // After the failed open the port cycle is still tried, on the invalid handle, which the fake
    // rejects with FT_INVALID_HANDLE, logged as 1.
    EXPECT_EQ(fp.ftdi.last_cycle_handle, plat::kFtInvalidHandle);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "ERRO FT_OPEN_BY_SERIAL_NUMBER QEVASTER 2 FT_DEVICE_NOT_FOUND = 2",
                           "ERRO FT_CYCLE_PORT FT_INVALID_HANDLE = 1"}));
}

TEST_F(MasterLinkTest, EachFailingSettingGivesItsCodeAndKeepsTheMasterOpen) {
    struct Case {
        Call call;
        int32_t code;
        const char* line;
    };
    const Case cases[] = {
        {Call::kSetBaudRate, -2, "ERRO FT_SET_BAUD_RATE FT_IO_ERROR = 4"},
        {Call::kSetDataCharacteristics, -3, "ERRO FT_SETDATACHARACTERISTICS FT_IO_ERROR = 4"},
        {Call::kSetFlowControl, -4, "ERRO FT_SET_FLOW_CONTROL FT_IO_ERROR = 4"},
        {Call::kSetTimeouts, -5, "ERRO FT_SET_TIMEOUTS FT_IO_ERROR = 4"},
        {Call::kSetUSBParameters, -6, "ERRO FT_SET_USB_PARAMETERS  FT_IO_ERROR = 4"},
        {Call::kSetLatencyTimer, -7, "ERRO FT_SET_LATENCY_TIMER FT_IO_ERROR = 4"},
        {Call::kPurge, -8, "ERRO FT_PURGE_BUFFER_TX_RX FT_IO_ERROR = 4"},
    };
    int m = 0;
    for (const auto& c : cases) {
        // m runs 1, 2, 3, 4, 1, 2, 3, so the seven cases reuse the four masters; closing each one
        // at the end of the pass lets its slot be opened again later.
        m = m % 4 + 1;
        fp.ftdi.Fail(c.call, plat::FT_IO_ERROR);
        // Each failing setting gives its own code, -2 to -8, in the order the settings are
        // applied, yet the handle stays valid, which is why the pass closes it.
        EXPECT_EQ(link.AbreMaster(m), c.code) << c.line;
        EXPECT_NE(link.HMASTER(m), plat::kFtInvalidHandle) << c.line;
        // Only the last line is compared, because the setup lines that came before it differ from
        // case to case.
        EXPECT_EQ(Lines().back(), c.line);
        qev::MasterLink::Fechamento f;
        EXPECT_TRUE(link.FechaPeloHost(m, f));
    }
}

TEST_F(MasterLinkTest, ReadTriesTwentyTimes) {
    ASSERT_EQ(link.AbreMaster(1), 1);
    const size_t before = Lines().size();
    uint8_t b = 0;

    fp.ftdi.QueueRx("10000001", "A");
    EXPECT_TRUE(link.ReadQevMasterCarac(1, b, stop));
    EXPECT_EQ(b, 'A');
    // A byte read on the first try writes no line at all.
    EXPECT_EQ(Lines().size(), before);

    fp.ftdi.DelayReads("10000001", 19);
    fp.ftdi.QueueRx("10000001", "B");
    EXPECT_TRUE(link.ReadQevMasterCarac(1, b, stop));
    EXPECT_EQ(b, 'B');
    // Nineteen empty reads and then the byte: the success line reports the try count as 19.
    EXPECT_EQ(Lines().back(), "READ_QEV_MASTER_CARAC OK EM 19 QEVMASTER 1");

    // One failing read and 19 empty ones use up all 20 tries, so the error line comes first and
    // then the give-up line with zero bytes read.
    fp.ftdi.Fail(Call::kRead, plat::FT_IO_ERROR, 1);
    fp.ftdi.DelayReads("10000001", 19);
    EXPECT_FALSE(link.ReadQevMasterCarac(1, b, stop));
    const auto lines = Lines();
    EXPECT_EQ(lines[lines.size() - 2], "ERRO READ_QEV_MASTER_CARAC QEVMASTER 1 FT_IO_ERROR = 4");
    EXPECT_EQ(lines.back(),
              "MAX TENTATIVA READ_QEV_MASTER_CARAC. QEVMASTER 1 BYTESLIDOS 0 TENT 20");
}

TEST_F(MasterLinkTest, GuardGivesUpOnStopThenOnReset) {
    ASSERT_EQ(link.AbreMaster(3), 1);
    uint8_t b;
    const uint8_t frame[] = {2, '0', '1', 3};
    // With the reset mark set and stop still false, all four calls stop at their guard and log the
    // reset text.
    link.MarcaReset(3);
    EXPECT_FALSE(link.ReadQevMasterCarac(3, b, stop));
    EXPECT_FALSE(link.WriteQevMasterCarac(3, 6, stop));
    EXPECT_FALSE(link.WriteQevMasterBuf(3, frame, 4, stop));
    link.LimpaBufferQevMaster(3, stop);
    // The reset mark is still set here, yet each call logs the stop text, so the stop request is
    // the one reported when both hold.
    stop = true;
    EXPECT_FALSE(link.ReadQevMasterCarac(3, b, stop));
    EXPECT_FALSE(link.WriteQevMasterCarac(3, 6, stop));
    EXPECT_FALSE(link.WriteQevMasterBuf(3, frame, 4, stop));
    link.LimpaBufferQevMaster(3, stop);
    // Neither guard let a read or write reach the driver; LimpaBufferQevMaster returns nothing, so
    // only this count and the log show it stopped.
    EXPECT_EQ(fp.ftdi.Count(Call::kRead) + fp.ftdi.Count(Call::kWrite), 0);
    const auto lines = Lines();
    const std::vector<std::string> tail(lines.end() - 8, lines.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"ReadQevMasterCarac - QEV_MASTER 3 - RESET_EM_CURSO",
                                        "WriteQevMasterCarac - QEV_MASTER 3 - RESET_EM_CURSO",
                                        "WriteQevMasterBuf - QEV_MASTER 3 - RESET_EM_CURSO",
                                        "LimpaBufferQevMaster - QEV_MASTER 3 - RESET_EM_CURSO",
                                        "ReadQevMasterCarac - SOLICITADO_TERMINAR_THREAD",
                                        "WriteQevMasterCarac - SOLICITADO_TERMINAR_THREAD",
                                        "WriteQevMasterBuf - SOLICITADO_TERMINAR_THREAD",
                                        "LimpaBufferQevMaster - SOLICITADO_TERMINAR_THREAD"}));
}

TEST_F(MasterLinkTest, WritesRetryAndReportTheTransmitQueue) {
    ASSERT_EQ(link.AbreMaster(1), 1);
    const uint8_t frame[] = {2, '0', '1', 3, '0', '2'};
    // Two failing writes followed by a good one: the buffer write succeeds on its third try, and
    // the frame is still written once, whole.
    fp.ftdi.Fail(Call::kWrite, plat::FT_IO_ERROR, 2);
    fp.ftdi.tx_queue = 4;
    EXPECT_TRUE(link.WriteQevMasterBuf(1, frame, sizeof frame, stop));
    // The literal is split after "\x02" so that the escape does not take the following '0' and '1'
    // as more hex digits.
    EXPECT_EQ(fp.ftdi.Written("10000001"), std::string("\x02"
                                                       "01\x03"
                                                       "02"));
    auto lines = Lines();
    EXPECT_EQ(
        std::vector<std::string>(lines.end() - 3, lines.end()),
        (std::vector<std::string>{"ERRO WRITE_QEVMASTER_BUF QEVMASTER 1 FT_IO_ERROR = 4 TENT 0",
                                  "ERRO WRITE_QEVMASTER_BUF QEVMASTER 1 FT_IO_ERROR = 4 TENT 1",
                                  "WRITEQEVMASTERBUF. QEVMASTER 1 AMOUNT_IN_TX_QUEUE 4"}));

    // Three failures in a row use up the buffer write's tries, and it returns false.
    fp.ftdi.Fail(Call::kWrite, plat::FT_IO_ERROR, 3);
    EXPECT_FALSE(link.WriteQevMasterBuf(1, frame, sizeof frame, stop));
    EXPECT_EQ(Lines().back(), "ERRO WRITE_QEVMASTER_BUF QEVMASTER 1 MAX TENTATIVAS 3");

    fp.ftdi.tx_queue = 0;
    fp.ftdi.Fail(Call::kWrite, plat::FT_IO_ERROR, 1);
    // A one-byte write also retries: its first try fails, it returns true, and the failure is
    // logged with TENT 0.
    EXPECT_TRUE(link.WriteQevMasterCarac(1, 0x06, stop));
    EXPECT_EQ(Lines().back(), "ERRO WRITE_QEVMASTER_CARAC FT_IO_ERROR = 4 QEVMASTER 1 TENT 0");

    // Two GetStatus failures: the first is met inside WriteQevMasterCarac and the second by
    // LogStatusBuf. In that error line the prefix runs straight into the master number.
    fp.ftdi.Fail(Call::kGetStatus, plat::FT_IO_ERROR, 2);
    EXPECT_TRUE(link.WriteQevMasterCarac(1, 0x15, stop));
    link.LogStatusBuf(" ENVIA CMD", 1);
    lines = Lines();
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{
                  "WRITEQEVMASTERCARAC. QEVMASTER 1 ERRO FT_GET_STATUS FT_IO_ERROR = 4",
                  "STATUS_BUF:  ENVIA CMD1ERRO FT_GET_STATUS FT_IO_ERROR = 4"}));
    // With the status call working again, LogStatusBuf reports the transmit queue count set on the
    // fake.
    fp.ftdi.tx_queue = 2;
    link.LogStatusBuf(" ENVIA ACK", 1);
    EXPECT_EQ(Lines().back(), "STATUS_BUF:  ENVIA ACK QEVMASTER 1 AMOUNT_IN_TX_QUEUE 2");
}

// The count of drain reads is shared by all masters. Nine reads on master 1 log nothing, and the
// tenth, on master 2, logs its byte count and bytes.
TEST_F(MasterLinkTest, EveryTenthDrainReadIsLoggedWhicheverMasterItReads) {
    ASSERT_EQ(link.AbreMaster(1), 1);
    ASSERT_EQ(link.AbreMaster(2), 1);
    const size_t before = Lines().size();
    // Nine reads on master 1, the tenth on master 2.
    for (int i = 0; i < 9; ++i) {
        fp.ftdi.QueueRx("10000001", "x");
        link.LimpaBufferQevMaster(1, stop);
    }
    EXPECT_EQ(Lines().size(), before);
    fp.ftdi.QueueRx("20000001",
                    "\x02"
                    "0100");
    // STX plus four characters makes the five bytes in the logged count.
    link.LimpaBufferQevMaster(2, stop);
    EXPECT_EQ(Lines().back(),
              "LIMPOU BUF QEVMASTER 2 NUM BYTES:5 BUF:\x02"
              "0100");
    EXPECT_EQ(Lines().size(), before + 1);

    fp.ftdi.QueueRx("10000001", "y");
    // A read error while draining is logged at once with the master's number, whatever the counter
    // stands at.
    fp.ftdi.Fail(Call::kRead, plat::FT_IO_ERROR);
    link.LimpaBufferQevMaster(1, stop);
    EXPECT_EQ(Lines().back(), "ERRO FT_READ (LIMPA_BUFFER) QEVMASTER 1 FT_IO_ERROR = 4");
    // A failing queue-status query is logged in the same way.
    fp.ftdi.Fail(Call::kGetQueueStatus, plat::FT_IO_ERROR);
    link.LimpaBufferQevMaster(1, stop);
    EXPECT_EQ(Lines().back(), "ERRO FT_GET_QUEUE_STATUS(LIMPA_BUFFER) QEVMASTER 1 FT_IO_ERROR = 4");
}

}  // namespace
