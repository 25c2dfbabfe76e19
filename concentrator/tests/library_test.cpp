// The built library through its exports, with a real window and scripted slaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "library_harness.h"

namespace {

using libtest::Host;
using testsupport::ScriptedSlave;

// A new host per test; it loads the library, binds its exports and sets up the window.
class LibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host = Host::Create();
        ASSERT_NE(host, nullptr);
    }
    // Stops the driver's threads even when a test fails partway, as long as a host was created.
    void TearDown() override {
        if (host) host->CloseDevice();
    }
    // Gives the library the host's window, then starts the given number of slaves; the tests call
    // this after OpenDevice.
    void Start(int slaves) {
        ASSERT_EQ(host->WindowHandle(host->Window()), 1);
        ASSERT_EQ(host->SetNumSlaves(slaves), 1);
    }
    // True once the window has received the thread-ended message with wparam 1011 and lparam 0.
    bool Ended() {
        for (const auto& m : host->Messages()) {
            if (m.msg == MM_EVENTO_THREAD_FINALIZADA && m.wparam == 1011 && m.lparam == 0)
                return true;
        }
        return false;
    }
    // The search resumes one byte past each match, so matches that overlap all count; for example
    // "aa" occurs twice in "aaa".
    size_t LogCount(const std::string& text) {
        const std::string log = host->DayLog();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    // The slaves outlive the host, whose threads play them until it is gone.
    ScriptedSlave& Slave(int n) {
        // Each slave is heap-allocated so that the reference handed out stays valid as the vector
        // grows.
        slaves_.push_back(std::make_unique<ScriptedSlave>(n));
        return *slaves_.back();
    }
    // Pumps the window until the slave has received `count` items.
    bool WaitReceived(ScriptedSlave& s, size_t count, int timeout_ms) {
        // Received is read again on every check, so items the slave gets while the window is being
        // pumped are counted.
        return host->PumpUntil([&] { return s.Received().size() >= count; }, timeout_ms);
    }

    std::vector<std::unique_ptr<ScriptedSlave>> slaves_;
    std::unique_ptr<Host> host;
};

