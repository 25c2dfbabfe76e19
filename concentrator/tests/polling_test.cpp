// The polling thread against a scripted slave on each fake master.
#include <chrono>
#include <future>

#include "common/qev_frames.h"
#include "driver_fixture.h"

namespace {

using testsupport::AnswerFrame;
using testsupport::RequestFrame;
using LineList = std::vector<std::string>;
using namespace std::string_literals;
using Call = testsupport::FakeFtd2xx::Call;

const char* kSerial[5] = {"", "10000001", "20000001", "30000001", "40000001"};
const std::string kAck = "\x06";
const std::string kNak = "\x15";
const std::string kNada = "1100512300001234";

class PollingTest : public DriverTest {
  protected:
    PollingTest() {
        fp.clock.Set(2025, 2, 3, 14, 5, 9);
        // A slave with nothing to report answers every poll with answer 00.
        fp.ftdi.SetResponder([this](const std::string& serial, const std::string& written) {
            const int s = serial[0] - '0';
            if (written.size() < 3 || written.substr(1, 2) != "01") return std::string();
            if (silent[s]) return std::string();
            return AnswerFrame(digit[s], answer[s]);
        });
    }
    void Start(int slaves, std::initializer_list<int> masters) {
        for (int m : masters) ASSERT_EQ(D().OpenDevice(m), 1);
        D().WindowHandle(kHwnd);
        ASSERT_EQ(D().SetNumSlaves(slaves), 1);
    }
    // Waits until `count` lines equal to `line` are in the log.
    bool WaitLine(const std::string& line, size_t count = 1, int timeout_ms = 5000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < deadline) {
            if (CountOf(line) >= count) return true;
            // The log is a file: look again once each device write has happened.
            fp.ftdi.WaitWrites("x", 1, 20);
        }
        return false;
    }
    // Moves the clock until `done` holds, stopping it at that instant.
    bool StepUntil(const std::function<bool()>& done) { return fp.time.RunUntil(done); }
    bool StepUntilWrites(const std::string& serial, size_t count) {
        return StepUntil([&] { return WritesTo(serial).size() >= count; });
    }
    std::vector<std::string> WritesTo(const std::string& serial) {
        std::vector<std::string> out;
        for (const auto& [s, bytes] : fp.ftdi.WriteLog()) {
            if (s == serial) out.push_back(bytes);
        }
        return out;
    }

    // Slave 1 declared failed after ten resets without an answer, on the older reset mode;
    // then the polling thread starts and the slave answers again.
    void DeclaredFailedThenAnswering() {
        fp.system.version = {5, 1, 2600, 2, ""};
        ASSERT_EQ(D().OpenDevice(1), 1);
        qev::ResetThreadCtx reset;
        reset.execucao = D().NumeroExecucao();
        for (int i = 0; i < 10; ++i) D().ResetaMaster(1, reset);
        qev::MainThreadCtx polling;
        polling.execucao = reset.execucao;
        for (int i = 0; i < 3; ++i) D().TrataErroComQevSlave(1, polling);
        ASSERT_TRUE(fp.window.WaitFor(MM_EVENTO_FALHA_COM_SLAVE, 0));
        Start(1, {});
    }

    bool silent[5] = {};
    char digit[5] = {'0', '1', '2', '3', '4'};
    // What each slave answers a poll with: nothing to report (answer 00 with its mode,
    // version and serial number).
    std::string answer[5] = {"", kNada, kNada, kNada, kNada};
};

TEST_F(PollingTest, SlavesArePolledInTurnWithTheClocksTime) {
    Start(2, {1, 2});
    ASSERT_TRUE(fp.ftdi.WaitWrites(kSerial[2], 4, 5000));
    const std::string poll = RequestFrame("01140509030225");
    const auto log = fp.ftdi.WriteLog();
    // Once the count is raised: poll 1, ACK 1, poll 2, ACK 2, poll 1 ... (before the raise,
    // the thread's own count of one slave may poll slave 1 twice).
    size_t i = 0;
    while (i < log.size() && log[i].first != kSerial[2]) ++i;
    ASSERT_GE(i, 2u);
    ASSERT_GE(log.size(), i + 4);
    const std::vector<std::pair<std::string, std::string>> turn(log.begin() + i - 2,
                                                                log.begin() + i + 4);
    EXPECT_EQ(turn, (std::vector<std::pair<std::string, std::string>>{{kSerial[1], poll},
                                                                      {kSerial[1], kAck},
                                                                      {kSerial[2], poll},
                                                                      {kSerial[2], kAck},
                                                                      {kSerial[1], poll},
                                                                      {kSerial[1], kAck}}));
    EXPECT_EQ(poll.size(), 20u);
}

