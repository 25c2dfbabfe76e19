// The master reset in both modes, the reset request's hand-over and stuck test, the polling
// thread during a reset, and the reset batch on a set clock.
#include <algorithm>
#include <future>

#include "driver_fixture.h"
#include "link_usb.h"
#include "testsupport/end_driver.h"

namespace {

using testsupport::FakeFtd2xx;

const std::string kDisable("disable *VID_0124*PID_1603\0", 27);
const std::string kEnable("enable  *VID_0124*PID_1603\0", 27);
const std::string kOk("OK\0", 3);

// Log lines of the reset's hand-over and of the reset itself, in order.
std::vector<std::string> LinhasReset(const std::vector<std::string>& linhas) {
    std::vector<std::string> out;
    for (const auto& l : linhas) {
        if (l.rfind("ResetMaster", 0) == 0 || l.rfind("*** ResetMaster", 0) == 0 ||
            l.rfind("ThreadReset -", 0) == 0 || l.rfind("ThreadResetControl - INICIO", 0) == 0) {
            out.push_back(l);
        }
    }
    return out;
}

// The driver over the real USB link on the fake D2XX, with its reset thread and socket.
class ResetUsbTest : public ::testing::Test {
  protected:
    static constexpr const char* kSerial = "10000001";

    // The driver, closed, over the master with its device in place.
    void Cria(uint32_t major) {
        fp.UseVirtualTime();
        fp.drive.Write("C:\\qevlogx\\keep", "");
        fp.ftdi.AddDevice(kSerial);
        d = std::make_unique<vormic::Driver>(fp.Get(), [this](vormic::Driver& dr) {
            auto l = std::make_unique<vormic::LinkUsbJex>(
                *dr.P.ftdi, dr.log, dr.sinais, dr.espera_ack, [&dr] { return dr.relogio.Agora(); },
                [](uint32_t) {});
            usb = l.get();
            return l;
        });
        d->win_major = major;
    }
    void Monta(uint32_t major) {
        Cria(major);
        ASSERT_EQ(d->link->AbreMaster(), 1);
        ASSERT_TRUE(d->servidor_reset.ConfiguraSocket());
        ASSERT_EQ(d->lCriaThreadReset(), 1);
    }
    void TearDown() override { testsupport::EndDriver(d); }

    std::vector<std::string> Linhas() { return fp.drive.LogLines("Vormic", fp.clock.Now()); }
    // The clock runs until the line is there `vezes` times, and stops there.
    bool EsperaLinha(const std::string& linha, size_t vezes = 1) {
        return fp.time.RunUntil(
            [&] { return fp.drive.CountLogLine("Vormic", fp.clock.Now(), linha) >= vezes; });
    }
    bool Logada(const std::string& linha) {
        return fp.drive.CountLogLine("Vormic", fp.clock.Now(), linha) > 0;
    }
    bool EsperaOcioso() {
        return fp.time.RunUntil([&] { return !d->reset.Ocupada(); });
    }
    // A poll written through the link now: false, and the device untouched, while the master
    // is the reset's.
    bool Poll() {
        const uint8_t poll[] = {0x02, '1', 0xF5, '0', '1', 0xF0, '0', '0', 0x03};
        return usb->blMensagemTxJex(poll, sizeof poll);
    }

