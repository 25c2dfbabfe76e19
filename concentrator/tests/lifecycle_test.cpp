// Life-cycle exports and the driver's threads.
#include <future>
#include <thread>

#include "driver_fixture.h"
#include "testsupport/scripted_slave.h"

namespace {

using LineList = std::vector<std::string>;
using Call = testsupport::FakeFtd2xx::Call;

TEST_F(DriverTest, SetNumSlavesOutOfRangeLogsNothing) {
    D().WindowHandle(kHwnd);
    for (int32_t n : {0, 5, 0x80, -1, 0x1FF}) EXPECT_EQ(D().SetNumSlaves(n), -1) << n;
    EXPECT_TRUE(Lines().empty());
    EXPECT_FALSE(D().HThread);
}

TEST_F(DriverTest, SetNumSlavesStartsTheThreadsOnceAndNeverLowersTheCount) {
    D().WindowHandle(kHwnd);
    EXPECT_EQ(D().SetNumSlaves(0x103), 1);  // the low byte counts
    EXPECT_EQ(D().NUM_SLAVES.load(), 3);
    EXPECT_EQ(D().SetNumSlaves(2), 1);
    EXPECT_EQ(D().NUM_SLAVES.load(), 3);
    EXPECT_EQ(D().SetNumSlaves(4), 1);
    EXPECT_EQ(D().NUM_SLAVES.load(), 4);
    EXPECT_EQ(CountOf("THREAD CRIADA"), 1u);
    EXPECT_EQ(CountOf("ThreadMain - THREAD INICIADA"), 1u);
    EXPECT_EQ(CountOf("CriaThreadReset - THREAD_RESET_CRIADA_COM_SUCESSO"), 1u);
    EXPECT_EQ(CountOf("SetNumSlave - SOLICITACAO_CREAT_THREAD_RESET_CONCLUIDA"), 1u);
    EXPECT_EQ(
        CountOf("SetNumSlave - ERRO ao Solicitar CriaThread - HThreadAux != INVALID_HANDLE_VALUE"),
        2u);
    EXPECT_TRUE(Logged("CMD SET NUM QEVSLAVES 3"));
    EXPECT_TRUE(Logged("CMD SET NUM QEVSLAVES 2"));
    EXPECT_TRUE(D().host.PollingLiberado());
    EXPECT_EQ(D().SLAVE_ATUAL.load(), 1);
}

// Two host threads start the driver at the same time: the threads are created once, both
// calls are answered and the count is the larger one.
TEST_F(DriverTest, TwoSetNumSlavesAtOnceStartTheThreadsOnce) {
    D().WindowHandle(kHwnd);
    for (size_t rodada = 1; rodada <= 20; ++rodada) {
        std::promise<void> vai;
        const std::shared_future<void> juntas = vai.get_future().share();
        int32_t r[2] = {};
        const auto chama = [&](int i) {
            juntas.wait();
            r[i] = D().SetNumSlaves(2 + i);
        };
        std::thread a(chama, 0), b(chama, 1);
        vai.set_value();
        a.join();
        b.join();
        EXPECT_EQ(r[0], 1);
        EXPECT_EQ(r[1], 1);
        EXPECT_EQ(D().NUM_SLAVES.load(), 3);
        EXPECT_EQ(D().CloseDevice(), 1);
        EXPECT_EQ(CountOf("THREAD CRIADA"), rodada);
        EXPECT_EQ(CountOf("CriaThreadReset - THREAD_RESET_CRIADA_COM_SUCESSO"), rodada);
        EXPECT_EQ(CountOf("ThreadMain - THREAD FINALIZADA"), rodada);
    }
}

TEST_F(DriverTest, SetNumSlavesBeforeWindowHandle) {
    EXPECT_EQ(D().SetNumSlaves(2), -7);
    EXPECT_TRUE(Logged("ERRO HWINDOW INVALID_HANDLE_VALUE"));
    EXPECT_TRUE(Logged("CriaThreadReset - THREAD_RESET_CRIADA_COM_SUCESSO"));
    EXPECT_EQ(D().NUM_SLAVES.load(), 2);
    EXPECT_FALSE(D().HThread);

    D().WindowHandle(kHwnd);
    EXPECT_EQ(D().SetNumSlaves(3), 1);
    EXPECT_TRUE(Logged("THREAD CRIADA"));
    EXPECT_TRUE(
        Logged("SetNumSlave - ERRO ao Solicitar CriaThread - HThreadAux != INVALID_HANDLE_VALUE"));
    EXPECT_EQ(D().NUM_SLAVES.load(), 3);
}

TEST_F(DriverTest, CloseDeviceStopsAResetThreadStartedWithoutAWindow) {
    ASSERT_EQ(D().SetNumSlaves(1), -7);
    EXPECT_EQ(D().CloseDevice(), 1);
    // Stopped and waited for: its last line is in before CloseDevice returns.
    EXPECT_TRUE(Logged("ThreadResetControl - THREAD_RESET_FINALIZADA"));
    EXPECT_FALSE(Logged("CloseDevice - SAIDA_EVENT_RESET_OCORREU_TIMEOUT_THREAD_RESET"));
    EXPECT_FALSE(Logged("------- FIM LOG QEVMASTER.DLL --------------"));
    EXPECT_FALSE(D().HThreadAux);
}

TEST_F(DriverTest, ThreadCreationFailures) {
    struct Case {
        int fail_event_at;
        bool fail_thread;
        int32_t resume_count;
        int32_t code;
        const char* line;
        const char* reset_line;
    };
    const char* ok = "SetNumSlave - SOLICITACAO_CREAT_THREAD_RESET_CONCLUIDA";
    const char* failed = "***SetNumSlave - ERRO_SOLICITACAO_CREAT_THREAD_RESET";
    const Case cases[] = {
        {0, false, -1, -8, "ERRO SAIDAEVENT INVALID_HANDLE_VALUE", ok},
        {1, false, -1, -9, "ERRO ESPERA INVALID_HANDLE_VALUE", ok},
        {2, false, -1, -10, "ERRO CMDEVENT INVALID_HANDLE_VALUE", ok},
        {3, false, -1, 1, "THREAD CRIADA",
         "CriaThreadReset - ERRO_CREAT_EVENTO_RESET - INVALID_HANDLE_VALUE"},
        {-1, true, -1, -11, "ERRO HThread == INVALID_HANDLE_VALUE",
         "CriaThreadReset - ERRO_CREAT_THREAD_AUX - HThreadAux == INVALID_HANDLE_VALUE"},
        {-1, false, 2, -12, "ERRO RESUME THREAD", "CriaThreadReset - ERRO_RESUME_THREAD_RESET"},
    };
    for (const auto& c : cases) {
        testsupport::FakePlatform p;
        p.UseVirtualTime();
        p.drive.Write("C:\\qevlogx\\keep", "");
        p.sync.fail_event_at = c.fail_event_at;
        p.sync.fail_thread = c.fail_thread;
        p.sync.resume_count = c.resume_count;
        qev::Driver d(p.Get());
        d.WindowHandle(kHwnd);
        EXPECT_EQ(d.SetNumSlaves(1), c.code) << c.line;
        const LineList lines = p.drive.LogLines("QevMaster", p.clock.Now());
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.line;
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.reset_line), lines.end()) << c.reset_line;
        const bool reset_failed = std::string(c.reset_line).find("ERRO") != std::string::npos;
        EXPECT_NE(std::find(lines.begin(), lines.end(), reset_failed ? failed : ok), lines.end());
        // Steps after the failure run anyway.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "CMD SET NUM QEVSLAVES 1"), lines.end());
        EXPECT_EQ(d.NUM_SLAVES.load(), 1);
    }
}