TEST_F(PollingTest, ClosedMasterIsSkippedWithoutACommandWait) {
    Start(2, {2});
    ASSERT_TRUE(fp.ftdi.WaitWrites(kSerial[2], 6, 5000));
    EXPECT_TRUE(WritesTo(kSerial[1]).empty());
}

TEST_F(PollingTest, WithNoOpenMasterTheLoopWaitsInsteadOfSpinning) {
    Start(1, {});
    // Each pass of the loop reads the clock once (the log-removal check) and, when it does
    // not spin, waits once for a command: one pass per command wait of the clock.
    ASSERT_TRUE(fp.time.Settle());
    const int clock_before = fp.clock.now_calls();
    const int waits_before = fp.sync.waits->load();
    ASSERT_TRUE(fp.time.RunFor(3 * qev::DEL_POL_QEVSLAVE));
    const int passes = fp.clock.now_calls() - clock_before;
    ASSERT_GE(passes, 3);
    EXPECT_GE(fp.sync.waits->load() - waits_before, passes - 1);
    EXPECT_EQ(passes, 3);
}

TEST_F(PollingTest, SilentSlaveFailsThreeTimesThenAsksForAReset) {
    fp.ftdi.read_timeout_ms = 2;  // a silent exchange costs 20 short reads
    silent[1] = true;
    Start(1, {1});
    ASSERT_TRUE(WaitLine("QevMasterReset - SETOU_EVENTO_RESET"));
    const LineList lines = Lines();
    std::vector<std::string> failures;
    for (const auto& l : lines) {
        if (l.rfind("TIMEOUT QEVSLAVE", 0) == 0 || l.rfind("ERRO MAX FALHA", 0) == 0 ||
            l.rfind("QevMasterReset", 0) == 0) {
            failures.push_back(l);
        }
    }
    ASSERT_GE(failures.size(), 6u);
    EXPECT_EQ(LineList(failures.begin(), failures.begin() + 6),
              (LineList{"TIMEOUT QEVSLAVE 1 ESTADO 0 PROCURA STX 0",
                        "TIMEOUT QEVSLAVE 1 ESTADO 0 PROCURA STX 0",
                        "TIMEOUT QEVSLAVE 1 ESTADO 0 PROCURA STX 0",
                        "ERRO MAX FALHA COMUNICACAO COM QEVSLAVE 1",
                        "QevMasterReset - INICIO RESET QEVMASTER 1",
                        "QevMasterReset - SETOU_EVENTO_RESET"}));
    EXPECT_TRUE(Logged("MAX TENTATIVA READ_QEV_MASTER_CARAC. QEVMASTER 1 BYTESLIDOS 0 TENT 20"));
    // Two failures in a row refuse commands for the slave.
    const auto frame = RequestFrame("0511");
    EXPECT_EQ(D().EnviaComandoThread(1, reinterpret_cast<const uint8_t*>(frame.data()), 5), -4);
}