    testsupport::FakePlatform fp;
    std::unique_ptr<vormic::Driver> d;
    vormic::LinkUsbJex* usb = nullptr;
};

struct Modo {
    uint32_t major;
    std::vector<std::string> linhas;
    std::vector<std::string> datagramas;
    int resets_dispositivo;
};

class ResetModoTest : public ResetUsbTest, public ::testing::WithParamInterface<Modo> {};

TEST_P(ResetModoTest, ClosesResetsAndReopensTheMaster) {
    const Modo& c = GetParam();
    Monta(c.major);
    fp.udp.QueueReply({kOk});
    fp.udp.QueueReply({kOk});
    d->ResetMaster();
    ASSERT_TRUE(EsperaLinha("ThreadReset - OPEN_OK_MASTER "));
    EXPECT_FALSE(d->reset.EmCurso());
    EXPECT_TRUE(d->link->MasterAberto());
    EXPECT_EQ(LinhasReset(Linhas()), c.linhas);
    EXPECT_EQ(fp.udp.Sent(), c.datagramas);
    EXPECT_EQ(fp.ftdi.Count(FakeFtd2xx::kResetDevice), c.resets_dispositivo);
    EXPECT_EQ(fp.ftdi.Count(FakeFtd2xx::kClose), 1);
    EXPECT_EQ(fp.ftdi.Count(FakeFtd2xx::kOpenEx), 2);
    // No call went to a closed handle.
    for (const auto& call : fp.ftdi.Calls()) EXPECT_EQ(call.status, 0u) << call.function;
}

INSTANTIATE_TEST_SUITE_P(
    Modos, ResetModoTest,
    ::testing::Values(
        Modo{6,
             {"ResetMaster - INICIO_RESET_MASTER", "ResetMaster - SETOU_EVENTO_RESET",
              "ThreadResetControl - INICIO_RESET_MASTER     - MODO_WIN_SEVEN",
              "ThreadReset - FT_CLOSE:  FT_OK", "ThreadReset - SOLICITANDO_RESET_DEV_CON Master",
              "ThreadReset - SOLCITANDO_DISABLE_MASTER", "ThreadReset - SOLCITOU_ENABLE_MASTER ",
              "ThreadReset - FIM RESET MASTER - MODO_WIN_SEVEN",
              "ThreadReset - SOLICITANDO_CONFIGURA_MASTER", "ThreadReset - OPEN_OK_MASTER "},
             {kDisable, kEnable},
             0},
        Modo{
            5,
            {"ResetMaster - INICIO_RESET_MASTER", "ResetMaster - SETOU_EVENTO_RESET",
             "ThreadReset - INICIO_RESET_MASTER     - MODO_WIN_XP",
             "ThreadReset - SOLICITANDO_FT_RESET_DEVICE", "ThreadReset - FT_RESET_DEVICE_OK  FT_OK",
             "ThreadReset - SOLICITANDO_FT_CLOSE", "ThreadReset - FT_CLOSE:  FT_OK",
             "ThreadReset - NUM_CONTA_RESET: 1", "ThreadReset - FIM_RESET_MASTER - MODO_WIN_XP",
             "ThreadReset - SOLICITANDO_CONFIGURA_MASTER", "ThreadReset - OPEN_OK_MASTER "},
            {},
            1}),
    [](const ::testing::TestParamInfo<Modo>& i) {
        return i.param.major > 5 ? std::string("WinSeven") : std::string("WinXp");
    });

// A device reset that fails is logged without a status and the thread goes on to the close and
// the reopen.
TEST_F(ResetUsbTest, AFailedDeviceResetIsLoggedAndTheResetGoesOn) {
    Monta(5);
    fp.ftdi.Fail(FakeFtd2xx::kResetDevice, plat::FT_IO_ERROR, 1);
    d->ResetMaster();
    ASSERT_TRUE(EsperaLinha("ThreadReset - OPEN_OK_MASTER "));
    const auto linhas = Linhas();
    const auto erro = std::find(linhas.begin(), linhas.end(), "ThreadReset - ERRO FT_RESET_DEVICE");
    ASSERT_NE(erro, linhas.end());
    EXPECT_EQ(*(erro + 1), "ThreadReset - SOLICITANDO_FT_CLOSE");
}

// A reopen that fails (the device away) leaves the master the reset's: exchanges give up
// without touching the device, the stuck test frees the request once the thread is idle, and
// the next request resets and tries again. Between requests the thread tries the open at each
// pass of its loop, without a line while the device stays away, and opens the master as soon
// as it is back.
TEST_F(ResetUsbTest, AFailedReopenIsTriedAgainUntilTheDeviceIsBack) {
    const std::string kNaoAchou = "ERRO FT_OPEN_BY_SERIAL_NUMBER FT_DEVICE_NOT_FOUND = 2";
    auto vezes = [&](const std::string& l) {
        return fp.drive.CountLogLine("Vormic", fp.clock.Now(), l);
    };
    Monta(6);
    fp.ftdi.RemoveDevice(kSerial);
    d->ResetMaster();
    ASSERT_TRUE(EsperaLinha("ThreadReset - SOLICITANDO_CONFIGURA_MASTER"));
    ASSERT_TRUE(EsperaOcioso());
    // A second on, well within the stuck test's 5 s: tried again, silently.
    const int aberturas = fp.ftdi.Count(FakeFtd2xx::kOpenEx);
    const int ciclos = fp.ftdi.Count(FakeFtd2xx::kCyclePort);
    const int recargas = fp.ftdi.Count(FakeFtd2xx::kReload);
    ASSERT_TRUE(fp.time.RunFor(1000));
    EXPECT_GE(fp.ftdi.Count(FakeFtd2xx::kOpenEx), aberturas + 4);
    // Only opens: the port is not cycled nor the driver reloaded five times a second.
    EXPECT_EQ(fp.ftdi.Count(FakeFtd2xx::kCyclePort), ciclos);
    EXPECT_EQ(fp.ftdi.Count(FakeFtd2xx::kReload), recargas);
    EXPECT_EQ(vezes(kNaoAchou), 1u);
    EXPECT_FALSE(Logada("ThreadReset - OPEN_OK_MASTER "));
    EXPECT_TRUE(d->reset.EmCurso());
    EXPECT_FALSE(d->link->MasterAberto());
    EXPECT_TRUE(d->link->AguardaReabertura());

    const int escritas = fp.ftdi.Count(FakeFtd2xx::kWrite);
    const int filas = fp.ftdi.Count(FakeFtd2xx::kGetQueueStatus);
    EXPECT_FALSE(Poll());
    d->ResetMaster();
    d->ResetMaster();
    EXPECT_EQ(vezes("ResetMaster - THREAD_RESET_ESTA_OCUPADA - ESPERA_PROXIMO_LOOP"), 1u);
    fp.clock.AdvanceMs(5001);
    d->ResetMaster();
    EXPECT_TRUE(
        EsperaLinha("*** ResetMaster - ERRO_TIME_OUT_EVENTO_RESET - RESETADO_EVENTO_RESET"));
    EXPECT_FALSE(d->reset.EmCurso());
    // Still no handle: the exchange gives up all the same.
    EXPECT_FALSE(Poll());
    EXPECT_EQ(fp.ftdi.Count(FakeFtd2xx::kWrite), escritas);
    EXPECT_EQ(fp.ftdi.Count(FakeFtd2xx::kGetQueueStatus), filas);

    // The next request resets the closed master and fails to open it again, with its lines.
    d->ResetMaster();
    EXPECT_TRUE(EsperaLinha("ThreadReset - ERRO FT_CLOSE:  FT_INVALID_HANDLE = 1"));
    EXPECT_TRUE(EsperaLinha("ThreadReset - SOLICITANDO_CONFIGURA_MASTER", 2));
    ASSERT_TRUE(EsperaOcioso());
    ASSERT_TRUE(fp.time.RunFor(1000));
    EXPECT_EQ(vezes(kNaoAchou), 2u);
    EXPECT_TRUE(d->reset.EmCurso());

    fp.ftdi.AddDevice(kSerial);
    const uint64_t t0 = fp.clock.MonotonicMs();
    ASSERT_TRUE(EsperaLinha("ThreadReset - OPEN_OK_MASTER "));
    EXPECT_LE(fp.clock.MonotonicMs() - t0, 200u);
    EXPECT_FALSE(d->reset.EmCurso());
    EXPECT_TRUE(d->link->MasterAberto());
    EXPECT_FALSE(d->link->AguardaReabertura());
    EXPECT_EQ(fp.udp.Sent().size(), 4u);
    EXPECT_TRUE(Poll());
    ASSERT_TRUE(fp.time.RunFor(1000));
    EXPECT_EQ(vezes("ThreadReset - OPEN_OK_MASTER "), 1u);
}

// A reload whose reopen fails (the device still coming back) is logged as a failure and leaves
// the master waiting to be reopened: the next reset opens it again.
TEST_F(ResetUsbTest, AReloadWhoseReopenFailsIsRetriedByTheNextReset) {
    Monta(5);
    for (int i = 0; i < 8; ++i) d->polling.ContaResetMaster();
    fp.ftdi.Fail(FakeFtd2xx::kOpenEx, plat::FT_DEVICE_NOT_FOUND, 2);
    d->RecarregaDriverSeNecessario();
    EXPECT_TRUE(EsperaLinha("ThreadMain - ERRO FT_RELOAD RESET_DLL"));
    EXPECT_FALSE(Logada("ThreadMain - FT_RELOAD RESET_DLL"));
    EXPECT_FALSE(d->link->MasterAberto());
    EXPECT_TRUE(d->link->AguardaReabertura());
    EXPECT_FALSE(Poll());
    d->ResetMaster();
    ASSERT_TRUE(EsperaLinha("ThreadReset - OPEN_OK_MASTER "));
    EXPECT_TRUE(d->link->MasterAberto());
    EXPECT_FALSE(d->reset.EmCurso());
}

// A reload past the cap whose reopen fails (the device gone again) is tried again by the reset
// thread's loop as soon as the device is back, with no reset asked for.
TEST_F(ResetUsbTest, AReloadWhoseReopenFailsIsTriedAgainByTheResetThread) {
    Monta(5);
    for (int i = 0; i < 8; ++i) d->polling.ContaResetMaster();
    fp.ftdi.RemoveDevice(kSerial);
    d->RecarregaDriverSeNecessario();
    EXPECT_TRUE(Logada("ThreadMain - ERRO FT_RELOAD RESET_DLL"));
    ASSERT_TRUE(fp.time.RunFor(2000));
    EXPECT_FALSE(d->link->MasterAberto());
    fp.ftdi.AddDevice(kSerial);
    ASSERT_TRUE(EsperaLinha("ThreadReset - OPEN_OK_MASTER "));
    EXPECT_TRUE(d->link->MasterAberto());
    EXPECT_TRUE(Poll());
    EXPECT_EQ(fp.ftdi.Count(FakeFtd2xx::kResetDevice), 0);
    EXPECT_FALSE(Logada("ResetMaster - SETOU_EVENTO_RESET"));
}

// A silent server holds the reset no longer than its reply wait, and a close ends the wait.
TEST_F(ResetUsbTest, ASilentServerDoesNotHoldTheClose) {
    fp.udp.silent_waits = true;
    Monta(6);
    d->ResetMaster();
    ASSERT_TRUE(fp.udp.WaitSent(1, 5000));
    const uint64_t t0 = fp.clock.MonotonicMs();
    d->CloseDevice();
    EXPECT_LT(fp.clock.MonotonicMs() - t0, 2000u);
    EXPECT_TRUE(EsperaLinha("ThreadReset     - THREAD_RESET_FINALIZADA"));
}

// A module that never answers, through the polling thread: each exchange gives up after its
// 20 reads, the sixth failure tells the host once and asks for one reset through the reset
// server, and the reopened master is polled again.
TEST_F(ResetUsbTest, ASilentModuleEscalatesToOneResetThroughTheServer) {
    Cria(6);
    fp.ftdi.read_timeout_ms = 0;  // nothing comes: each read ends at once
    fp.udp.QueueReply({kOk});
    fp.udp.QueueReply({kOk});
    d->WindowHandle(0x00120034);
    ASSERT_EQ(d->OpenDevice(1), 1);
    ASSERT_TRUE(EsperaLinha("ThreadReset - OPEN_OK_MASTER "));
    const auto linhas = Linhas();
    const auto falha =
        std::find(linhas.begin(), linhas.end(), "MM_EVENTO_FALHA_COM_JEX            JEX_BO_BI 100");
    ASSERT_NE(falha, linhas.end());
    EXPECT_EQ(std::count(linhas.begin(), falha,
                         "MAX_TENTATIVA_LER_MASTER BYTES_LIDOS: 0 TENTATIVA: 20 JEX: 1"),
              6);
    size_t eventos = 0;
    for (const auto& m : fp.window.Messages()) {
        eventos += m.msg == MM_EVENTO_FALHA_COM_JEX;
        if (m.msg == MM_EVENTO_FALHA_COM_JEX) {
            EXPECT_EQ(m.wparam, 100u);
            EXPECT_EQ(m.lparam, 0);
        }
    }
    EXPECT_EQ(eventos, 1u);
    EXPECT_EQ(
        std::count(linhas.begin(), linhas.end(), "*** TrataErroComJex - RESET_MASTER CONT: 0"), 1);
    EXPECT_EQ(std::count(linhas.begin(), linhas.end(), "ThreadReset - FT_CLOSE:  FT_OK"), 1);
    EXPECT_EQ(fp.udp.Sent(), (std::vector<std::string>{kDisable, kEnable}));
    // Polls go out again on the reopened master.
    const size_t escritas = fp.ftdi.WriteLog().size();
    EXPECT_TRUE(fp.time.RunUntil([&] { return fp.ftdi.WriteLog().size() > escritas; }));
    EXPECT_EQ(d->CloseDevice(), 1);
    EXPECT_TRUE(Logada("------- FIM LOG VORMIC.DLL --------------"));
}

// While the reset thread holds the master for its request, here through two reply waits of a
// silent server, the polling thread exchanges nothing: each reset is one escalation, and the
// count of resets asked for moves once per reset.
TEST_F(ResetUsbTest, OneResetIsOneEscalation) {
    Cria(6);
    fp.udp.silent_waits = true;
    fp.ftdi.read_timeout_ms = 0;
    fp.window.on_send = [this](const testsupport::CaptureWindow::Message&) {
        d->PostRecebido();
        return 0;
    };
    d->WindowHandle(0x00120034);
    ASSERT_EQ(d->OpenDevice(1), 1);
    ASSERT_TRUE(EsperaLinha("ThreadReset - OPEN_OK_MASTER ", 2));
    std::vector<std::string> pedidos;
    for (const auto& l : Linhas()) {
        if (l.rfind("*** TrataErroComJex - RESET_MASTER CONT: ", 0) == 0) pedidos.push_back(l);
        if (l == "ThreadReset - OPEN_OK_MASTER ") pedidos.push_back("reopened");
    }
    ASSERT_GE(pedidos.size(), 4u);
    pedidos.resize(4);
    EXPECT_EQ(pedidos,
              (std::vector<std::string>{"*** TrataErroComJex - RESET_MASTER CONT: 0", "reopened",
                                        "*** TrataErroComJex - RESET_MASTER CONT: 1", "reopened"}));
    EXPECT_EQ(d->CloseDevice(), 1);
}

// A reset under way is never declared stuck: the master would be used while it is being
// closed and opened.
TEST_F(VormicTest, ARequestIsNotStuckWhileTheThreadResets) {
    D().WindowHandle(kHwnd);
    ASSERT_EQ(L().AbreMaster(), 1);
    ASSERT_EQ(D().lCriaThreadReset(), 1);
    std::promise<void> solta;
    std::shared_future<void> soltou = solta.get_future().share();
    std::atomic<bool> dentro{false};
    L().ao_reabrir = [&, soltou] {
        dentro = true;
        soltou.wait();
    };
    D().ResetMaster();
    ASSERT_TRUE(WaitUntil([&] { return dentro.load(); }));
    fp.clock.AdvanceMs(6000);
    D().ResetMaster();
    D().ResetMaster();
    EXPECT_TRUE(D().reset.EmCurso());
    EXPECT_FALSE(Logged("*** ResetMaster - ERRO_TIME_OUT_EVENTO_RESET - RESETADO_EVENTO_RESET"));
    EXPECT_EQ(CountOf("ResetMaster - THREAD_RESET_ESTA_OCUPADA - ESPERA_PROXIMO_LOOP"), 1u);
    solta.set_value();
    ASSERT_TRUE(WaitUntil([&] { return Logged("ThreadReset - OPEN_OK_MASTER "); }));
    EXPECT_FALSE(D().reset.EmCurso());
}

// Requests while the driver closes, and the sixth request.
TEST_F(VormicTest, RequestsThatAreNotHandedOver) {
    D().WindowHandle(kHwnd);
    D().sinais.FLAG_TERMINAR_THREAD = true;
    for (int i = 0; i < 6; ++i) D().ResetMaster();
    EXPECT_EQ(CountOf("ResetMaster - SOLICITADO_TERMINAR_THREAD"), 6u);
    EXPECT_EQ(CountOf("ResetMaster - JEX_MAX_NUM_RESET"), 1u);
    EXPECT_EQ(IndexOf("ResetMaster - JEX_MAX_NUM_RESET") + 1,
              IndexOf("ResetMaster - INICIO_RESET_MASTER", 5));
    testsupport::CaptureWindow::Message m{};
    ASSERT_TRUE(fp.window.WaitFor(MM_EVENTO_MAX_NUM_RESET, 0, &m));
    EXPECT_EQ(m.wparam, 1000u);
    EXPECT_EQ(D().reset.NUM_CONTA_RESET(), 0u);
    EXPECT_FALSE(D().reset.EmCurso());
}

// The polling thread through a reset whose reopen fails: the exchanges keep failing on the
// master that is the reset's, the failures keep escalating, and a later request reopens it.
TEST_F(VormicTest, PollingThroughAFailedReopen) {
    fp.window.on_send = [this](const testsupport::CaptureWindow::Message&) {
        D().PostRecebido();
        return 0;
    };
    D().WindowHandle(kHwnd);
    L().aberturas = {1, -15};
    L().Responde(1, FakeLink::Resposta::Nenhuma);
    ASSERT_EQ(D().OpenDevice(1), 1);
    ASSERT_TRUE(
        WaitUntil([&] { return Logged("ThreadReset - SOLICITANDO_CONFIGURA_MASTER"); }, 10000));
    EXPECT_TRUE(Logged("ThreadReset - FT_CLOSE:  FT_OK"));
    // Six further failures on the closed master: the host is told again, and the request
    // finds the reset in course.
    ASSERT_TRUE(WaitUntil([&] { return Messages(MM_EVENTO_FALHA_COM_JEX) >= 2; }, 10000));
    ASSERT_TRUE(WaitUntil(
        [&] { return Logged("ResetMaster - THREAD_RESET_ESTA_OCUPADA - ESPERA_PROXIMO_LOOP"); }));
    EXPECT_TRUE(Logged("*** TrataErroComJex - RESET_MASTER CONT: 1"));
    fp.clock.AdvanceMs(5001);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Logged("*** ResetMaster - ERRO_TIME_OUT_EVENTO_RESET - RESETADO_EVENTO_RESET");
        },
        10000));
    ASSERT_TRUE(WaitUntil([&] { return Logged("ThreadReset - OPEN_OK_MASTER "); }, 10000));
    EXPECT_TRUE(Logged("ThreadReset - ERRO FT_CLOSE:  FT_INVALID_HANDLE = 1"));
    EXPECT_FALSE(D().reset.EmCurso());
    EXPECT_TRUE(L().MasterAberto());
    // The module answers again: polls go out on the reopened master.
    L().Responde(1, FakeLink::Resposta::Aceita);
    const size_t polls = L().Polls().size();
    EXPECT_TRUE(WaitPolls(polls + 2));
}

