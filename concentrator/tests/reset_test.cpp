// Master reset: hand-over, both reset modes, the reset server and the device console.
#include <atomic>
#include <future>
#include <thread>

#include "driver_fixture.h"

namespace {

using LineList = std::vector<std::string>;
using testsupport::AnswerFrame;
using namespace std::string_literals;

class ResetTest : public DriverTest {
  protected:
    // A reset thread's handles without its loop running, so that tests drive each step.
    void FakeResetThread() {
        fp.sync.skip_bodies = true;
        ASSERT_EQ(D().CriaThreadReset(), 1);
        fp.sync.skip_bodies = false;
    }
    LineList Since(size_t from) {
        const LineList all = Lines();
        return LineList(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
    }
    bool WaitLine(const std::string& line, int timeout_ms = 8000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Logged(line)) return true;
            fp.window.WaitFor(0xFFFF, 20);
        }
        return false;
    }

    // The reset thread's context of the present run.
    qev::ResetThreadCtx& Ctx() {
        reset_ctx.execucao = D().NumeroExecucao();
        return reset_ctx;
    }

    qev::MainThreadCtx main_ctx;
    qev::ResetThreadCtx reset_ctx;
};

TEST_F(ResetTest, HandOverBusyAndStuck) {
    FakeResetThread();
    size_t at = Lines().size();
    D().QevMasterReset(2, main_ctx);
    EXPECT_EQ(Since(at), (LineList{"QevMasterReset - INICIO RESET QEVMASTER 2",
                                   "QevMasterReset - SETOU_EVENTO_RESET"}));
    EXPECT_TRUE(D().link.ResetEmCurso(2));
    EXPECT_EQ(D().pedido_reset.Master(), 2);

    // While the thread is busy: the busy line once per hand-over.
    D().pedido_reset.MarcaOcupado();
    at = Lines().size();
    D().QevMasterReset(2, main_ctx);
    D().QevMasterReset(2, main_ctx);
    EXPECT_EQ(Since(at),
              (LineList{"QevMasterReset - INICIO RESET QEVMASTER 2",
                        "QevMasterReset - THREAD_RESET_ESTA_OCUPADA - ESPERA_PROXIMO_LOOP",
                        "QevMasterReset - INICIO RESET QEVMASTER 2"}));

    // More than 5 s after the hand-over on the monotonic clock: the request is stuck.
    fp.clock.AdvanceMs(5001);
    at = Lines().size();
    D().QevMasterReset(2, main_ctx);
    EXPECT_EQ(
        Since(at),
        (LineList{"QevMasterReset - INICIO RESET QEVMASTER 2",
                  "*** ResetQevMaster - ERRO_TIME_OUT_EVENTO_RESET - RESETADO_EVENTO_RESET"}));
    EXPECT_FALSE(D().pedido_reset.Ocupado());
    // The time of day does not count: only elapsed time does.
    fp.clock.Set(2030, 1, 1, 0, 0, 0);
    at = Lines().size();
    D().QevMasterReset(3, main_ctx);
    EXPECT_EQ(Since(at).back(), "QevMasterReset - SETOU_EVENTO_RESET");
}

TEST_F(ResetTest, NoHandOverWhileStoppingOrWithoutTheThread) {
    size_t at = Lines().size();
    D().QevMasterReset(1, main_ctx);
    EXPECT_EQ(Since(at).back(),
              "*** ResetQevMaster - ERRO THREAD RESET - HThreadAux -> INVALID_HANDLE_VALUE");
    main_ctx.FLAG_TERMINAR_THREAD = true;
    at = Lines().size();
    D().QevMasterReset(1, main_ctx);
    EXPECT_EQ(Since(at), (LineList{"QevMasterReset - INICIO RESET QEVMASTER 1",
                                   "QevMasterReset - SOLICITADO_TERMINAR_THREAD"}));
    EXPECT_FALSE(D().link.ResetEmCurso(1));

    // The reset thread in the slot is another run's: a polling thread that a close let go
    // hands it nothing.
    FakeResetThread();
    qev::MainThreadCtx outra_execucao;
    outra_execucao.execucao = 7;
    at = Lines().size();
    D().QevMasterReset(2, outra_execucao);
    EXPECT_EQ(
        Since(at),
        (LineList{"QevMasterReset - INICIO RESET QEVMASTER 2",
                  "*** ResetQevMaster - ERRO THREAD RESET - HThreadAux -> INVALID_HANDLE_VALUE"}));
    EXPECT_EQ(D().pedido_reset.Master(), 0);
}