// A slave silent for good: two failures, then a reset at every failure; the tenth reset
// without an answer tells the host once, and nothing is polled until the host acknowledges.
// Answering again, the slave is asked for all its pumps after three answered polls, once.
TEST_F(PollingTest, SilentSlaveEscalatesToTheFailureEventThenIsAskedForAllPumps) {
    for (int i = 0; i < 40; ++i) fp.udp.QueueReply({"OK"});
    silent[1] = true;
    Start(1, {1});
    testsupport::CaptureWindow::Message m{};
    ASSERT_TRUE(fp.window.WaitFor(MM_EVENTO_FALHA_COM_SLAVE, 10000, &m));
    EXPECT_EQ(m.wparam, 1011u);
    EXPECT_EQ(m.lparam, 0);
    const size_t held = WritesTo(kSerial[1]).size();
    ASSERT_TRUE(fp.time.RunFor(60000));
    EXPECT_EQ(WritesTo(kSerial[1]).size(), held);

    // The event's second failure line follows the first with only reset lines between.
    const std::string falha = "ERRO MAX FALHA COMUNICACAO COM QEVSLAVE 1";
    const LineList lines = Lines();
    size_t evento = 0, anterior = lines.size();
    for (size_t i = 0; i < lines.size() && evento == 0; ++i) {
        if (lines[i] != falha) continue;
        if (anterior < i &&
            std::all_of(lines.begin() + static_cast<long>(anterior) + 1,
                        lines.begin() + static_cast<long>(i), [](const std::string& l) {
                            for (const char* p : {"QevMasterReset - ", "*** ResetQevMaster",
                                                  "ThreadResetControl - ", "EnviaDadosSocket - "}) {
                                if (l.rfind(p, 0) == 0) return true;
                            }
                            return false;
                        })) {
            evento = i;
        }
        anterior = i;
    }
    ASSERT_GT(evento, 0u);
    const auto upto = lines.begin() + static_cast<long>(evento);
    EXPECT_EQ(std::count(lines.begin(), upto,
                         "ThreadResetControl - FIM RESET QEVMASTER 1- MODO_WIN_SEVEN"),
              10);
    const auto first = std::find(lines.begin(), upto, "QevMasterReset - INICIO RESET QEVMASTER 1");
    EXPECT_EQ(std::count(lines.begin(), first, "TIMEOUT QEVSLAVE 1 ESTADO 0 PROCURA STX 0"), 3);
    // Each reset asked the reset server to disable, then enable, the master's device.
    const auto datagrams = fp.udp.Sent();
    ASSERT_GE(datagrams.size(), 20u);
    for (size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(datagrams[i], (i % 2 ? "enable  " : "disable ") + "*VID_0124*PID_1603\0"s) << i;
    }

    silent[1] = false;
    EXPECT_EQ(D().PostRecebido(), 1);
    const std::string status = RequestFrame("130");
    ASSERT_TRUE(fp.ftdi.WaitWrites(kSerial[1], held + 7, 5000));
    auto w = WritesTo(kSerial[1]);
    EXPECT_EQ(w[held + 6], status);
    for (size_t i = held; i < held + 6; i += 2) {
        EXPECT_EQ(w[i], RequestFrame("01140509030225")) << i;
        EXPECT_EQ(w[i + 1], kAck) << i;
    }
    // Once: polling goes on without asking again.
    ASSERT_TRUE(fp.ftdi.WaitWrites(kSerial[1], held + 12, 5000));
    w = WritesTo(kSerial[1]);
    EXPECT_EQ(std::count(w.begin(), w.end(), status), 1);
    EXPECT_EQ(CountOf("CMD_AUX_OBTEM_STATUS_BO QEVSLAVE 1"), 1u);
    const auto messages = fp.window.Messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const auto& x) { return x.msg == MM_EVENTO_FALHA_COM_SLAVE; }),
              1);
}

// The host closes as a reset of the master is handed over, then opens again: the slave's
// failures were counted for the master it closed, so commands for it are taken again.
TEST_F(PollingTest, CloseDuringAResetThenOpenAgainTakesCommands) {
    silent[1] = true;
    Start(1, {1});
    ASSERT_TRUE(StepUntil([&] { return Logged("QevMasterReset - SETOU_EVENTO_RESET"); }));
    EXPECT_EQ(D().CloseDevice(), 1);
    EXPECT_EQ(CountOf("CloseDevice - FECHANDO QEVMASTER 1"), 1u);
    silent[1] = false;
    ASSERT_EQ(D().OpenDevice(1), 1);
    ASSERT_EQ(D().SetNumSlaves(1), 1);
    EXPECT_EQ(D().ConfiguraSlave(0xA1, 4), 1);
    const std::string configura = RequestFrame(
        "094\xA1"
        "1");
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto w = WritesTo(kSerial[1]);
            return std::find(w.begin(), w.end(), configura) != w.end();
        },
        5000));
}

TEST_F(PollingTest, AnotherSlavesDigitGetsNakAndRequest11) {
    digit[1] = '2';
    Start(1, {1});
    ASSERT_TRUE(fp.ftdi.WaitWrites(kSerial[1], 3, 5000));
    const auto w = WritesTo(kSerial[1]);
    EXPECT_EQ(w[0], RequestFrame("01140509030225"));
    EXPECT_EQ(w[1], kNak);
    EXPECT_EQ(w[2], RequestFrame("111"));
    EXPECT_EQ(w[2],
              "\x02"
              "111\x03"
              "32\0\0"s);
    for (const char* line :
         {"ERRO_NUM_SLAVE_CARAC_QEVSLAVE_1_CARAC_2", "ERRO LRC INCORRETO QEVSLAVE1",
          "TX_ENVIOU_NAK_PARA_QEVSLAVE1", "ENVIA_CONFIGURA_NUM_QEVSLAVE 1"}) {
        EXPECT_TRUE(Logged(line)) << line;
    }
}

