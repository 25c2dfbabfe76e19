// The polling thread: the order of the polls, the command hand-over, the driver reload and
// the polling time-out.
#include "driver_fixture.h"

namespace {

TEST_F(VormicTest, PollOrder) {
    struct Case {
        const char* ini;  // nullptr: no file
        int32_t modulos;
        std::vector<int> polls;
        const char* linha;  // a line the reading writes, or nullptr
    };
    const Case cases[] = {
        {"[Config_Ini]\r\nMaxJex=3\r\n", 4, {3, 4, 1, 2, 3, 4}, nullptr},
        {"[Config_Ini]\r\nMaxJex=5\r\n", 2, {5, 1, 2, 1, 2}, nullptr},
        {"[Config_Ini]\r\nMaxJex=0\r\n", 2, {0, 1, 2, 1}, nullptr},
        {nullptr, 3, {1, 2, 3, 1}, nullptr},
        // The tables hold 16 modules: a first module beyond them counts as 1.
        {"[config_ini]\r\nmaxjex=40\r\n",
         3,
         {1, 2, 3, 1},
         "LeArquivoIni    - MAX_JEX_FORA_DA_FAIXA 40 - USANDO 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini ? c.ini : "no file");
        testsupport::FakePlatform p;
        p.UseVirtualTime();
        p.drive.Write("C:\\qevlogx\\keep", "");
        if (c.ini) p.drive.Write(kIni, c.ini);
        FakeLink* l = nullptr;
        vormic::Driver d(p.Get(), [&](vormic::Driver& d) {
            auto f = std::make_unique<FakeLink>(d.espera_ack);
            f->time = &p.time;
            l = f.get();
            return f;
        });
        d.WindowHandle(kHwnd);
        ASSERT_EQ(d.OpenDevice(c.modulos), 1);
        ASSERT_TRUE(l->Espera([&] { return l->Polls().size() >= c.polls.size(); }, 5000));
        d.CloseDevice();
        const auto polls = l->Polls();
        EXPECT_EQ(std::vector<int>(polls.begin(), polls.begin() + c.polls.size()), c.polls);
        if (c.linha) {
            const auto lines = p.drive.LogLines("Vormic", p.clock.Now());
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.linha), lines.end());
        }
    }
}

// The poll carries the table CRC of the file, or 0xFFFF without one.
TEST_F(VormicTest, PollCarriesTheFilesCrc) {
    fp.drive.Write(kIni, "[Config_Ini]\r\nCRC=0x001A\r\n");
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().OpenDevice(1), 1);
    ASSERT_TRUE(WaitPolls(1));
    EXPECT_EQ(D().config.CRC_TAB(), 26u);
    jex::Frame esperado = {};
    const size_t n = jex::MontaFramePolling(esperado, 1, fp.clock.Now(), 26, 0);
    EXPECT_EQ(L().Escritas().front().frame, std::string(reinterpret_cast<char*>(esperado), n));
}

// After more than 7 master resets the first good answer reloads the D2XX driver; at 7 it
// only clears the count.
TEST_F(VormicTest, ReloadAfterEightMasterResetsNotSeven) {
    // Resets asked for by the test are counted on the polling thread, at its next poll: a
    // good answer analysed while the test counts them would clear a part of them.
    L().ao_escrever = [this](const FakeLink::Escrita& e) {
        if (e.comando) return;
        for (int n = resets_pedidos.exchange(0); n > 0; --n) D().polling.ContaResetMaster();
    };
    D().WindowHandle(kHwnd);
    for (int i = 0; i < 7; ++i) D().polling.ContaResetMaster();
    ASSERT_EQ(D().OpenDevice(1), 1);
    ASSERT_TRUE(WaitPolls(2));
    EXPECT_EQ(L().Reloads(), 0);
    EXPECT_EQ(D().polling.CONTA_RESET_MASTER(), 0);
    EXPECT_EQ(Messages(MM_EVENTO_MAX_NUM_RESET), 0u);

    resets_pedidos = 8;
    ASSERT_TRUE(WaitUntil([&] { return Messages(MM_EVENTO_MAX_NUM_RESET) == 1; }));
    EXPECT_EQ(L().Reloads(), 1);
    EXPECT_TRUE(Logged("ThreadMain - FT_RELOAD RESET_DLL"));
    const auto msgs = fp.window.Messages();
    const auto it = std::find_if(msgs.begin(), msgs.end(),
                                 [](const auto& m) { return m.msg == MM_EVENTO_MAX_NUM_RESET; });
    EXPECT_EQ(it->wparam, 1000u);
    EXPECT_EQ(it->lparam, 0);
    EXPECT_FALSE(it->posted);
    // Polling is held: no poll goes out in the next cycles.
    const size_t polls = L().Polls().size();
    ASSERT_TRUE(WaitCycles(3));
    EXPECT_EQ(L().Polls().size(), polls);
    EXPECT_FALSE(D().host.PollingLiberado());
    EXPECT_EQ(D().polling.CONTA_RESET_MASTER(), 0);

    // A reload that fails says so.
    L().reload_ok = false;
    resets_pedidos = 8;
    D().PostRecebido();
    ASSERT_TRUE(WaitUntil([&] { return Messages(MM_EVENTO_MAX_NUM_RESET) == 2; }));
    EXPECT_TRUE(Logged("ThreadMain - ERRO FT_RELOAD RESET_DLL"));
}

