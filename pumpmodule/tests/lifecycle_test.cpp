// Life-cycle exports and the driver's threads.
#include "driver_fixture.h"

namespace {

constexpr const char* kBanner = "------- INICIO LOG VORMIC.DLL -----------";
constexpr const char* kFim = "------- FIM LOG VORMIC.DLL --------------";

TEST_F(VormicTest, OpenDeviceTwiceChangesTheModuleCountButWritesOneBlock) {
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().OpenDevice(0x104), 1);  // the low byte counts
    EXPECT_EQ(D().polling.NUM_JEX(), 4);
    size_t refusals = 0;
    for (int32_t n : {2, 7}) {
        EXPECT_EQ(D().OpenDevice(n), -13);
        // The polling thread writes its own lines meanwhile: the refusal's is counted.
        EXPECT_EQ(CountOf("ERRO_MASTER_JA_ESTA_ABERTO"), ++refusals);
        EXPECT_EQ(D().polling.NUM_JEX(), n);
    }
    EXPECT_EQ(CountOf(kBanner), 1u);
    EXPECT_EQ(CountOf("THREAD_CRIADA"), 1u);
}

TEST_F(VormicTest, CloseDeviceBeforeOpenAndTwice) {
    EXPECT_EQ(D().CloseDevice(), 1);
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().OpenDevice(1), 1);
    EXPECT_EQ(D().CloseDevice(), 1);
    EXPECT_EQ(D().CloseDevice(), 1);
    EXPECT_EQ(CountOf(kFim), 1u);
    EXPECT_EQ(L().Fechamentos(), 1);
}

TEST_F(VormicTest, AFailedMasterOpenStartsNothingAndCanBeRetried) {
    L().aberturas = {-16};
    D().WindowHandle(kHwnd);
    EXPECT_EQ(D().OpenDevice(3), -16);
    EXPECT_EQ(D().polling.NUM_JEX(), 3);
    EXPECT_FALSE(D().hThread);
    EXPECT_FALSE(Logged("THREAD_CRIADA"));
    EXPECT_FALSE(Logged("lCriaThreadReset - THREAD_RESET_CRIADA_COM_SUCESSO"));
    EXPECT_EQ(D().CloseDevice(), 1);
    EXPECT_FALSE(Logged(kFim));

    EXPECT_EQ(D().OpenDevice(3), 1);
    EXPECT_EQ(CountOf(kBanner), 2u);
    EXPECT_TRUE(WaitPolls(1));
}