TEST_F(PollingTest, CommandForSlave2GoesOutAfterSlave1sExchangeThenSlave2IsPolled) {
    // Slave 1 answers late, so the command arrives during its exchange.
    fp.ftdi.answer_delay_ms = 150;
    Start(2, {1, 2});
    ASSERT_TRUE(StepUntilWrites(kSerial[1], 1));
    uint8_t frame[16];
    const size_t n = qev::MontaAutorizaAbastecimento(frame, sizeof frame, 'G', '1');
    EXPECT_EQ(D().EnviaComandoThread(2, frame, n), 1);
    ASSERT_TRUE(fp.ftdi.WaitWrites(kSerial[2], 2, 5000));
    const auto log = fp.ftdi.WriteLog();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0].first, kSerial[1]);
    EXPECT_EQ(log[1], std::make_pair(std::string(kSerial[1]), kAck));
    EXPECT_EQ(log[2], std::make_pair(std::string(kSerial[2]),
                                     "\x02"
                                     "05G1\x03"
                                     "70\0\0"s));
    EXPECT_EQ(log[3], std::make_pair(std::string(kSerial[2]), RequestFrame("01140509030225")));
}

TEST_F(PollingTest, CommandSignalledDuringThePauseAfterACommandIsSent) {
    fp.ftdi.answer_delay_ms = 150;
    Start(1, {1});
    ASSERT_TRUE(StepUntilWrites(kSerial[1], 1));
    uint8_t a[16], b[16];
    const size_t na = qev::MontaTravaBomba(a, sizeof a, '1', false);
    const size_t nb = qev::MontaTravaBomba(b, sizeof b, '2', false);
    ASSERT_EQ(D().EnviaComandoThread(1, a, na), 1);
    // The second comes once the first is on the line, within its 400 ms pause.
    const size_t writes = WritesTo(kSerial[1]).size();
    ASSERT_TRUE(StepUntilWrites(kSerial[1], writes + 1));
    ASSERT_EQ(D().EnviaComandoThread(1, b, nb), 1);
    const std::string sent_b = RequestFrame("07210");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool found = false;
    while (!found && std::chrono::steady_clock::now() < deadline) {
        for (const auto& w : WritesTo(kSerial[1])) found = found || w == sent_b;
        if (!found) fp.ftdi.WaitWrites(kSerial[1], WritesTo(kSerial[1]).size() + 1, 200);
    }
    EXPECT_TRUE(found);
}