// Polling held by an event comes back by itself more than 60 s (61 whole seconds) after the
// last PostRecebido, on the driver's 32-bit clock, also across its wrap.
TEST_F(VormicTest, PollingResumesAfterSixtySeconds) {
    struct Case {
        const char* name;
        uint64_t post_at;  // ms since load; 0: no PostRecebido
    };
    const Case cases[] = {
        {"no PostRecebido", 0},
        {"PostRecebido at 100 s", 100000},
        {"PostRecebido 10 s before the counter wraps", (uint64_t{1} << 32) - 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        fp.window.on_send = nullptr;
        const size_t eventos = Messages(MM_EVENTO_MAX_NUM_RESET);
        const size_t retomadas = CountOf("ThreadMain      - TIMEOUT_ESPERA_POLLING");
        const uint64_t load = fp.clock.MonotonicMs();
        D().WindowHandle(kHwnd);
        if (c.post_at) {
            fp.clock.AdvanceMs(c.post_at);
            D().PostRecebido();
        }
        // An event holds polling.
        for (int i = 0; i < 8; ++i) D().polling.ContaResetMaster();
        ASSERT_EQ(D().OpenDevice(1), 1);
        ASSERT_TRUE(WaitUntil([&] { return Messages(MM_EVENTO_MAX_NUM_RESET) > eventos; }));
        const size_t polls = L().Polls().size();

        // The clock set past the cycle's pause ends a cycle at 60999 ms: still held. The next
        // cycle ends 300 ms later, past 61 s: polling comes back then, and not before.
        ASSERT_TRUE(fp.time.Settle());
        const uint64_t ciclos = D().polling.Ciclos();
        fp.clock.AdvanceMs(load + c.post_at + 60999 - fp.clock.MonotonicMs());
        ASSERT_TRUE(fp.time.Settle());
        EXPECT_EQ(D().polling.Ciclos(), ciclos + 1);
        ASSERT_TRUE(fp.time.RunFor(299));
        EXPECT_EQ(D().polling.Ciclos(), ciclos + 1);
        EXPECT_EQ(CountOf("ThreadMain      - TIMEOUT_ESPERA_POLLING"), retomadas);
        EXPECT_EQ(L().Polls().size(), polls);

        ASSERT_TRUE(fp.time.RunFor(1));
        EXPECT_EQ(L().Polls().size(), polls + 1);
        EXPECT_EQ(CountOf("ThreadMain      - TIMEOUT_ESPERA_POLLING"), retomadas + 1);
        D().CloseDevice();
    }
}

// The host's commands wait in their order, none replacing another; the driver's own frames wait
// in a queue of their own and go out after them.
TEST_F(VormicTest, HostQueueAndDriversQueue) {
    static const uint8_t a[] = {jex::STX, '1', 'A'}, b[] = {jex::STX, '1', 'B'},
                         c[] = {jex::STX, '1', 'C'};
    L().ao_escrever = [this](const FakeLink::Escrita& e) {
        if (e.comando || primeiro.exchange(1) != 0) return;
        // On the polling thread, before it gets to its command wait.
        EXPECT_EQ(D().EnviaComandoThread(a, sizeof a), 1);
        EXPECT_EQ(D().EnviaComandoProprio(c, sizeof c), 1);
        EXPECT_EQ(D().EnviaComandoThread(b, sizeof b), 1);
    };
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().OpenDevice(1), 1);
    ASSERT_TRUE(L().Espera([&] { return L().Comandos().size() >= 3; }, 5000));
    EXPECT_EQ(L().Comandos(), (std::vector<std::string>{"\x02"
                                                        "1A",
                                                        "\x02"
                                                        "1B",
                                                        "\x02"
                                                        "1C"}));
}