TEST_F(ResetTest, WindowsSevenResetThroughTheResetServer) {
    ASSERT_EQ(D().OpenDevice(2), 1);  // sets the reset-server socket up
    fp.udp.QueueReply({"OK"});
    fp.udp.QueueReply({"OK\0junk"s});
    D().link.MarcaReset(2, D().NumeroExecucao());
    const size_t at = Lines().size();
    D().ResetaMaster(2, Ctx());
    EXPECT_EQ(Since(at), (LineList{"ThreadResetControl - INICIO_RESET_QEV_MASTER - MODO_WIN_SEVEN",
                                   "ThreadResetControl - FT_CLOSE:  FT_OK",
                                   "ThreadResetControl - SOLICITANDO_RESET_DEV_CON QevMaster 2",
                                   "ThreadResetControl - SOLCITANDO_DISABLE_QEVMASTER 2",
                                   "ThreadResetControl - SOLCITOU_ENABLE_QEVMASTER 2",
                                   "ThreadResetControl - FIM RESET QEVMASTER 2- MODO_WIN_SEVEN",
                                   "ThreadResetControl - SOLICITANDO_CONFIGURA_MASTER",
                                   "FT_SET_USB_PARAMETERS INTRANSFERSIZE PARA 64 BYTES ",
                                   "FT_SET_LATENCY_TIMER 10 MS", "FT_PURGE_BUFFER_TX_RX",
                                   "ThreadResetControl - OPEN_OK_QEVMASTER 2"}));
    const std::vector<std::string> sent = fp.udp.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], "disable *VID_0124*PID_1703\0"s);
    EXPECT_EQ(sent[1], "enable  *VID_0124*PID_1703\0"s);
    EXPECT_EQ(sent[0].size(), 27u);
    EXPECT_FALSE(D().link.ResetEmCurso(2));
    EXPECT_EQ(D().polling.ContaResetDe(2), 1);
    EXPECT_NE(D().link.HMASTER(2), plat::kFtInvalidHandle);
}

TEST_F(ResetTest, ResetServerReplies) {
    fp.system.version = {6, 1, 7601, 2, ""};
    ASSERT_EQ(D().OpenDevice(1), 1);
    struct Case {
        std::vector<testsupport::FakeUdp::Reply> replies;
        int result;
        LineList lines;
    };
    const Case cases[] = {
        {{{"OK"}}, 1, {}},
        {{{"NOK"}}, 0, {"EnviaDadosSocket - COMANDO N\xC3O EXECUTADO NO SERVIDOR - Retorno: NOK"}},
        {{{"OK", false, plat::kLoopback, 1402}, {"OK"}}, 1, {}},  // another sender is no reply
        {{{std::string(600, 'x')}},
         0,
         {"EnviaDadosSocket - COMANDO N\xC3O EXECUTADO NO SERVIDOR - Retorno: " +
          std::string(500, 'x')}},
        // Last: a request left without its reply drops what is queued before the next one.
        {{{"OK", false, 0x0A000001, 1401}},
         0,
         {"EnviaDadosSocket - ERRO AO RECEBER RESPOSTA DO SERVIDOR"}},
    };
    for (const auto& c : cases) {
        for (const auto& r : c.replies) fp.udp.QueueReply(r);
        D().servidor_reset.ZeraErrosRecepcao();
        const size_t at = Lines().size();
        EXPECT_EQ(D().servidor_reset.EnviaDadosSocket("disable *VID_0124*PID_1603", reset_ctx.parar,
                                                      D().NumeroExecucao()),
                  c.result);
        EXPECT_EQ(Since(at), c.lines);
    }
}