TEST_F(DriverTest, RefusedPriorityIsOnlyLogged) {
    fp.sync.fail_priority = true;
    D().WindowHandle(kHwnd);
    EXPECT_EQ(D().SetNumSlaves(1), 1);
    EXPECT_TRUE(Logged("ERRO SETTHREADPRIORITY"));
    EXPECT_TRUE(Logged("CriaThreadReset - ERRO_SET_THREAD_RESET_PRIORITY"));
    EXPECT_TRUE(Logged("THREAD CRIADA"));
}

TEST_F(DriverTest, OpenDeviceTwiceAndOutOfRange) {
    EXPECT_EQ(D().OpenDevice(1), 1);
    const size_t blocks = CountOf("------- INICIO LOG QEVMASTER.DLL -----------");
    EXPECT_EQ(D().OpenDevice(1), -12);
    EXPECT_EQ(Lines().back(), "ERRO QEVMASTER J\xC1 EST\xC1 ABERTO");
    EXPECT_EQ(CountOf("SOLICITADO OPEN QEVMASTER 1"), 2u);
    EXPECT_EQ(D().OpenDevice(2), 1);
    EXPECT_EQ(D().OpenDevice(0x105), -7);
    EXPECT_EQ(D().OpenDevice(0x80), -7);
    EXPECT_EQ(CountOf("------- INICIO LOG QEVMASTER.DLL -----------"), blocks);
    const LineList lines = Lines();
    EXPECT_EQ(LineList(lines.end() - 4, lines.end()),
              (LineList{"SOLICITADO OPEN QEVMASTER 5", "ERRO QEVMASTER FORA DO RANGE 1 A 4",
                        "SOLICITADO OPEN QEVMASTER -128", "ERRO QEVMASTER FORA DO RANGE 1 A 4"}));
}