// Each creation failure returns its code; the reset and price threads are still asked for.
TEST_F(VormicTest, ThreadCreationFailures) {
    const char* reset_ok = "OpenDevice      - SOLICITACAO_CREAT_THREAD_RESET_CONCLUIDA";
    const char* reset_erro = "*** OpenDevice   - ERRO_SOLICITACAO_CREAT_THREAD_RESET";
    const char* preco_ok = "OpenDevice      - SOLICITACAO_CREAT_THREAD_TROCA_PRECO_CONCLUIDA";
    const char* preco_erro = "*** OpenDevice   - ERRO_SOLICITACAO_CREAT_THREAD_TROCA_PRECO";
    struct Case {
        uint32_t janela;
        int fail_event_at;
        bool fail_thread;
        int32_t resume_count;
        int32_t code;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {0xFFFFFFFF,
         -1,
         false,
         -1,
         -9,
         {"ERRO hWdHandle INVALID_HANDLE_VALUE", reset_ok, preco_ok}},
        {0, 0, false, -1, -10, {"ERRO hEventoSaida INVALID_HANDLE_VALUE", reset_ok, preco_ok}},
        {kHwnd, 1, false, -1, -11, {"ERRO hEventoEspera INVALID_HANDLE_VALUE", reset_ok, preco_ok}},
        {kHwnd, 2, false, -1, -12, {"ERRO hEventoCmd INVALID_HANDLE_VALUE", reset_ok, preco_ok}},
        {kHwnd,
         3,
         false,
         -1,
         1,
         {"THREAD_CRIADA", "lCriaThreadReset - ERRO_CREAT_EVENTO_RESET - INVALID_HANDLE_VALUE",
          reset_erro, preco_ok}},
        {kHwnd,
         -1,
         true,
         -1,
         -8,
         {"ERRO HANDLE_INVALIDO",
          "lCriaThreadReset - ERRO_CREAT_THREAD_RESET - hThreadReset == INVALID_HANDLE_VALUE",
          reset_erro,
          "lCriaThreadTrocaPreco - ERRO_CREAT_THREAD_TROCA_PRECO - hThreadTrocaPreco == "
          "INVALID_HANDLE_VALUE",
          preco_erro}},
        {kHwnd,
         -1,
         false,
         2,
         -14,
         {"ERRO RESUME_THREAD", "lCriaThreadReset - ERRO_RESUME_THREAD_RESET", reset_erro,
          "lCriaThreadTrocaPreco - ERRO_RESUME_THREAD_TROCA_PRECO", preco_erro}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.front());
        testsupport::FakePlatform p;
        p.UseVirtualTime();
        p.drive.Write("C:\\qevlogx\\keep", "");
        p.sync.fail_event_at = c.fail_event_at;
        p.sync.fail_thread = c.fail_thread;
        p.sync.resume_count = c.resume_count;
        vormic::Driver d(
            p.Get(), [](vormic::Driver& d) { return std::make_unique<FakeLink>(d.espera_ack); });
        d.WindowHandle(c.janela);
        EXPECT_EQ(d.OpenDevice(2), c.code);
        const auto lines = p.drive.LogLines("Vormic", p.clock.Now());
        for (const auto& l : c.lines) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << l;
        }
        // The master is open whatever the threads did.
        EXPECT_EQ(d.OpenDevice(2), -13);
        EXPECT_EQ(d.CloseDevice(), 1);
    }
}

TEST_F(VormicTest, RefusedPrioritiesAreOnlyLogged) {
    fp.sync.fail_priority = true;
    D().WindowHandle(kHwnd);
    EXPECT_EQ(D().OpenDevice(1), 1);
    EXPECT_TRUE(Logged("ERRO SETTHREADPRIORITY"));
    EXPECT_TRUE(Logged("lCriaThreadReset - ERRO_SET_THREAD_RESET_PRIORITY"));
    EXPECT_TRUE(Logged("lCriaThreadTrocaPreco - ERRO_SET_THREAD_TROCA_PRECO_PRIORITY"));
    EXPECT_TRUE(Logged("lCriaThreadTrocaPreco - THREAD_TROCA_PRECO_CRIADA_COM_SUCESSO"));
}

// CloseDevice waits for every thread it started: their last lines are in before its own.
TEST_F(VormicTest, CloseDeviceJoinsEveryThread) {
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().OpenDevice(1), 1);
    ASSERT_TRUE(WaitPolls(1));
    EXPECT_EQ(D().CloseDevice(), 1);
    const long fim = IndexOf(kFim);
    ASSERT_GE(fim, 0);
    for (const char* l :
         {"ThreadMain      - THREAD_FINALIZADA", "ThreadReset     - THREAD_RESET_FINALIZADA",
          "ThreadTrocaPreco     - THREAD_TROCA_PRECO_FINALIZADA",
          "ThreadMain      - FECHOU_O_SOCKET"}) {
        const long i = IndexOf(l);
        EXPECT_GE(i, 0) << l;
        EXPECT_LT(i, fim) << l;
    }
    EXPECT_FALSE(Logged("CloseDevice     - OCORREU_TIMEOUT_EVENTO_SAIDA"));
    EXPECT_TRUE(D().anteriores.Vazia());
    const auto msgs = fp.window.Messages();
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs.back().msg, MM_EVENTO_THREAD_FINALIZADA);
    EXPECT_EQ(msgs.back().wparam, 1011u);
    EXPECT_EQ(msgs.back().lparam, 0);
    EXPECT_TRUE(msgs.back().posted);
}