// ---- the reset batch

class BatchTest : public VormicTest {
  protected:
    static constexpr const char* kBat = "C:\\ProgramData\\Tarvo\\Tarvo_Reset.bat";
    void Config(const std::string& chaves, bool com_batch = true) {
        fp.drive.Write(kIni, "[Config_Ini]\r\n" + chaves);
        if (com_batch) fp.drive.Write(kBat, "echo\r\n");
        D().config.DefineArquivoIni(kIni);
        D().LeArquivoIni();
    }
    // The polling cycle's look at the schedule.
    size_t Em(int y, int mo, int dd, int h, int mi, int s) {
        fp.clock.Set(y, mo, dd, h, mi, s);
        D().VerificaBatch();
        return fp.processes.Started().size();
    }
};

TEST_F(BatchTest, EachMomentOnceADay) {
    Config("ResetComum=23:00:00\r\n");
    const struct {
        int dia, h, m, s;
        size_t execucoes;
    } wednesday[] = {
        {16, 8, 0, 0, 0},   {16, 22, 44, 54, 0}, {16, 22, 44, 56, 1}, {16, 22, 44, 58, 1},
        {16, 22, 45, 0, 1}, {16, 22, 45, 5, 1},  {16, 22, 59, 55, 1}, {16, 22, 59, 56, 2},
        {16, 23, 0, 4, 2},  {16, 23, 15, 2, 2},  // the earlier run was today's
        {17, 22, 45, 0, 3}, {17, 23, 0, 0, 4},   {17, 23, 0, 1, 4},
    };
    for (const auto& c : wednesday) {
        EXPECT_EQ(Em(2026, 12, c.dia, c.h, c.m, c.s), c.execucoes)
            << c.dia << " " << c.h << ":" << c.m << ":" << c.s;
    }
    // The day log of the 17th: its two runs.
    EXPECT_EQ(CountOf("ExecutaBatch - EXECUTANDO_BATCH: C:\\ProgramData\\Tarvo\\Tarvo_Reset.bat"),
              2u);
    EXPECT_EQ(fp.processes.Started()[0], "batch C:\\ProgramData\\Tarvo\\Tarvo_Reset.bat");
}