TEST_F(DriverTest, OpenWithAFailedSettingStaysOpen) {
    fp.ftdi.Fail(Call::kSetBaudRate, plat::FT_IO_ERROR);
    EXPECT_EQ(D().OpenDevice(1), -2);
    EXPECT_EQ(D().OpenDevice(1), -12);
    fp.ftdi.Fail(Call::kOpenEx, plat::FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(D().OpenDevice(3), -1);
    EXPECT_EQ(D().link.HMASTER(3), plat::kFtInvalidHandle);
    EXPECT_EQ(D().OpenDevice(3), 1);
}

TEST_F(DriverTest, VersionReadFailuresAreLoggedOnly) {
    fp.ftdi.Fail(Call::kGetLibraryVersion, plat::FT_OTHER_ERROR);
    fp.ftdi.Fail(Call::kGetDriverVersion, plat::FT_INVALID_HANDLE);
    fp.ftdi.library_version = 0x7;
    EXPECT_EQ(D().OpenDevice(2), 1);
    EXPECT_TRUE(Logged("OpenDevice - ERRO_VERSAO_DLL_FTDI  FT_OTHER_ERROR = 18"));
    EXPECT_TRUE(Logged("OpenDevice - ERRO_VERSAO_DRIVER_FTDI  FT_INVALID_HANDLE = 1"));
    EXPECT_EQ(D().CloseDevice(), 1);
    EXPECT_EQ(D().OpenDevice(2), -12);  // no polling thread: CloseDevice left it open
}

TEST_F(DriverTest, SocketFailuresDoNotChangeTheResult) {
    fp.udp.bind_ok = false;
    EXPECT_EQ(D().OpenDevice(1), 1);
    const LineList lines = Lines();
    EXPECT_EQ(LineList(lines.end() - 2, lines.end()),
              (LineList{"ConfiguraSocket - ERRO AO FAZER O BIND",
                        "OpenDevice - ERRO AO CRIAR O SOCKET"}));
    fp.udp.startup_ok = false;
    EXPECT_EQ(D().OpenDevice(2), 1);
    EXPECT_TRUE(Logged("ConfiguraSocket - ERRO AO ABRIR CONEX\xC3O COM O WINDOWS"));
}

TEST_F(DriverTest, CloseDeviceEndsThreadAndClosesEveryMaster) {
    for (int m = 1; m <= 4; ++m) ASSERT_EQ(D().OpenDevice(m), 1);
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().SetNumSlaves(4), 1);
    // Counters left by failures, resets and version lines.
    for (int i = 0; i < 2; ++i) D().polling.ContaFalha(2);
    for (int i = 0; i < 7; ++i) D().polling.ContaNumReset(2);
    D().polling.ContaMostraVersao();
    fp.ftdi.Fail(Call::kResetDevice, plat::FT_IO_ERROR);
    fp.ftdi.Fail(Call::kClose, plat::FT_IO_ERROR);

    EXPECT_EQ(D().CloseDevice(), 1);
    testsupport::CaptureWindow::Message msg{};
    ASSERT_TRUE(fp.window.WaitFor(MM_EVENTO_THREAD_FINALIZADA, 0, &msg));
    EXPECT_EQ(msg.hwnd, kHwnd);
    EXPECT_EQ(msg.wparam, 1011u);
    EXPECT_EQ(msg.lparam, 0);
    EXPECT_TRUE(msg.posted);

    const LineList lines = Lines();
    // The reset thread is stopped first; the polling thread may log its last exchange.
    const auto reset_end =
        std::find(lines.begin(), lines.end(), "ThreadResetControl - THREAD_RESET_FINALIZADA");
    const auto main_end =
        std::find(lines.begin(), lines.end(), "ThreadMain - LIBERA_SOCKET_CLOSE - MODO_WIN_SEVEN");
    EXPECT_LT(reset_end, main_end);
    const LineList tail(lines.end() - 10, lines.end());
    EXPECT_EQ(
        tail,
        (LineList{
            "ThreadMain - LIBERA_SOCKET_CLOSE - MODO_WIN_SEVEN", "ThreadMain - FECHOU O SOCKET",
            "ThreadMain - THREAD FINALIZADA", "CloseDevice - FECHANDO QEVMASTER 1",
            "CloseDevice - ERRO FT_RESET_DEVICE QEVMASTER 1 FT_IO_ERROR = 4",
            "CloseDevice - ERRO FT_CLOSE QEVMASTER 1 FT_IO_ERROR = 4",
            "CloseDevice - FECHANDO QEVMASTER 2", "CloseDevice - FECHANDO QEVMASTER 3",
            "CloseDevice - FECHANDO QEVMASTER 4", "------- FIM LOG QEVMASTER.DLL --------------"}));
    for (int m = 1; m <= 4; ++m) EXPECT_EQ(D().link.HMASTER(m), plat::kFtInvalidHandle);
    EXPECT_EQ(D().polling.ContaFalhaDe(2), 0);
    EXPECT_EQ(D().polling.NumContaReset(2), 0u);
    EXPECT_EQ(D().polling.ContaMostraVersaoAtual(), 0u);
    EXPECT_EQ(D().NUM_SLAVES.load(), 4);  // kept

    // A second close does nothing; the next open starts a new block.
    const size_t count = Lines().size();
    EXPECT_EQ(D().CloseDevice(), 1);
    EXPECT_EQ(Lines().size(), count);
    EXPECT_EQ(D().OpenDevice(2), 1);
    EXPECT_EQ(CountOf("------- INICIO LOG QEVMASTER.DLL -----------"), 2u);
}