// The host closes from its window procedure, inside the event, and opens again at once:
// the close does not hang, and the new polling thread starts only after the old one ended.
TEST_F(VormicTest, CloseFromTheWindowProcedureAndAFastReopen) {
    std::atomic<int> fechou{0};
    fp.window.on_send = [&](const testsupport::CaptureWindow::Message& m) {
        if (m.msg == MM_EVENTO_MAX_NUM_RESET && fechou.load() == 0) {
            fechou = D().CloseDevice();
        }
        return 1;
    };
    // The event comes once the open has returned: the polling thread would otherwise wait for
    // the open's end inside the close, and the open's pause on the clock for the thread.
    L().ao_escrever = [this](const FakeLink::Escrita& e) {
        if (e.comando) return;
        for (int n = resets_pedidos.exchange(0); n > 0; --n) D().polling.ContaResetMaster();
    };
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().OpenDevice(1), 1);
    resets_pedidos = 8;
    ASSERT_TRUE(WaitUntil([&] { return fechou.load() == 1; }));
    EXPECT_EQ(D().OpenDevice(1), 1);
    ASSERT_TRUE(WaitUntil([&] { return CountOf("ThreadMain      - THREAD_INICIADA") == 2; }));
    const long fim_antigo = IndexOf("ThreadMain      - THREAD_FINALIZADA");
    ASSERT_GE(fim_antigo, 0);
    EXPECT_LT(fim_antigo, IndexOf("ThreadMain      - THREAD_INICIADA", 1));
    EXPECT_LT(IndexOf("ThreadReset     - THREAD_RESET_FINALIZADA"),
              IndexOf("ThreadResetControl - THREAD_RESET_INICIADA", 1));
    EXPECT_EQ(CountOf(kFim), 1u);
    EXPECT_TRUE(WaitPolls(2));
}

// While the master is closed for a reset the driver is still open.
TEST_F(VormicTest, OpenDeviceDuringAMasterResetIsRefused) {
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().OpenDevice(2), 1);
    D().reset.MarcaReset();
    L().Fecha();
    EXPECT_EQ(D().OpenDevice(3), -13);
    EXPECT_EQ(D().polling.NUM_JEX(), 3);
    EXPECT_EQ(CountOf(kBanner), 1u);
    EXPECT_EQ(CountOf("THREAD_CRIADA"), 1u);
}

// Without a master the polling thread has nothing to do: it waits between its cycles.
TEST_F(VormicTest, CyclesWithoutAMasterWait) {
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().OpenDevice(1), 1);
    ASSERT_TRUE(WaitPolls(1));
    L().Fecha();
    ASSERT_TRUE(WaitCycles(1));
    const int antes = L().Consultas();
    const uint64_t t0 = fp.clock.MonotonicMs();
    // Two looks at the master per cycle, and each cycle waits its 300 ms.
    ASSERT_TRUE(WaitCycles(5));
    EXPECT_EQ(L().Consultas(), antes + 10);
    EXPECT_EQ(fp.clock.MonotonicMs() - t0, 1500u);
    EXPECT_EQ(D().CloseDevice(), 1);
}

// A module count above the 16 the tables hold: modules 1-16 are polled, with a line.
TEST_F(VormicTest, ModuleCountAbove16PollsTheSixteen) {
    fp.drive.Write(kIni, "[Config_Ini]\r\nMaxJex=15\r\n");
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().OpenDevice(20), 1);
    ASSERT_TRUE(WaitPolls(4));
    const auto polls = L().Polls();
    EXPECT_EQ(std::vector<int>(polls.begin(), polls.begin() + 4), (std::vector<int>{15, 16, 1, 2}));
    EXPECT_TRUE(Logged("OpenDevice      - NUM_JEX 20 ACIMA_DE_16 - POLLING_DOS_JEX_1_A_16"));
}

}  // namespace