TEST_F(BatchTest, StartedAfterTheEarlierMomentRunsAQuarterHourLater) {
    Config("ResetComum=23:00:00\r\n");
    EXPECT_EQ(Em(2026, 12, 16, 22, 50, 0), 0u);
    EXPECT_EQ(Em(2026, 12, 16, 23, 0, 0), 1u);
    EXPECT_EQ(Em(2026, 12, 16, 23, 15, 0), 2u);
    EXPECT_EQ(Em(2026, 12, 16, 23, 15, 3), 2u);
}

// Saturday and Sunday run the weekend time as well as the daily one, each once.
TEST_F(BatchTest, TheWeekend) {
    Config("ResetComum=23:00:00\r\nResetFdS=6:00\r\n");
    const struct {
        int dia, h, m, s;
        size_t execucoes;
    } casos[] = {
        {19, 5, 45, 0, 1}, {19, 6, 0, 0, 2},  {19, 6, 0, 3, 2}, {19, 22, 45, 0, 3},
        {19, 23, 0, 0, 4}, {20, 6, 0, 0, 5},  {20, 6, 0, 4, 5}, {21, 6, 0, 0, 5},
        {21, 5, 45, 0, 5}, {21, 23, 0, 0, 6},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(Em(2026, 12, c.dia, c.h, c.m, c.s), c.execucoes)
            << c.dia << " " << c.h << ":" << c.m << ":" << c.s;
    }
}