TEST_F(LibraryTest, OpenRunAndCloseThroughTheExports) {
    for (auto* v : host->Versions) EXPECT_EQ(v(), 1405);
    ScriptedSlave& slave1 = Slave(1);
    host->Plug(1, slave1);
    EXPECT_EQ(host->OpenDevice(1), 1);
    // A second open of the same master is refused with -12 and the "already open" line in the log.
    EXPECT_EQ(host->OpenDevice(1), -12);
    EXPECT_EQ(host->OpenDevice(2), -1);  // no such converter
    Start(1);
    // Two items reach the slave once its threads are running, before PostRecebido is called.
    ASSERT_TRUE(WaitReceived(slave1, 2, 5000));
    EXPECT_EQ(host->PostRecebido(), 1);
    EXPECT_EQ(host->CloseDevice(), 1);
    EXPECT_TRUE(host->PumpUntil([&] { return Ended(); }, 3000));

    const std::string log = host->DayLog();
    for (const char* line :
         {" ------- INICIO LOG QEVMASTER.DLL -----------\r\n", " OPEN QEVMASTER 1\r\n",
          " ERRO QEVMASTER J\xC1 EST\xC1 ABERTO\r\n", " ThreadMain - THREAD INICIADA\r\n",
          " ThreadMain - THREAD FINALIZADA\r\n", " CloseDevice - FECHANDO QEVMASTER 1\r\n",
          " ------- FIM LOG QEVMASTER.DLL --------------\r\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    for (auto* v : host->Versions) EXPECT_EQ(v(), 1405);
}

TEST_F(LibraryTest, SlavesArePolledInTurnWithThePcsTime) {
    ScriptedSlave& slave1 = Slave(1);
    ScriptedSlave& slave2 = Slave(2);
    host->Plug(1, slave1);
    host->Plug(2, slave2);
    ASSERT_EQ(host->OpenDevice(1), 1);
    ASSERT_EQ(host->OpenDevice(2), 1);
    const std::time_t before = std::time(nullptr);
    Start(2);
    // Both slaves are on the line when slave 2 has four items, so the loop below checks the first
    // two poll-and-ACK pairs of each slave.
    ASSERT_TRUE(WaitReceived(slave2, 4, 8000));
    const std::time_t after = std::time(nullptr);
    for (ScriptedSlave* s : {&slave1, &slave2}) {
        const auto got = s->Received();
        // poll, ACK, poll, ACK ...
        for (size_t i = 0; i + 1 < got.size() && i < 4; i += 2) {
            const std::string& poll = got[i];
            ASSERT_EQ(poll.size(), 18u);  // the two zero bytes are not part of the frame
            // The frame opens with "\x02" followed by "01", and byte 15 closes it with "\x03".
            EXPECT_EQ(poll.substr(0, 3),
                      "\x02"
                      "01");
            EXPECT_EQ(poll[15], '\x03');
            EXPECT_EQ(got[i + 1], "\x06");
            // The poll's time and date ("hhnnssddmmyy") lie between the instants before and
            // after, to the second.
            const std::string at = testsupport::LibraryHost::StampOf(poll.substr(3, 12));
            // The poll's stamp must fall within the window from one second before the start to one
            // second after the wait ends.
            EXPECT_LE(testsupport::LibraryHost::LocalStamp(before - 1), at) << poll;
            EXPECT_GE(testsupport::LibraryHost::LocalStamp(after + 1), at) << poll;
        }
    }
}

// The configuration file and the date lines of the start-up block are looked for in the
// host's real current directory (on POSIX a folder outside the drive).
TEST_F(LibraryTest, StartUpBlockReadsTheRealCurrentDirectory) {
    namespace fs = std::filesystem;
    // A steady-clock count makes the folder name new for each run.
    const fs::path dir =
        fs::temp_directory_path() /
        ("qevcwd-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    std::ofstream(dir / "Tarvo_dll.ini", std::ios::binary) << "120503";
    std::ofstream(dir / "QEVMASTER.DLL", std::ios::binary) << "x";
    const fs::path before = fs::current_path();
    // The working directory is changed only around OpenDevice and is restored before any assertion
    // can return early.
    fs::current_path(dir);
    const int32_t opened = host->OpenDevice(1);  // no converter: the block is written anyway
    fs::current_path(before);
    std::error_code ec;
    fs::remove_all(dir, ec);

    EXPECT_EQ(opened, -1);
    const std::string log = host->DayLog();
    for (const char* line : {" MAXRESET_MASTER     12\r\n", " DESABILITA_TIMEOUT 5000\r\n",
                             " HABILITA_TIMEOUT   3000\r\n", " QEVMASTER.DLL DATE_TIME "}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    // Neither "missing file" line may appear, since both files exist in the folder that was
    // current during the open.
    EXPECT_EQ(log.find("NAO EXISTE ARQUIVO TARVO_DLL.INI"), std::string::npos);
    EXPECT_EQ(log.find("NAO EXISTE ARQUIVO QEVMASTER.DLL EM " + dir.string()), std::string::npos);
}

// The stories that may reach a master reset (and the reset server's fixed port) are in
// the end-to-end program.

TEST_F(LibraryTest, UnloadingWithThreadsRunningDoesNotCrash) {
    ScriptedSlave& slave1 = Slave(1);
    host->Plug(1, slave1);
    ASSERT_EQ(host->OpenDevice(1), 1);
    Start(1);
    // The library is released as a host would release it while polling is still running.
    host->Unload();
    // The library stays in place while its threads run: polling goes on.
    const size_t seen = slave1.Received().size();
    // Four more items after the unload show that the threads are still polling the slave.
    EXPECT_TRUE(WaitReceived(slave1, seen + 4, 5000));
    EXPECT_EQ(host->CloseDevice(), 1);
    EXPECT_TRUE(host->PumpUntil([&] { return Ended(); }, 3000));
}

#ifndef _WIN32
// Built only off Windows; the child process runs the threads on a real slave, waits for two items,
// then exits and must return 0.
TEST_F(LibraryTest, ProcessEndsCleanlyWithThreadsRunning) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ScriptedSlave slave1(1);
            host->Plug(1, slave1);
            host->OpenDevice(1);
            host->WindowHandle(host->Window());
            host->SetNumSlaves(1);
            slave1.WaitReceived(2, 5000);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace

namespace {

// Index of the first item received after `from` that equals `what`, or -1.
long Find(const std::vector<std::string>& got, size_t from, const std::string& what) {
    // Linear scan from the index from; a from past the end returns -1.
    for (size_t i = from; i < got.size(); ++i) {
        if (got[i] == what) return static_cast<long>(i);
    }
    return -1;
}

bool IsPoll(const std::string& item) {
    // The size check leaves out the single-byte ACK; a poll has "01" right after its first byte.
    return item.size() > 3 && item.compare(1, 2, "01") == 0;
}

TEST_F(LibraryTest, PriceAnswerHoldsPollingUntilPostRecebido) {
    ScriptedSlave& slave1 = Slave(1);
    // The message waited for below has wparam 1011 and lparam 45993, the queued digits without
    // their leading zeros.
    slave1.QueueAnswer(
        "1110"
        "0045993");
    host->Plug(1, slave1);
    ASSERT_EQ(host->OpenDevice(1), 1);
    Start(1);
    const auto price = [&] {
        for (const auto& m : host->Messages()) {
            if (m.msg == MM_EVENTO_BOMBA_ENVIOU_PRECO) return m.wparam == 1011 && m.lparam == 45993;
        }
        return false;
    };
    ASSERT_TRUE(host->PumpUntil(price, 5000));
    ASSERT_TRUE(WaitReceived(slave1, 2, 2000));  // the poll and its ACK
    const size_t acked = slave1.Received().size();
    // The last item is the ACK, and acked marks where the checks for commands sent without polls
    // begin.
    ASSERT_EQ(slave1.Received()[acked - 1], "\x06");

    // Commands still go out; no poll between them while the host has not acknowledged.
    ASSERT_EQ(host->SolicitaTotalizador(1, 1, 1), 1);
    const std::string totalizador =
        "\x02"
        "0411\x03"
        "07";
    ASSERT_TRUE(
        host->PumpUntil([&] { return Find(slave1.Received(), acked, totalizador) >= 0; }, 3000));
    ASSERT_EQ(host->TrocaPreco(1, 1, 1, 5499, 2), 1);
    const std::string troca =
        "\x02"
        "021100549921\x03"
        "03";
    ASSERT_TRUE(host->PumpUntil([&] { return Find(slave1.Received(), acked, troca) >= 0; }, 3000));
    auto got = slave1.Received();
    // Nothing after the ACK may be a poll, because the host has not yet answered the price
    // message.
    for (size_t i = acked; i < got.size(); ++i) EXPECT_FALSE(IsPoll(got[i])) << i;

    // PostRecebido frees the driver, and a poll must then follow within three seconds.
    EXPECT_EQ(host->PostRecebido(), 1);
    const size_t before = got.size();
    EXPECT_TRUE(host->PumpUntil(
        [&] {
            const auto now = slave1.Received();
            for (size_t i = before; i < now.size(); ++i) {
                if (IsPoll(now[i])) return true;
            }
            return false;
        },
        3000));
}

TEST_F(LibraryTest, FuellingRecordArrivesAsItsMessagesAndIsAcknowledged) {
    ScriptedSlave& slave1 = Slave(1);
    host->Plug(1, slave1);
    ASSERT_EQ(host->OpenDevice(1), 1);
    Start(1);
    // The frame waited for below carries the \xA1 given here; it must reach the slave before the
    // record is queued.
    ASSERT_EQ(host->ConfiguraSlave(0xA1, 4), 1);  // message type 1
    ASSERT_TRUE(host->PumpUntil(
        [&] {
            return Find(slave1.Received(), 0,
                        "\x02"
                        "094\xA1"
                        "1\x03"
                        "AE") >= 0;
        },
        3000));
    const size_t before = slave1.Received().size();
    // The expected values below are the record's digit fields, each joined to the digit after it:
    // 00123456 and 2 give 1234562, 004599 and 3 give 45993, 012345 and 3 give 123453.
    slave1.QueueAnswer(
        "3204"
        "012345"
        "3"
        "00123456"
        "2"
        "004599"
        "3"
        "2"
        "\xA1");
    const auto ended = [&] {
        for (const auto& m : host->Messages()) {
            if (m.msg == MM_EVENTO_BOMBA_ABASTECEU) return true;
        }
        return false;
    };
    ASSERT_TRUE(host->PumpUntil(ended, 5000));
    std::vector<libtest::Message> record;
    for (const auto& m : host->Messages()) {
        // Keeps only the messages whose ids fall in the fuelling range, in the order they arrived.
        if (m.msg >= MM_EVENTO_BOMBA_ABASTECEU && m.msg <= MM_EVENTO_BOMBA_ENVIOU_TOTAL_FA)
            record.push_back(m);
    }
    // Exactly four messages: total, price and volume, then the fuelling message last with lparam
    // 0, all with wparam 1032.
    ASSERT_EQ(record.size(), 4u);
    const uint32_t order[] = {MM_EVENTO_BOMBA_ENVIOU_TOTAL_FA, MM_EVENTO_BOMBA_ENVIOU_PRECO_FA,
                              MM_EVENTO_BOMBA_ENVIOU_VOLUME_FA, MM_EVENTO_BOMBA_ABASTECEU};
    const int32_t values[] = {1234562, 45993, 123453, 0};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(record[i].msg, order[i]);
        EXPECT_EQ(record[i].wparam, 1032u);
        EXPECT_EQ(record[i].lparam, values[i]);
    }
    // The record's answer was acknowledged (the ACK may still be crossing the line).
    const auto acked = [&] {
        const auto got = slave1.Received();
        for (size_t i = before; i + 1 < got.size(); ++i) {
            if (IsPoll(got[i]) && got[i + 1] == "\x06") return true;
        }
        return false;
    };
    EXPECT_TRUE(host->PumpUntil(acked, 2000));
    EXPECT_EQ(host->PostRecebido(), 1);
}

TEST_F(LibraryTest, CommandFrameReachesTheSlaveByteForByte) {
    ScriptedSlave& slave2 = Slave(2);
    host->Plug(2, slave2);
    ASSERT_EQ(host->OpenDevice(2), 1);
    Start(2);
    // The frame below must reach slave 2 exactly, within five seconds.
    ASSERT_EQ(host->AutorizacaAbastecimento(2, 16, 1), 1);
    ASSERT_TRUE(host->PumpUntil(
        [&] {
            return Find(slave2.Received(), 0,
                        "\x02"
                        "05G1\x03"
                        "70") >= 0;
        },
        5000));
    // Master 1 was never opened, so the command is refused with -2 and no frame is sent.
    EXPECT_EQ(host->AutorizacaAbastecimento(1, 1, 1), -2);  // master 1 is not open
}

}  // namespace