TEST_F(PollingTest, RefusedCommandLeavesTheWaitingOneInPlace) {
    Start(1, {1});
    uint8_t a[16], b[16];
    const size_t na = qev::MontaSolicitaTotalizador(a, sizeof a, '4', '2');
    const size_t nb = qev::MontaSolicitaTotalizador(b, sizeof b, '9', '9');
    ASSERT_EQ(D().EnviaComandoThread(1, a, na), 1);
    EXPECT_EQ(D().EnviaComandoThread(3, b, nb), -2);  // master 3 is closed
    const std::string sent_a = RequestFrame("0442");
    const std::string sent_b = RequestFrame("0499");
    bool found = false;
    for (int i = 0; i < 50 && !found; ++i) {
        for (const auto& w : WritesTo(kSerial[1])) found = found || w == sent_a;
        if (!found) fp.ftdi.WaitWrites(kSerial[1], WritesTo(kSerial[1]).size() + 1, 100);
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(WritesTo(kSerial[3]).empty());
    for (const auto& [s, w] : fp.ftdi.WriteLog()) EXPECT_NE(w, sent_b);
}

TEST_F(PollingTest, WindowProcedureMayCloseTheDriverFromInsideAMessage) {
    // The slave reports a price; the host's window procedure answers it with other exports
    // and then closes the driver, all from inside the sent message.
    fp.ftdi.SetResponder([](const std::string& serial, const std::string& written) {
        if (written.size() < 3 || written.compare(1, 2, "01") != 0) return std::string();
        return AnswerFrame(serial[0],
                           "1110"
                           "0045993");
    });
    std::atomic<int32_t> closed{0};
    fp.window.on_send = [&](const testsupport::CaptureWindow::Message& m) {
        if (m.msg == MM_EVENTO_BOMBA_ENVIOU_PRECO && closed == 0) {
            D().PostRecebido();
            D().SolicitaTotalizador(1, 1, 1);
            closed = D().CloseDevice();
            D().OpenDevice(1);  // and opens it again: a new start-up block
        }
        return 0;
    };
    Start(1, {1});
    ASSERT_TRUE(fp.window.WaitFor(MM_EVENTO_THREAD_FINALIZADA, 5000));
    EXPECT_EQ(closed.load(), 1);
    EXPECT_TRUE(WaitUntil(
        [&] { return CountOf("------- INICIO LOG QEVMASTER.DLL -----------") == 2; }, 2000));
    EXPECT_EQ(CountOf("------- FIM LOG QEVMASTER.DLL --------------"), 1u);
    EXPECT_EQ(D().CloseDevice(), 1);
}

// The host restarts the driver while the polling thread is inside a fuelling record's first
// message: from inside the window procedure, or from another thread while the procedure is
// busy. The old thread sends the rest of its record with the record's own values, the new
// run polls only once the old thread has ended, and the old thread leaves the new run's
// reset-server socket open.
class RestartTest : public PollingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RestartTest, TheNewRunWorksOnlyOnceTheOldThreadHasEnded) {
    const bool de_dentro = GetParam();
    std::atomic<int> polls{0};
    std::atomic<bool> reiniciou{false}, poll_ao_lado{false};
    fp.ftdi.SetResponder([&](const std::string& serial, const std::string& written) {
        if (written.size() < 3 || written.compare(1, 2, "01") != 0) return std::string();
        if (reiniciou) {
            bool antiga_acabou = false;
            for (const auto& m : fp.window.Messages()) {
                antiga_acabou = antiga_acabou || m.msg == MM_EVENTO_THREAD_FINALIZADA;
            }
            if (!antiga_acabou) poll_ao_lado = true;
        }
        // Answer 04 of pump 3, nozzle 2 once, then nothing to report.
        return AnswerFrame(serial[0], ++polls == 1 ? "3204012345300123456200459932\xA1" : kNada);
    });
    const auto reinicia = [&] {
        D().CloseDevice();
        D().OpenDevice(1);
        D().SetNumSlaves(1);
    };
    std::promise<void> dentro;
    // The procedure stays busy on the test's clock, so that the close's wait runs out on it,
    // until the test lets it go (at the latest when the test ends).
    std::atomic<bool> solto{false};
    const std::function<bool()> foi_solto = [&] { return solto.load(); };
    const auto solta = [&] { fp.time.Change([&] { solto = true; }); };
    // Before the locals that the procedure and the device's answers use go, whatever way the
    // test ends: the old thread is let go, the driver closed, and what it still runs has ended.
    const std::shared_ptr<void> fecha_no_fim(nullptr, [&](void*) {
        solta();
        D().CloseDevice();
        fp.time.Settle();
        fp.window.on_send = nullptr;
        fp.ftdi.SetResponder(nullptr);
    });
    fp.window.on_send = [&](const testsupport::CaptureWindow::Message& m) {
        if (m.msg != MM_EVENTO_BOMBA_ENVIOU_TOTAL_FA || reiniciou.exchange(true)) return 0;
        if (de_dentro) {
            reinicia();
        } else {
            dentro.set_value();
            fp.time.Block(foi_solto, testsupport::VirtualTime::kForever);
        }
        return 0;
    };
    D().polling.DefineTipoMsgAbast('1');
    Start(1, {1});
    if (!de_dentro) {
        {
            testsupport::VirtualTime::Flow flow(&fp.time);
            ASSERT_EQ(dentro.get_future().wait_for(std::chrono::seconds(5)),
                      std::future_status::ready);
        }
        reinicia();
        EXPECT_TRUE(Logged("CloseDevice - SAIDA_EVENT OCORREU TIMEOUT"));
        solta();
    }
    ASSERT_TRUE(fp.window.WaitFor(MM_EVENTO_THREAD_FINALIZADA, 5000));
    ASSERT_TRUE(WaitUntil([&] { return polls.load() >= 3; }, 5000));
    EXPECT_FALSE(poll_ao_lado.load());