TEST_F(ResetTest, EveryFourthReceiveFailureSetsTheSocketUpAgain) {
    ASSERT_EQ(D().OpenDevice(1), 1);
    const int opens = fp.udp.Opens();
    for (int i = 1; i <= 4; ++i) {
        fp.udp.QueueReply({"", true});
        const size_t at = Lines().size();
        EXPECT_EQ(D().servidor_reset.EnviaDadosSocket("enable  *VID_0124*PID_1603", reset_ctx.parar,
                                                      D().NumeroExecucao()),
                  0);
        LineList expected{"EnviaDadosSocket - ERRO AO RECEBER RESPOSTA DO SERVIDOR"};
        if (i == 4) expected.push_back("EnviaDadosSocket - REINICIOU_SOCKET");
        EXPECT_EQ(Since(at), expected) << i;
    }
    EXPECT_EQ(fp.udp.Opens(), opens + 1);
    EXPECT_EQ(D().servidor_reset.ErrosRecepcao(), 0);
    // No socket: the send fails.
    D().servidor_reset.FechaSocket();
    EXPECT_EQ(D().servidor_reset.EnviaDadosSocket("x", reset_ctx.parar, D().NumeroExecucao()), 0);
    EXPECT_EQ(Lines().back(), "EnviaDadosSocket - ERRO AO ENVIAR DADOS AO SERVIDOR");
}

TEST_F(ResetTest, WindowsXpResetsThenTheDeviceConsole) {
    fp.system.version = {5, 1, 2600, 2, "Service Pack 3"};
    fp.drive.Write("C:\\app\\Tarvo_dll.ini", "050304");
    ASSERT_EQ(D().OpenDevice(1), 1);
    EXPECT_EQ(D().MAXRESET_MASTER.load(), 5u);
    for (int i = 0; i < 5; ++i) D().ResetaMaster(1, Ctx());  // NUM_CONTA_RESET 0 to 5
    size_t at = Lines().size();
    D().ResetaMaster(1, Ctx());
    EXPECT_EQ(Since(at), (LineList{"ThreadResetControl - INICIO_RESET_QEV_MASTER - MODO_WIN_XP",
                                   "ThreadResetControl - SOLICITANDO_FT_RESET_DEVICE",
                                   "ThreadResetControl - FT_RESET_DEVICE_OK  FT_OK",
                                   "ThreadResetControl - SOLICITANDO_FT_CLOSE",
                                   "ThreadResetControl - FT_CLOSE:  FT_OK",
                                   "ThreadResetControl - NUM_CONTA_RESET: 5",
                                   "ThreadResetControl - FIM RESET QEVMASTER 1- MODO_WIN_XP",
                                   "ThreadResetControl - SOLICITANDO_CONFIGURA_MASTER",
                                   "FT_SET_USB_PARAMETERS INTRANSFERSIZE PARA 64 BYTES ",
                                   "FT_SET_LATENCY_TIMER 10 MS", "FT_PURGE_BUFFER_TX_RX",
                                   "ThreadResetControl - OPEN_OK_QEVMASTER 1"}));
    EXPECT_EQ(D().polling.NumContaReset(1), 6u);
    EXPECT_TRUE(fp.processes.Started().empty());
    EXPECT_TRUE(fp.udp.Sent().empty());

    at = Lines().size();
    D().ResetaMaster(1, Ctx());
    const LineList lines = Since(at);
    const LineList devcon(lines.begin() + 5, lines.begin() + 12);
    EXPECT_EQ(devcon,
              (LineList{"ThreadResetControl - NUM_CONTA_RESET: 6", "ERRO MAX RESET DE MASTER 1",
                        "RESETANDO DISPOSITO MASTER 1 VIA GERENCIADOR", "DESABILITANDO MASTER    1",
                        "REABILITANDO MASTER    1", "TERMINOU RESET DE MASTER 1",
                        "ThreadResetControl - FIM RESET QEVMASTER 1- MODO_WIN_XP"}));
    EXPECT_EQ(
        fp.processes.Started(),
        (std::vector<std::string>{"C:\\Windows\\system32\\devcon disable *VID_0124*PID_1603",
                                  "C:\\Windows\\system32\\devcon enable *VID_0124*PID_1603"}));
    EXPECT_EQ(fp.processes.waited_ms, (std::vector<uint32_t>{3000, 4000}));
    EXPECT_EQ(D().polling.NumContaReset(1), 0u);
}