// The host's thread closes the driver while the polling thread is inside an event, and the
// window procedure restarts the driver meanwhile: the restart waits for that close, which
// closes only its own run's master, and the new run polls a master of its own.
TEST_F(DriverTest, ARestartInsideAnEventDuringTheHostsCloseGetsAMasterOfItsOwn) {
    const auto polls = std::make_shared<std::atomic<int>>(0);
    fp.ftdi.SetResponder([polls](const std::string&, const std::string& written) {
        if (written.size() < 3 || written.compare(1, 2, "01") != 0) return std::string();
        return testsupport::AnswerFrame('1', ++*polls == 1
                                                 ? testsupport::ScriptedSlave::EventBody(1, 1, "02")
                                                 : std::string("1100512300001234"));
    });
    const auto reaberto = std::make_shared<std::atomic<int32_t>>(0);
    fp.window.on_send = [this, reaberto](const testsupport::CaptureWindow::Message& m) {
        if (m.msg == MM_EVENTO_THREAD_FINALIZADA || reaberto->load() != 0) return 0;
        // Once the host's close has taken this run's thread.
        const std::function<bool()> tomado = [this] { return D().NumeroExecucao() == 0; };
        fp.time.Block(tomado, testsupport::VirtualTime::kForever);
        D().CloseDevice();
        *reaberto = D().OpenDevice(1);
        D().SetNumSlaves(1);
        D().PostRecebido();
        return 0;
    };
    ASSERT_EQ(D().OpenDevice(1), 1);
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().SetNumSlaves(1), 1);
    ASSERT_TRUE(WaitUntil([&] { return fp.window.Messages().size() >= 1; }, 5000));
    EXPECT_EQ(D().CloseDevice(), 1);
    ASSERT_TRUE(WaitUntil([&] { return reaberto->load() != 0; }, 5000));
    ASSERT_TRUE(fp.time.RunFor(3000));
    EXPECT_EQ(reaberto->load(), 1);
    EXPECT_NE(D().link.HMASTER(1), plat::kFtInvalidHandle);
    EXPECT_EQ(fp.ftdi.UsesAfterClose(), 0);
    for (const auto& l : Lines()) EXPECT_EQ(l.find("FT_INVALID_HANDLE"), std::string::npos) << l;
    EXPECT_GE(polls->load(), 3);
}

}  // namespace