TEST_F(BatchTest, AMissingFileIsSilent) {
    Config("ResetComum=23:00:00\r\n", false);
    EXPECT_EQ(Em(2026, 12, 16, 23, 0, 0), 0u);
    EXPECT_FALSE(
        Logged("ExecutaBatch - EXECUTANDO_BATCH: C:\\ProgramData\\Tarvo\\Tarvo_Reset.bat"));
    // Its moment is gone for the day, as a run would be.
    fp.drive.Write(kBat, "echo\r\n");
    EXPECT_EQ(Em(2026, 12, 16, 23, 0, 2), 0u);
}

// On the polling thread: a time that is no time of day arms nothing; a valid one runs the
// batch in a cycle, which waits for it until the driver closes, never ending it.
TEST_F(BatchTest, OnThePollingThread) {
    fp.processes.batch_runs = true;
    fp.clock.Set(2026, 12, 16, 23, 0, 0);
    Config("ResetComum=25:00\r\n");
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().OpenDevice(1), 1);
    ASSERT_TRUE(WaitCycles(3));
    EXPECT_TRUE(fp.processes.Started().empty());
    EXPECT_FALSE(D().config.BATCH_NA_HORA());
    ASSERT_EQ(D().CloseDevice(), 1);

    fp.clock.Set(2026, 12, 16, 22, 44, 58);
    Config("ResetComum=23:00:00\r\n");
    ASSERT_EQ(D().OpenDevice(1), 1);
    ASSERT_TRUE(fp.processes.WaitStarted(1, 5000));
    // The polling thread may still be finishing its step: count once it waits on the batch.
    ASSERT_TRUE(fp.time.Settle());
    const size_t polls = L().Polls().size();
    const uint64_t t0 = fp.clock.MonotonicMs();
    ASSERT_EQ(D().CloseDevice(), 1);
    EXPECT_LT(fp.clock.MonotonicMs() - t0, 2000u);
    EXPECT_TRUE(Logged("ThreadMain      - THREAD_FINALIZADA"));
    // Nothing was polled while the batch ran, and it was left running.
    EXPECT_EQ(L().Polls().size(), polls);
    EXPECT_EQ(fp.processes.Started().size(), 1u);
    fp.processes.Finish();
}

}  // namespace