TEST_F(ResetTest, DeviceConsoleThatCannotStartOrRunsTooLong) {
    fp.system.version = {5, 1, 2600, 2, ""};
    ASSERT_EQ(D().OpenDevice(3), 1);
    fp.processes.ends = false;
    size_t at = Lines().size();
    D().DesabilitaHabilitaMaster(3, "*VID_0124*PID_1803", D().NumeroExecucao());
    EXPECT_EQ(Since(at),
              (LineList{"ERRO MAX RESET DE MASTER 3",
                        "RESETANDO DISPOSITO MASTER 3 VIA GERENCIADOR", "DESABILITANDO MASTER    3",
                        "***TIMEOUT DESABILITANDO MASTER    3", "REABILITANDO MASTER    3",
                        "***TIMEOUT REABILITANDO MASTER    3", "TERMINOU RESET DE MASTER 3"}));
    fp.processes.start_ok = false;
    at = Lines().size();
    D().DesabilitaHabilitaMaster(3, "*VID_0124*PID_1803", D().NumeroExecucao());
    EXPECT_EQ(
        Since(at),
        (LineList{"ERRO MAX RESET DE MASTER 3", "RESETANDO DISPOSITO MASTER 3 VIA GERENCIADOR",
                  "***ERRO DESABILITANDO MASTER    3", "***ERRO REABILITANDO MASTER    3",
                  "TERMINOU RESET DE MASTER 3"}));
}

TEST_F(ResetTest, MasterThatCouldNotBeReopenedKeepsAskingForResets) {
    fp.ftdi.read_timeout_ms = 2;
    fp.ftdi.SetResponder([](const std::string&, const std::string&) { return std::string(); });
    ASSERT_EQ(D().OpenDevice(1), 1);
    D().WindowHandle(kHwnd);
    // The first reopen finds no device.
    fp.ftdi.Fail(testsupport::FakeFtd2xx::kOpenEx, plat::FT_DEVICE_NOT_FOUND, 1);
    ASSERT_EQ(D().SetNumSlaves(1), 1);
    ASSERT_TRUE(WaitLine("ThreadResetControl - SOLICITANDO_CONFIGURA_MASTER"));
    ASSERT_TRUE(WaitLine("ThreadResetControl - OPEN_OK_QEVMASTER 1"));
    // Between the two: the failed reopen, and failures that still asked for a reset.
    const LineList lines = Lines();
    const auto first =
        std::find(lines.begin(), lines.end(), "ThreadResetControl - SOLICITANDO_CONFIGURA_MASTER");
    const auto ok =
        std::find(lines.begin(), lines.end(), "ThreadResetControl - OPEN_OK_QEVMASTER 1");
    EXPECT_NE(
        std::find(first, ok, "ERRO FT_OPEN_BY_SERIAL_NUMBER QEVASTER 1 FT_DEVICE_NOT_FOUND = 2"),
        ok);
    EXPECT_GE(std::count(first, ok, "QevMasterReset - SETOU_EVENTO_RESET"), 1);
    EXPECT_GE(std::count(first, ok, "ReadQevMasterCarac - QEV_MASTER 1 - RESET_EM_CURSO") +
                  std::count(first, ok, "WriteQevMasterBuf - QEV_MASTER 1 - RESET_EM_CURSO") +
                  std::count(first, ok, "LimpaBufferQevMaster - QEV_MASTER 1 - RESET_EM_CURSO"),
              1);
}

TEST_F(ResetTest, TenResetsWithoutAnAnswerTellTheHostOnce) {
    fp.ftdi.read_timeout_ms = 1;
    fp.ftdi.SetResponder([](const std::string&, const std::string&) { return std::string(); });
    ASSERT_EQ(D().OpenDevice(1), 1);
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().SetNumSlaves(1), 1);
    testsupport::CaptureWindow::Message m{};
    ASSERT_TRUE(fp.window.WaitFor(MM_EVENTO_FALHA_COM_SLAVE, 60000, &m));
    EXPECT_EQ(m.wparam, 1011u);
    EXPECT_EQ(m.lparam, 0);
    ASSERT_TRUE(WaitUntil([&] { return D().polling.FalhaSlaveDe(1) == 1; }, 2000));
    EXPECT_EQ(D().polling.ContaResetDe(1), 11);
    EXPECT_EQ(D().polling.FalhaSlaveDe(1), 1);
    EXPECT_FALSE(D().host.PollingLiberado());
}