namespace {

// Where the host's close comes from while another call starts the threads.
enum class Fechador {
    OutraThread,  // another host thread, at the same time
    MesmaThread,  // the same thread: a window procedure run inside the call
    Janela,       // the window procedure of the run before's polling thread, held in an event
};

// The close of the host marks its thread, so that its waits are told from the driver's.
thread_local bool tl_fechador = false;

// One driver over its own fakes, whose slave is silent (every poll fails, and each third
// failure asks for a reset) unless it gives one event at the first poll.
struct Corrida {
    explicit Corrida(bool evento) {
        fp.UseVirtualTime();
        fp.drive.Write("C:\\qevlogx\\keep", "");
        fp.ftdi.AddDevice("10000001");
        auto polls = std::make_shared<std::atomic<int>>(0);
        fp.ftdi.SetResponder([evento, polls](const std::string&, const std::string& written) {
            if (!evento || written.size() < 3 || written.compare(1, 2, "01") != 0 ||
                ++*polls != 1) {
                return std::string();
            }
            return testsupport::AnswerFrame('1', testsupport::ScriptedSlave::EventBody(1, 1, "02"));
        });
        fp.sync.on_condition_wait = [this] {
            if (!tl_fechador) return;
            {
                std::lock_guard<std::mutex> hold(mu);
                fechador_esperando = true;
            }
            cv.notify_all();
        };
        fp.sync.on_create_thread = [this] {
            if (--criacoes_ate_fechar == 0) fechar();
        };
        d = std::make_unique<qev::Driver>(fp.Get());
        d->WindowHandle(0x00120034);
    }
    // The other host thread calls through `d`: it ends before `d` is emptied.
    ~Corrida() {
        if (d) d->CloseDevice();
        if (outra.joinable()) outra.join();
        d.reset();
    }
    // Once the close is done or waits for its turn.
    bool FechamentoAndou() {
        return testsupport::WaitOn(&fp.time, mu, cv, 10000,
                                   [&] { return fechador_esperando || fechou; });
    }
    void Fechou() {
        {
            std::lock_guard<std::mutex> hold(mu);
            fechou = true;
        }
        cv.notify_all();
        fp.time.Notify();
    }
    bool Fechado() {
        std::lock_guard<std::mutex> hold(mu);
        return fechou;
    }
    std::vector<std::string> Linhas() { return fp.drive.LogLines("QevMaster", fp.clock.Now()); }