    std::vector<Sent> registro;
    for (const auto& m : fp.window.Messages()) {
        if (!m.posted) registro.push_back({m.msg, m.wparam, m.lparam});
    }
    EXPECT_EQ(registro, (std::vector<Sent>{{0xC010, 1032, 1234562},
                                           {0xC00E, 1032, 45993},
                                           {0xC00F, 1032, 123453},
                                           {0xC006, 1032, 0}}));
    std::atomic<bool> parar{false};
    fp.udp.QueueReply({"OK"});
    EXPECT_EQ(D().servidor_reset.EnviaDadosSocket("enable  *VID_0124*PID_1603", parar,
                                                  D().NumeroExecucao()),
              1);
    EXPECT_FALSE(Logged("EnviaDadosSocket - ERRO AO ENVIAR DADOS AO SERVIDOR"));
}

INSTANTIATE_TEST_SUITE_P(FromWhere, RestartTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "InsideTheWindowProcedure"
                                                           : "WhileTheProcedureIsBusy");
                         });

// A stop ends the pause after the all-pumps status request at once.
TEST_F(PollingTest, CloseDuringThePauseAfterTheStatusRequest) {
    DeclaredFailedThenAnswering();
    ASSERT_TRUE(WaitLine("CMD_AUX_OBTEM_STATUS_BO QEVSLAVE 1"));
    EXPECT_EQ(D().CloseDevice(), 1);
    EXPECT_FALSE(Logged("CloseDevice - SAIDA_EVENT OCORREU TIMEOUT"));
    EXPECT_TRUE(Logged("ThreadMain - THREAD FINALIZADA"));
    EXPECT_TRUE(fp.window.WaitFor(MM_EVENTO_THREAD_FINALIZADA, 0));
}

// What the polling thread logs when a step cannot be done.
class PollingStepTest;
struct StepCase {
    const char* name;
    void (*act)(PollingStepTest& p);
    LineList lines;  // in this order, each the start of a line
};

class PollingStepTest : public PollingTest, public ::testing::WithParamInterface<StepCase> {
  public:
    // Every expected line, in order, each the start of a logged line.
    ::testing::AssertionResult InOrder(const LineList& expected) {
        const LineList lines = Lines();
        auto at = lines.begin();
        for (const auto& e : expected) {
            at = std::find_if(at, lines.end(),
                              [&](const std::string& l) { return l.rfind(e, 0) == 0; });
            if (at == lines.end()) return ::testing::AssertionFailure() << "missing: " << e;
            ++at;
        }
        return ::testing::AssertionSuccess();
    }
    friend struct StepActs;
};