// Three resets of a silent slave's master: the reset server answers OK, then another text,
// then nothing (its reply wait runs out); each reset goes on to reopen the master.
TEST_F(ResetTest, ResetServerAnswersOkThenAnotherTextThenNothing) {
    for (const char* reply : {"OK", "OK", "NOK", "NOK"}) fp.udp.QueueReply({reply});
    fp.udp.silent_waits = true;
    fp.ftdi.SetResponder([](const std::string&, const std::string&) { return std::string(); });
    ASSERT_EQ(D().OpenDevice(2), 1);
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().SetNumSlaves(2), 1);  // master 1 is not open: slave 2 alone is polled
    ASSERT_TRUE(
        WaitUntil([&] { return CountOf("ThreadResetControl - OPEN_OK_QEVMASTER 2") >= 3; }, 10000));

    const std::vector<std::string> datagrams = fp.udp.Sent();
    ASSERT_GE(datagrams.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(datagrams[i], (i % 2 ? "enable  " : "disable ") + "*VID_0124*PID_1703\0"s) << i;
    }
    LineList expected;
    const char* const replies[] = {
        nullptr, "EnviaDadosSocket - COMANDO N\xC3O EXECUTADO NO SERVIDOR - Retorno: NOK",
        "EnviaDadosSocket - ERRO AO RECEBER RESPOSTA DO SERVIDOR"};
    for (const char* reply : replies) {
        expected.push_back("ThreadResetControl - INICIO_RESET_QEV_MASTER - MODO_WIN_SEVEN");
        expected.push_back("ThreadResetControl - FT_CLOSE:  FT_OK");
        expected.push_back("ThreadResetControl - SOLICITANDO_RESET_DEV_CON QevMaster 2");
        expected.push_back("ThreadResetControl - SOLCITANDO_DISABLE_QEVMASTER 2");
        if (reply) expected.push_back(reply);
        expected.push_back("ThreadResetControl - SOLCITOU_ENABLE_QEVMASTER 2");
        if (reply) expected.push_back(reply);
        expected.push_back("ThreadResetControl - FIM RESET QEVMASTER 2- MODO_WIN_SEVEN");
        expected.push_back("ThreadResetControl - SOLICITANDO_CONFIGURA_MASTER");
        expected.push_back("ThreadResetControl - OPEN_OK_QEVMASTER 2");
    }
    LineList resets;
    for (const auto& l : Lines()) {
        if (resets.size() == expected.size()) break;
        if ((l.rfind("ThreadResetControl - ", 0) == 0 &&
             l != "ThreadResetControl - THREAD_RESET_INICIADA") ||
            l.rfind("EnviaDadosSocket - ", 0) == 0) {
            resets.push_back(l);
        }
    }
    EXPECT_EQ(resets, expected);
}