// A refused hand-over (the master is closed) replaces nothing.
TEST_F(VormicTest, ARefusedHandOverReplacesNothing) {
    static const uint8_t a[] = {jex::STX, '1', 'A'}, b[] = {jex::STX, '1', 'B'};
    L().ao_escrever = [this](const FakeLink::Escrita& e) {
        if (e.comando || primeiro.exchange(1) != 0) return;
        EXPECT_EQ(D().EnviaComandoThread(a, sizeof a), 1);
        L().Fecha();
        EXPECT_EQ(D().EnviaComandoThread(b, sizeof b), -13);
        EXPECT_EQ(D().EnviaComandoProprio(b, sizeof b), -13);
        L().Reabre();
    };
    EXPECT_EQ(D().EnviaComandoThread(a, sizeof a), -12);  // not open
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().OpenDevice(1), 1);
    ASSERT_TRUE(L().Espera([&] { return L().Comandos().size() >= 1; }, 5000));
    ASSERT_TRUE(WaitPolls(L().Polls().size() + 2));
    EXPECT_EQ(L().Comandos(), (std::vector<std::string>{"\x02"
                                                        "1A"}));
}

// A frame handed over during the pause after a send goes out next, without a further
// hand-over.
TEST_F(VormicTest, AFrameHandedOverDuringThePauseGoesOutNext) {
    static const uint8_t a[] = {jex::STX, '1', 'A'}, b[] = {jex::STX, '1', 'B'};
    L().ao_escrever = [this](const FakeLink::Escrita& e) {
        if (!e.comando && primeiro.exchange(1) == 0) {
            EXPECT_EQ(D().EnviaComandoThread(a, sizeof a), 1);
        } else if (e.comando && e.frame ==
                                    "\x02"
                                    "1A") {
            // Right after the send, before its pause.
            EXPECT_EQ(D().EnviaComandoThread(b, sizeof b), 1);
        }
    };
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().OpenDevice(1), 1);
    ASSERT_TRUE(L().Espera([&] { return L().Comandos().size() >= 2; }, 3000));
    EXPECT_EQ(L().Comandos(), (std::vector<std::string>{"\x02"
                                                        "1A",
                                                        "\x02"
                                                        "1B"}));
}

// While a reset is in course a command is logged and kept, not sent; it goes out after the
// reset, before a later one.
TEST_F(VormicTest, CommandDuringAResetIsKept) {
    static const uint8_t a[] = {jex::STX, '1', 'A'};
    L().ao_escrever = [this](const FakeLink::Escrita& e) {
        if (e.comando || primeiro.exchange(1) != 0) return;
        EXPECT_EQ(D().EnviaComandoThread(a, sizeof a), 1);
        D().reset.MarcaReset();
    };
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().OpenDevice(1), 1);
    ASSERT_TRUE(WaitUntil([&] { return Logged("ThreadMain      - CMD_MASTER - RESET_EM_CURSO"); }));
    EXPECT_TRUE(L().Comandos().empty());
    D().reset.FimReset();
    const uint8_t b[] = {jex::STX, '1', 'B'};
    EXPECT_EQ(D().EnviaComandoThread(b, sizeof b), 1);
    ASSERT_TRUE(L().Espera([&] { return L().Comandos().size() >= 2; }, 3000));
    EXPECT_EQ(L().Comandos(), (std::vector<std::string>{"\x02"
                                                        "1A",
                                                        "\x02"
                                                        "1B"}));
}

// While an acknowledgement is awaited, no poll goes out and the pointer stays; failures
// count on the module awaited.
TEST_F(VormicTest, AwaitedAckReadsOnlyAndCountsOnItsModule) {
    fp.drive.Write(kIni, "[Config_Ini]\r\nMaxJex=2\r\n");
    static const uint8_t cmd[] = {jex::STX, '3', 'X'};
    L().ao_escrever = [this](const FakeLink::Escrita& e) {
        if (e.comando || primeiro.exchange(1) != 0) return;
        L().Responde(3, FakeLink::Resposta::Nenhuma);
        EXPECT_EQ(D().EnviaComandoThread(cmd, sizeof cmd, true), 1);
    };
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().OpenDevice(3), 1);
    ASSERT_TRUE(fp.time.RunUntil([&] { return L().Comandos().size() >= 1; }));
    ASSERT_TRUE(fp.time.RunUntil([&] { return D().polling.CONTA_FALHA(3) >= 3; }));
    EXPECT_TRUE(D().espera_ack.AGUARDA_ACK());
    EXPECT_EQ(D().polling.CONTA_FALHA(2), 0);
    // Only the poll before the command went out.
    EXPECT_EQ(L().Polls(), (std::vector<int>{2}));
    EXPECT_EQ(D().polling.JEX_ATUAL(), 3);
}

}  // namespace