struct StepActs {
    static void FuellingBeforeTheTypeIsSet(PollingStepTest& p) {
        // Answer 04 of pump 3, nozzle 2: volume, total, price, decimals and status.
        p.answer[1] = "3204012345300123456200459932\xA1";
        p.Start(1, {1});
        ASSERT_TRUE(p.fp.ftdi.WaitWrites(kSerial[1], 4, 5000));
        // The slave keeps the record: it is refused at each poll, never acknowledged.
        const auto w = p.WritesTo(kSerial[1]);
        EXPECT_EQ(w[1], kNak);
        EXPECT_EQ(w[3], kNak);
        EXPECT_EQ(std::count(w.begin(), w.end(), kAck), 0);
    }
    static void CommandWhileItsMasterIsInReset(PollingStepTest& p) {
        ASSERT_EQ(p.D().OpenDevice(1), 1);
        p.D().link.MarcaReset(1, p.D().NumeroExecucao());
        p.Start(1, {});
        uint8_t frame[16];
        const size_t n = qev::MontaTravaBomba(frame, sizeof frame, '1', false);
        ASSERT_EQ(p.D().EnviaComandoThread(1, frame, n), 1);
        // Refused at once, before the clock moves (a later reset would open the master).
        ASSERT_TRUE(p.fp.time.Settle());
        ASSERT_TRUE(p.Logged("ThreadMain - CMD_QEV_MASTER 1 - RESET_EM_CURSO"));
        EXPECT_TRUE(p.WritesTo(kSerial[1]).empty());
    }
    static void PollThatCannotBeWritten(PollingStepTest& p) {
        p.fp.ftdi.Fail(Call::kWrite, plat::FT_IO_ERROR, 3);
        p.Start(1, {1});
        ASSERT_TRUE(p.WaitLine("ERRO ENVIA_MSG_PARA_QEVSLAVE 1"));
    }
    static void CommandThatCannotBeWritten(PollingStepTest& p) {
        p.Start(1, {1});
        // Once the first exchange is done, the thread waits for a command.
        ASSERT_TRUE(p.StepUntilWrites(kSerial[1], 2));
        p.fp.ftdi.Fail(Call::kWrite, plat::FT_IO_ERROR, 3);
        uint8_t frame[16];
        const size_t n = qev::MontaTravaBomba(frame, sizeof frame, '1', false);
        ASSERT_EQ(p.D().EnviaComandoThread(1, frame, n), 1);
        ASSERT_TRUE(p.WaitLine("ERRO ENVIA_CMD_PARA_QEVSLAVE 1"));
    }
    static void StatusRequestThatCannotBeWritten(PollingStepTest& p) {
        p.DeclaredFailedThenAnswering();
        // Three answered polls (poll and ACK each); the request follows the third's wait.
        ASSERT_TRUE(p.StepUntilWrites(kSerial[1], 6));
        p.fp.ftdi.Fail(Call::kWrite, plat::FT_IO_ERROR, 3);
        ASSERT_TRUE(p.WaitLine("ThreadMain - *** ERRO_SOLICITA_STATUS_BO QEVSLAVE 1"));
        // Not tried again: the next writes are polls.
        ASSERT_TRUE(p.fp.ftdi.WaitWrites(kSerial[1], 8, 5000));
        for (const auto& w : p.WritesTo(kSerial[1])) EXPECT_NE(w, RequestFrame("130"));
        EXPECT_EQ(p.CountOf("CMD_AUX_OBTEM_STATUS_BO QEVSLAVE 1"), 1u);
    }
};

TEST_P(PollingStepTest, IsLogged) {
    const StepCase& c = GetParam();
    c.act(*this);
    EXPECT_TRUE(InOrder(c.lines));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PollingStepTest,
    ::testing::Values(
        StepCase{
            "FuellingBeforeTheTypeIsSet",
            &StepActs::FuellingBeforeTheTypeIsSet,
            {"ABASTECIMENTO NAO CONFIRMADO - TIPO_MSG_ABAST NAO CONFIGURADO QEVSLAVE 1 RX 3204",
             "ABASTECIMENTO NAO CONFIRMADO - TIPO_MSG_ABAST NAO CONFIGURADO QEVSLAVE 1 RX 3204"}},
        StepCase{"CommandWhileItsMasterIsInReset",
                 &StepActs::CommandWhileItsMasterIsInReset,
                 {"ThreadMain - CMD_QEV_MASTER 1 - RESET_EM_CURSO"}},
        StepCase{"PollThatCannotBeWritten",
                 &StepActs::PollThatCannotBeWritten,
                 {"ERRO WRITE_QEVMASTER_BUF QEVMASTER 1 FT_IO_ERROR = 4 TENT 0",
                  "ERRO WRITE_QEVMASTER_BUF QEVMASTER 1 FT_IO_ERROR = 4 TENT 2",
                  "ERRO WRITE_QEVMASTER_BUF QEVMASTER 1 MAX TENTATIVAS 3",
                  "ERRO ENVIA_MSG_PARA_QEVSLAVE 1"}},
        StepCase{"CommandThatCannotBeWritten",
                 &StepActs::CommandThatCannotBeWritten,
                 {"ERRO WRITE_QEVMASTER_BUF QEVMASTER 1 MAX TENTATIVAS 3",
                  "ERRO ENVIA_CMD_PARA_QEVSLAVE 1"}},
        StepCase{"StatusRequestThatCannotBeWritten",
                 &StepActs::StatusRequestThatCannotBeWritten,
                 {"CMD_AUX_OBTEM_STATUS_BO QEVSLAVE 1",
                  "ERRO WRITE_QEVMASTER_BUF QEVMASTER 1 MAX TENTATIVAS 3",
                  "ERRO ENVIA_MSG_PARA_QEVSLAVE 1",
                  "ThreadMain - *** ERRO_SOLICITA_STATUS_BO QEVSLAVE 1"}}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

}  // namespace