// On the older reset mode: three answers with a byte no answer carries there mark the master
// for the device console, run at its next reset (the count past the limit); an answer lost
// then gives a device reset only. The slave answers again afterwards.
TEST_F(ResetTest, DamagedAnswersLeadToTheDeviceConsoleThenADeviceReset) {
    fp.system.version = {5, 1, 2600, 2, "Service Pack 3"};
    // Held by the device's answers themselves: the polling thread may still write while the
    // fixture closes the driver, after this body's locals are gone.
    const auto answers = std::make_shared<std::atomic<int>>(0);
    fp.ftdi.SetResponder([answers](const std::string&, const std::string& written) {
        if (written.size() < 3 || written.compare(1, 2, "01") != 0) return std::string();
        std::string frame = AnswerFrame('1', "1100512300001234");
        const int n = ++*answers;
        if (n <= 3) frame[8] = '\x80';
        return n == 4 ? std::string() : frame;
    });
    ASSERT_EQ(D().OpenDevice(1), 1);
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().SetNumSlaves(1), 1);
    ASSERT_TRUE(
        WaitUntil([&] { return CountOf("ThreadResetControl - OPEN_OK_QEVMASTER 1") >= 2; }, 10000));
    const size_t seen = fp.ftdi.WriteLog().size();
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto log = fp.ftdi.WriteLog();
            return log.size() > seen && log.back().second == "\x06";
        },
        5000));

    EXPECT_EQ(CountOf("WIN_MAJOR_VERSION  5"), 1u);
    EXPECT_EQ(CountOf("ERRO RECEBEU BYTE NAO ASC -128 QEVSLAVE 1"), 3u);
    const auto reset_line = [](const std::string& l) {
        for (const char* p : {"ThreadResetControl - ", "ERRO MAX RESET DE MASTER",
                              "RESETANDO DISPOSITO", "DESABILITANDO MASTER", "REABILITANDO MASTER",
                              "TERMINOU RESET DE MASTER", "***ERRO", "***TIMEOUT"}) {
            if (l.rfind(p, 0) == 0) return l != "ThreadResetControl - THREAD_RESET_INICIADA";
        }
        return false;
    };
    const LineList lines = Lines();
    LineList resets;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(resets), reset_line);
    const auto one = [](const char* count, bool console) {
        LineList v = {"ThreadResetControl - INICIO_RESET_QEV_MASTER - MODO_WIN_XP",
                      "ThreadResetControl - SOLICITANDO_FT_RESET_DEVICE",
                      "ThreadResetControl - FT_RESET_DEVICE_OK  FT_OK",
                      "ThreadResetControl - SOLICITANDO_FT_CLOSE",
                      "ThreadResetControl - FT_CLOSE:  FT_OK",
                      std::string("ThreadResetControl - NUM_CONTA_RESET: ") + count};
        if (console) {
            v.insert(v.end(),
                     {"ERRO MAX RESET DE MASTER 1", "RESETANDO DISPOSITO MASTER 1 VIA GERENCIADOR",
                      "DESABILITANDO MASTER    1", "REABILITANDO MASTER    1",
                      "TERMINOU RESET DE MASTER 1"});
        }
        v.insert(v.end(), {"ThreadResetControl - FIM RESET QEVMASTER 1- MODO_WIN_XP",
                           "ThreadResetControl - SOLICITANDO_CONFIGURA_MASTER",
                           "ThreadResetControl - OPEN_OK_QEVMASTER 1"});
        return v;
    };
    // The first reset finds the count past the limit (10) and runs the device console, which
    // clears it; the second is a device reset only.
    LineList expected = one("11", true);
    const LineList second = one("0", false);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(resets, expected);
    EXPECT_EQ(
        fp.processes.Started(),
        (std::vector<std::string>{"C:\\Windows\\system32\\devcon disable *VID_0124*PID_1603",
                                  "C:\\Windows\\system32\\devcon enable *VID_0124*PID_1603"}));
    // Nothing goes to the reset server in this mode.
    EXPECT_TRUE(fp.udp.Sent().empty());
    EXPECT_EQ(CountOf("OpenDevice - LIBERA_SOCKET_CREAT - MODO_WIN_SEVEN"), 0u);
}

// A master whose reopen after a reset failed is still the host's: it counts as open, and
// its next reset writes the lines of a closed handle without touching the device.
TEST_F(ResetTest, MasterAwaitingReopenCountsAsOpen) {
    struct Case {
        plat::WindowsVersion version;
        LineList closed_handle;
    };
    const Case cases[] = {
        {{5, 1, 2600, 2, ""},
         {"ThreadResetControl - SOLICITANDO_FT_RESET_DEVICE",
          "ThreadResetControl - ERRO FT_RESET_DEVICE FT_INVALID_HANDLE = 1",
          "ThreadResetControl - SOLICITANDO_FT_CLOSE",
          "ThreadResetControl - ERRO FT_CLOSE:  FT_INVALID_HANDLE = 1"}},
        {{6, 1, 7601, 2, ""},
         {"ThreadResetControl - INICIO_RESET_QEV_MASTER - MODO_WIN_SEVEN",
          "ThreadResetControl - ERRO FT_CLOSE:  FT_INVALID_HANDLE = 1",
          "ThreadResetControl - SOLICITANDO_RESET_DEV_CON QevMaster 1"}},
    };
    for (const auto& c : cases) {
        testsupport::FakePlatform p;
        p.UseVirtualTime();
        p.drive.Write("C:\\qevlogx\\keep", "");
        for (const char* serial : {"10000001", "20000001"}) p.ftdi.AddDevice(serial);
        p.system.version = c.version;
        for (int i = 0; i < 4; ++i) p.udp.QueueReply({"OK"});
        qev::Driver d(p.Get());
        const auto lines = [&] { return p.drive.LogLines("QevMaster", p.clock.Now()); };
        const auto count = [&](const std::string& l) {
            const LineList all = lines();
            return std::count(all.begin(), all.end(), l);
        };
        const std::string mode = std::to_string(c.version.major);
        ASSERT_EQ(d.OpenDevice(1), 1);
        reset_ctx.execucao = d.NumeroExecucao();
        d.link.MarcaReset(1, reset_ctx.execucao);
        p.ftdi.Fail(testsupport::FakeFtd2xx::kOpenEx, plat::FT_DEVICE_NOT_FOUND, 1);
        d.ResetaMaster(1, reset_ctx);
        ASSERT_EQ(d.link.HMASTER(1), plat::kFtInvalidHandle) << mode;
        ASSERT_TRUE(d.link.Aberto(1)) << mode;

        // No new run: no start-up block, master 1 stays in its reset.
        EXPECT_EQ(d.OpenDevice(2), 1) << mode;
        EXPECT_EQ(count("------- INICIO LOG QEVMASTER.DLL -----------"), 1) << mode;
        EXPECT_TRUE(d.link.ResetEmCurso(1)) << mode;
        EXPECT_EQ(d.OpenDevice(1), -12) << mode;
        EXPECT_EQ(lines().back(), "ERRO QEVMASTER J\xC1 EST\xC1 ABERTO") << mode;

        const int closes = p.ftdi.Count(testsupport::FakeFtd2xx::kClose);
        const int resets = p.ftdi.Count(testsupport::FakeFtd2xx::kResetDevice);
        const size_t at = lines().size();
        d.ResetaMaster(1, reset_ctx);
        const LineList all = lines();
        const LineList reset(all.begin() + static_cast<long>(at), all.end());
        EXPECT_NE(
            std::search(reset.begin(), reset.end(), c.closed_handle.begin(), c.closed_handle.end()),
            reset.end())
            << mode;
        EXPECT_EQ(reset.back(), "ThreadResetControl - OPEN_OK_QEVMASTER 1") << mode;
        EXPECT_EQ(p.ftdi.Count(testsupport::FakeFtd2xx::kClose), closes) << mode;
        EXPECT_EQ(p.ftdi.Count(testsupport::FakeFtd2xx::kResetDevice), resets) << mode;
        EXPECT_FALSE(d.link.ResetEmCurso(1)) << mode;
    }
}