    testsupport::FakePlatform fp;
    std::unique_ptr<qev::Driver> d;
    std::atomic<int> criacoes_ate_fechar{-1};
    std::function<void()> fechar;
    std::thread outra;
    std::mutex mu;
    std::condition_variable cv;
    bool fechador_esperando = false;  // guarded by mu
    bool fechou = false;              // guarded by mu
};

// The host closes the driver while SetNumSlaves starts the threads, the close landing as the
// polling thread or the reset thread is created: each call is one step with respect to the
// other. After both the driver is closed (or, for a close made inside the start on its own
// thread before the polling thread exists, running), no thread of an ended run sits in a slot,
// and the next run has a reset thread of its own that takes its master's resets to the reset
// server.
TEST(LifecycleSteps, ACloseDuringTheStartOfTheThreadsIsOneStepWithIt) {
    struct Caso {
        Fechador de;
        int na_criacao;  // 1: the polling thread, 2: the reset thread
        bool fechado;
    };
    const Caso casos[] = {
        {Fechador::OutraThread, 1, true},  {Fechador::OutraThread, 2, true},
        {Fechador::MesmaThread, 1, false}, {Fechador::MesmaThread, 2, true},
        {Fechador::Janela, 1, true},       {Fechador::Janela, 2, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message()
                     << "close from " << static_cast<int>(c.de) << " at creation " << c.na_criacao);
        Corrida k(c.de == Fechador::Janela);
        qev::Driver& d = *k.d;
        std::atomic<bool> solta{false}, primeira{true};
        if (c.de == Fechador::Janela) {
            // The run before: its polling thread holds its first event until told to close.
            k.fp.window.on_send = [&](const testsupport::CaptureWindow::Message&) {
                if (!primeira.exchange(false)) return 0;
                tl_fechador = true;
                const std::function<bool()> vai = [&] { return solta.load(); };
                k.fp.time.Block(vai, testsupport::VirtualTime::kForever);
                d.CloseDevice();
                tl_fechador = false;
                k.Fechou();
                return 0;
            };
            ASSERT_EQ(d.OpenDevice(1), 1);
            ASSERT_EQ(d.SetNumSlaves(1), 1);
            ASSERT_TRUE(
                k.fp.window.WaitUntil([&] { return !k.fp.window.Messages().empty(); }, 10000));
            ASSERT_EQ(d.CloseDevice(), 1);  // lets it go, held in the window procedure
        }
        ASSERT_EQ(d.OpenDevice(1), 1);
        k.fechar = [&] {
            switch (c.de) {
                case Fechador::MesmaThread:
                    d.CloseDevice();
                    k.Fechou();
                    return;
                case Fechador::OutraThread:
                    k.outra = std::thread([&] {
                        tl_fechador = true;
                        d.CloseDevice();
                        k.Fechou();
                    });
                    break;
                case Fechador::Janela:
                    k.fp.time.Change([&] { solta = true; });
                    break;
            }
            EXPECT_TRUE(k.FechamentoAndou());
        };
        k.criacoes_ate_fechar = c.na_criacao;
        EXPECT_EQ(d.SetNumSlaves(1), 1);
        ASSERT_TRUE(k.fp.time.RunUntil([&] { return k.Fechado(); }, 10000));
        if (k.outra.joinable()) k.outra.join();
        ASSERT_TRUE(k.fp.time.RunFor(1000));
        {
            std::lock_guard<std::mutex> hold(d.handles_lock);
            EXPECT_EQ(d.HThread == nullptr, c.fechado);
            EXPECT_EQ(d.HThreadAux == nullptr, c.fechado);
            // A reset thread in the slot is the present run's.
            if (d.HThreadAux) {
                EXPECT_TRUE(d.reset_ctx && d.reset_ctx->execucao == d.NumeroExecucao());
            }
        }
        EXPECT_EQ(d.link.HMASTER(1) == plat::kFtInvalidHandle, c.fechado);

        // The next run, as a host starts it again; its silent slave is reset within seconds.
        if (!c.fechado) d.CloseDevice();
        const size_t desde = k.Linhas().size();
        const size_t enviados = k.fp.udp.Sent().size();
        EXPECT_EQ(d.OpenDevice(1), 1);
        EXPECT_EQ(d.SetNumSlaves(1), 1);
        ASSERT_TRUE(k.fp.time.RunFor(10000));
        const auto sent = k.fp.udp.Sent();
        EXPECT_GT(sent.size(), enviados);
        if (sent.size() > enviados) {
            EXPECT_EQ(sent[enviados], std::string("disable *VID_0124*PID_1603", 27));
        }
        const auto linhas = k.Linhas();
        const std::vector<std::string> novas(linhas.begin() + static_cast<long>(desde),
                                             linhas.end());
        for (const char* l :
             {"SetNumSlave - ERRO ao Solicitar CriaThread - HThreadAux != INVALID_HANDLE_VALUE",
              "*** ResetQevMaster - ERRO THREAD RESET - HThreadAux -> INVALID_HANDLE_VALUE"}) {
            EXPECT_EQ(std::count(novas.begin(), novas.end(), l), 0) << l;
        }
        EXPECT_EQ(k.fp.ftdi.UsesAfterClose(), 0);
    }
}

}  // namespace