// The host opens a master while the reset thread reopens it: only one of them opens it.
TEST_F(ResetTest, HostOpenDuringTheResetOfTheSameMaster) {
    fp.system.version = {5, 1, 2600, 2, ""};
    ASSERT_EQ(D().OpenDevice(1), 1);
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        D().link.MarcaReset(1);
        std::atomic<int32_t> host{0};
        std::thread reset([&] { D().ResetaMaster(1, Ctx()); });
        std::thread open([&] { host = D().OpenDevice(1); });
        reset.join();
        open.join();
        EXPECT_EQ(host.load(), -12) << round;
        EXPECT_FALSE(D().link.ResetEmCurso(1)) << round;
        EXPECT_NE(D().link.HMASTER(1), plat::kFtInvalidHandle) << round;
    }
    EXPECT_EQ(CountOf("ThreadResetControl - OPEN_OK_QEVMASTER 1"), static_cast<size_t>(kRounds));
    EXPECT_EQ(CountOf("------- INICIO LOG QEVMASTER.DLL -----------"), 1u);
    for (const auto& l : Lines())
        EXPECT_EQ(l.find("ERRO FT_OPEN_BY_SERIAL_NUMBER"), std::string::npos);
}

// While master 1's reset waits for a reset server that never answers, the host opens
// master 2: the call waits for no reply wait (the clock stands while it runs).
TEST_F(ResetTest, OpenDeviceDoesNotWaitForAResetsReplyWait) {
    fp.udp.silent_waits = true;
    fp.ftdi.SetResponder([](const std::string&, const std::string&) { return std::string(); });
    ASSERT_EQ(D().OpenDevice(1), 1);
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().SetNumSlaves(1), 1);
    ASSERT_TRUE(fp.udp.WaitSent(1, 20000));  // the disable is out: its reply is awaited
    auto open = std::async(std::launch::async, [this] { return D().OpenDevice(2); });
    const bool returned = open.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "OpenDevice waited for the reset server's reply";
    EXPECT_FALSE(Logged("EnviaDadosSocket - ERRO AO RECEBER RESPOSTA DO SERVIDOR"));
    if (!returned) fp.time.RunFor(7000);  // the wait ends, and the call with it
    EXPECT_EQ(open.get(), 1);
    EXPECT_TRUE(Logged("OPEN QEVMASTER 2"));
}

// Windows XP mode, a device console that takes 1.5 s a run: the host closes the driver
// while the reset thread waits for it, then opens master 1 again and starts polling a
// slave that answers. The old reset thread, let go, runs on to its reopen step later: it
// leaves the new run's master, its counters and its polling alone, and a command handed
// over then reaches the line.
TEST_F(ResetTest, AResetThreadLetGoLeavesTheNextRunsMasterAlone) {
    fp.system.version = {5, 1, 2600, 2, ""};
    fp.processes.run_ms = 1500;
    const auto answers = std::make_shared<std::atomic<bool>>(false);
    fp.ftdi.SetResponder([answers](const std::string& serial, const std::string& written) {
        if (!*answers || written.size() < 3 || written.compare(1, 2, "01") != 0) return ""s;
        return AnswerFrame(serial[0], "1100512300001234");
    });
    ASSERT_EQ(D().OpenDevice(1), 1);
    D().polling.DefineNumContaReset(1, 100);  // the first reset runs the device console
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().SetNumSlaves(1), 1);
    ASSERT_TRUE(WaitUntil([&] { return Logged("DESABILITANDO MASTER    1"); }, 20000));

    *answers = true;
    EXPECT_EQ(D().CloseDevice(), 1);
    EXPECT_TRUE(Logged("CloseDevice - SAIDA_EVENT_RESET_OCORREU_TIMEOUT_THREAD_RESET"));
    const size_t start = Lines().size();
    ASSERT_EQ(D().OpenDevice(1), 1);
    ASSERT_EQ(D().SetNumSlaves(1), 1);
    const plat::FtHandle handle = D().link.HMASTER(1);
    // The old thread's device console ends and it runs its last steps.
    ASSERT_TRUE(WaitUntil(
        [&] { return CountOf("ThreadResetControl - THREAD_RESET_FINALIZADA") >= 1; }, 20000));
    ASSERT_TRUE(fp.time.RunFor(1000));
    EXPECT_EQ(D().AutorizacaAbastecimento(1, 1, 1), 1);
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (const auto& [serial, bytes] : fp.ftdi.WriteLog())
                if (serial == "10000001" && bytes.compare(0, 3,
                                                          "\x02"
                                                          "05") == 0)
                    return true;
            return false;
        },
        5000));

    EXPECT_EQ(D().link.HMASTER(1), handle);
    EXPECT_FALSE(D().link.ResetEmCurso(1));
    EXPECT_EQ(D().polling.ContaResetDe(1), 0);
    EXPECT_EQ(fp.ftdi.UsesAfterClose(), 0);
    const LineList after = Since(start);
    for (const char* line :
         {"ERRO READ_QEV_MASTER_CARAC QEVMASTER 1 FT_INVALID_HANDLE = 1",
          "QevMasterReset - SETOU_EVENTO_RESET", "ThreadResetControl - FT_CLOSE:  FT_OK"}) {
        EXPECT_EQ(std::count(after.begin(), after.end(), line), 0) << line;
    }
}

// The host closes and opens the driver again from inside the slave-failure event: the old
// polling thread, back from the message, does not mark the new run's slave failed.
TEST_F(ResetTest, ASlaveFailureEventLeavesTheRunOpenedInsideItAlone) {
    fp.ftdi.read_timeout_ms = 1;
    fp.ftdi.SetResponder([](const std::string&, const std::string&) { return std::string(); });
    // Held by the procedure itself, which the driver's threads may call after this body.
    const auto reaberto = std::make_shared<std::atomic<bool>>(false);
    fp.window.on_send = [this, reaberto](const testsupport::CaptureWindow::Message& m) {
        if (m.msg != MM_EVENTO_FALHA_COM_SLAVE || reaberto->exchange(true)) return 0;
        D().CloseDevice();
        D().OpenDevice(1);
        D().SetNumSlaves(1);
        return 0;
    };
    ASSERT_EQ(D().OpenDevice(1), 1);
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().SetNumSlaves(1), 1);
    ASSERT_TRUE(WaitUntil([&] { return CountOf("ThreadMain - THREAD FINALIZADA") == 1; }, 60000));
    EXPECT_TRUE(reaberto->load());
    EXPECT_EQ(D().polling.FalhaSlaveDe(1), 0);
    EXPECT_EQ(D().polling.ContaResetDe(1), 0);
}

}  // namespace
