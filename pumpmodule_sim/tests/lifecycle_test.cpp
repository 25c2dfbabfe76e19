// Open, close, the polling thread, the failure count and the command hand-over.
#include "sim_fixture.h"
#include "tests/reopen_cases.h"

namespace {

// A simulator whose modules `presentes` answer each poll with the no-event answer.
std::function<std::vector<Datagrama>(const std::string&)> Modulos(std::string presentes) {
    return [presentes](const std::string& d) -> std::vector<Datagrama> {
        if (d.size() < 5 || d.compare(3, 2, "01") != 0) return {};
        if (presentes.find(d[1]) == std::string::npos) return {};
        return {{Resposta(d[1], "01",
                          "\xF4"
                          "3101")}};
    };
}

TEST_F(SimTest, OpenPollsAndCloseEndsTheThreadWhichClosesTheSocket) {
    udp.responder = Modulos("12");
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().OpenDevice(2), 1);
    EXPECT_EQ(D().OpenDevice(2), -13);
    ASSERT_TRUE(udp.WaitSent(4, 5000));
    EXPECT_EQ(Polled().substr(0, 4), "1212");
    ASSERT_EQ(D().CloseDevice(), 1);
    EXPECT_EQ(udp.OpenSockets(), 0);
    EXPECT_FALSE(D().ThreadAtiva());

    const auto lines = Lines();
    auto at = [&](const std::string& l) {
        return std::find(lines.begin(), lines.end(), l) - lines.begin();
    };
    EXPECT_LT(at("OpenDevice - CONFIGUROU O SOCKET"), at("THREAD CRIADA"));
    EXPECT_EQ(CountOf("ERRO - COMUNICA\xC7\xC3O J\xC1 INICIADA"), 1u);
    EXPECT_EQ(CountOf("------- INICIO LOG VORMIC.DLL -----------"), 1u);
    EXPECT_LT(at("ThreadMain - THREAD INICIADA"), at("ThreadMain - FECHOU O SOCKET"));
    EXPECT_LT(at("ThreadMain - FECHOU O SOCKET"), at("ThreadMain - THREAD FINALIZADA"));
    EXPECT_LT(at("ThreadMain - THREAD FINALIZADA"),
              at("------- FIM LOG VORMIC.DLL --------------"));
    EXPECT_EQ(CountOf("CloseDevice - SAIDA_EVENT OCORREU TIMEOUT"), 0u);
    const auto msgs = fp.window.Messages();
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs.back().msg, MM_EVENTO_THREAD_FINALIZADA);
    EXPECT_EQ(msgs.back().wparam, 1011u);
    EXPECT_TRUE(msgs.back().posted);

    // A second run starts clean.
    ASSERT_EQ(D().OpenDevice(2), 1);
    ASSERT_EQ(D().CloseDevice(), 1);
}

TEST_F(SimTest, CloseBeforeOpenWritesNothing) {
    EXPECT_EQ(D().CloseDevice(), 1);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(SimTest, ModulesPolledInTurn) {
    struct Caso {
        int32_t modulos;
        std::string ordem;
    };
    const Caso casos[] = {
        {3, "12312"},
        {0, "11111"},
        {0x102, "12121"},  // the low byte counts
        {20, "123456789ABCDEFG12"},
    };
    udp.responder = Modulos("123456789ABCDEFG");
    D().WindowHandle(kHwnd);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.modulos);
        ASSERT_EQ(D().OpenDevice(c.modulos), 1);
        ASSERT_EQ(D().CloseDevice(), 1);
        // The thread's step from module to module, from where an open starts.
        D().polling.DefineJexAtual(1);
        std::string ordem;
        for (size_t i = 0; i < c.ordem.size(); ++i) {
            ordem += static_cast<char>(jex::NumParaCarac(D().polling.JEX_ATUAL()));
            D().polling.AvancaJex();
        }
        EXPECT_EQ(ordem, c.ordem);
    }
}

TEST_F(SimTest, PollFrameCarriesNoTableCrcAndTheFetchFlag) {
    udp.responder = Modulos("1");
    D().config.DefineFlagAbastHost(3);
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().OpenDevice(1), 1);
    ASSERT_TRUE(udp.WaitSent(1, 5000));
    D().CloseDevice();
    jex::Frame esperado;
    const size_t n = jex::MontaFramePolling(esperado, 1, fp.clock.Now(), 0, 3);
    EXPECT_EQ(udp.Sent()[0].bytes, std::string(reinterpret_cast<char*>(esperado), n) + '\0');
    EXPECT_EQ(udp.Sent()[0].bytes.size(), 29u);
    EXPECT_EQ(udp.SentTexts()[0].substr(20, 4), "0000");
}

TEST_F(SimTest, EverySixthFailureOfAModuleIsReportedOnItsOwn) {
    D().WindowHandle(kHwnd);
    D().espera_ack.Arma(4, true);
    for (int i = 0; i < 5; ++i) D().TrataErroComJex(3);
    D().TrataErroComJex(2);
    EXPECT_EQ(Messages(MM_EVENTO_FALHA_COM_JEX), 0u);
    D().TrataErroComJex(3);
    ASSERT_EQ(Messages(MM_EVENTO_FALHA_COM_JEX), 1u);
    const auto msgs = fp.window.Messages();
    ASSERT_EQ(msgs.size(), 2u);
    const auto m = msgs[0];
    EXPECT_EQ(m.msg, static_cast<uint32_t>(MM_EVENTO_FALHA_COM_JEX));
    EXPECT_EQ(m.wparam, 300u);
    EXPECT_EQ(m.lparam, 0);
    EXPECT_FALSE(m.posted);
    // The command that awaited its acknowledgement is told it failed, under its own module.
    EXPECT_EQ(msgs[1].msg, static_cast<uint32_t>(MM_RESPONDEU_ACK));
    EXPECT_EQ(msgs[1].wparam, 400u);
    EXPECT_EQ(msgs[1].lparam, 7);
    EXPECT_FALSE(D().espera_ack.AGUARDA_ACK());
    EXPECT_FALSE(D().espera_ack.AGUARDA_ACK_CMD());
    // Three more reports: the MAX FALHA line only for the first three since the open.
    for (int i = 0; i < 18; ++i) D().TrataErroComJex(3);
    EXPECT_EQ(Messages(MM_EVENTO_FALHA_COM_JEX), 4u);
    EXPECT_EQ(CountOf("***ERRO MAX FALHA COMUNICACAO COM JEX 3 - MAX_ERRO: 4"), 3u);
    EXPECT_EQ(CountOf("MM_EVENTO_FALHA_COM_JEX            JEX_BO_BI 300"), 4u);
    // A frame without a module counts on entry 0.
    const uint8_t sem[] = {0x02, 'Z'};
    EXPECT_EQ(D().ucObtemEndJex(sem, sizeof sem), 0);
    EXPECT_EQ(CountOf("***ERRO - ucObtemEndJex retornou zero!"), 1u);
}

TEST_F(SimTest, ASilentModuleIsReportedAtTheSixthMissAndPollingRests) {
    udp.espera = false;
    udp.responder = Modulos("");
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().OpenDevice(1), 1);
    ASSERT_TRUE(fp.window.WaitFor(MM_EVENTO_FALHA_COM_JEX, 10000));
    const size_t polls = Polled().size();
    EXPECT_EQ(polls, 6u);
    EXPECT_EQ(CountOf("ThreadMain - ERRO_OBTEM_DADOS_SOCKET"), 6u);
    // Nothing more is polled until the host acknowledges, however long it takes (no resume
    // after 60 s in this build).
    ASSERT_TRUE(fp.time.RunFor(120000));
    EXPECT_EQ(Polled().size(), polls);
    D().PostRecebido();
    ASSERT_TRUE(udp.WaitSent(polls + 1, 5000));
    D().CloseDevice();
}

// Module 1 answers; module 2 is silent while another sender answers for it. Those answers
// are not read: module 2 is reported at its sixth poll, each of its receives lasting its six
// whole steps, and the polls went on in turn until then.
TEST_F(SimTest, ASilentModuleIsReportedDespiteAnotherSendersAnswers) {
    const auto modulo1 = Modulos("1");
    udp.responder = [modulo1](const std::string& d) -> std::vector<Datagrama> {
        if (d.size() > 4 && d[1] == '2') {
            return {{Resposta('2', "01",
                              "\xF4"
                              "3101"),
                     21001}};
        }
        return modulo1(d);
    };
    std::string ate_o_relato;
    uint64_t relato_ms = 0;
    fp.window.on_send = [&](const testsupport::CaptureWindow::Message& m) {
        if (m.msg == MM_EVENTO_FALHA_COM_JEX && ate_o_relato.empty()) {
            ate_o_relato = Polled();
            relato_ms = fp.clock.MonotonicMs();
        }
        return 0;
    };
    D().WindowHandle(kHwnd);
    const uint64_t inicio = fp.clock.MonotonicMs();
    ASSERT_EQ(D().OpenDevice(2), 1);
    // The event is sent before its log line is written: both are waited for.
    ASSERT_TRUE(WaitUntil([&] {
        return Messages(MM_EVENTO_FALHA_COM_JEX) > 0 &&
               Logged("MM_EVENTO_FALHA_COM_JEX            JEX_BO_BI 200");
    }));
    EXPECT_EQ(ate_o_relato, "121212121212");
    // Each round: module 1's answer taken at the end of its first step, the 300 ms between
    // polls, module 2's six steps and the 300 ms again; the report ends the sixth round's miss.
    EXPECT_EQ(relato_ms - inicio, 6 * (100 + 300 + 600 + 300) - 300u);
    for (const auto& m : fp.window.Messages()) {
        if (m.msg == MM_EVENTO_FALHA_COM_JEX) {
            EXPECT_EQ(m.wparam, 200u);
        }
    }
    EXPECT_EQ(CountOf("ThreadMain - ERRO_OBTEM_DADOS_SOCKET"), 6u);
    EXPECT_EQ(CountOf("***ERRO MAX FALHA COMUNICACAO COM JEX 2 - MAX_ERRO: 4"), 1u);
    EXPECT_EQ(CountOf("MM_EVENTO_FALHA_COM_JEX            JEX_BO_BI 200"), 1u);
    EXPECT_EQ(CountOf("JEX_VORMIC 1 - VERSAO 3.1.0.1"), 1u);
    EXPECT_EQ(CountOf("JEX_VORMIC 2 - VERSAO 3.1.0.1"), 0u);
    D().CloseDevice();
}

TEST_F(SimTest, SocketThatCannotBeSetUpStartsNothing) {
    udp.bind_ok = false;
    D().WindowHandle(kHwnd);
    EXPECT_EQ(D().OpenDevice(1), -15);
    EXPECT_EQ(CountOf("OpenDevice - ERRO AO CRIAR O SOCKET"), 1u);
    EXPECT_FALSE(D().ThreadAtiva());
    EXPECT_FALSE(D().COMUNICACAO_INICIADA.load());
    const uint8_t f[] = {0x02, '1'};
    EXPECT_EQ(D().EnviaComandoThread(f, 2), -1);
    EXPECT_EQ(D().CloseDevice(), 1);
    EXPECT_EQ(CountOf("------- FIM LOG VORMIC.DLL --------------"), 0u);
    // Once the socket can be made, the driver opens.
    udp.bind_ok = true;
    EXPECT_EQ(D().OpenDevice(1), 1);
    EXPECT_EQ(D().CloseDevice(), 1);
}

TEST_F(SimTest, AFailedThreadStartUndoesTheLink) {
    struct Caso {
        const char* nome;
        uint32_t hwnd;
        int falha_evento;
        bool falha_thread;
        int32_t resume;
        int32_t codigo;
        const char* linha;
    };
    const Caso casos[] = {
        {"window", 0xFFFFFFFF, -1, false, -1, -9, "ERRO hWdHandle INVALID_HANDLE_VALUE"},
        {"exit event", kHwnd, 0, false, -1, -10, "ERRO hEventoSaida INVALID_HANDLE_VALUE"},
        {"pause event", kHwnd, 1, false, -1, -11, "ERRO hEventoEspera INVALID_HANDLE_VALUE"},
        {"command event", kHwnd, 2, false, -1, -12, "ERRO hEventoCmd INVALID_HANDLE_VALUE"},
        {"socket event", kHwnd, 3, false, -1, -1,
         "ERRO_CREATE_EVENTO_SOCKET - INVALID_HANDLE_VALUE"},
        {"thread", kHwnd, -1, true, -1, -12, "ERRO hThread == INVALID_HANDLE_VALUE"},
        {"resume", kHwnd, -1, false, 0, -14, "ERRO RESUME THREAD"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        driver.reset();
        sync = std::make_unique<testsupport::FaultySync>();
        sync->fail_event_at = c.falha_evento;
        sync->fail_thread = c.falha_thread;
        sync->resume_count = c.resume;
        D().WindowHandle(c.hwnd);
        const size_t antes = CountOf(c.linha);
        EXPECT_EQ(D().OpenDevice(1), c.codigo);
        EXPECT_EQ(CountOf(c.linha), antes + 1);
        EXPECT_FALSE(D().COMUNICACAO_INICIADA.load());
        EXPECT_TRUE(WaitUntil([&] { return udp.OpenSockets() == 0; }));
        // Not -13 for ever: once the fault is gone, the driver opens.
        sync->fail_event_at = -1;
        sync->fail_thread = false;
        sync->resume_count = -1;
        D().WindowHandle(kHwnd);
        EXPECT_EQ(D().OpenDevice(1), 1);
        EXPECT_EQ(D().CloseDevice(), 1);
        driver.reset();
    }
}

TEST_F(SimTest, CommandsHandedOverDuringThePauseGoOutInTheirOrder) {
    udp.responder = Modulos("1");
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().OpenDevice(1), 1);
    ASSERT_TRUE(udp.WaitSent(1, 5000));
    // Polling rests: only commands go out.
    D().host.SuspendePolling();
    ASSERT_TRUE(fp.time.RunFor(1000));
    const size_t antes = udp.Sent().size();
    jex::Frame a, b, c;
    jex::MontaFrameTravaBomba(a, 1, 1, 1);
    jex::MontaFrameTravaBomba(b, 1, 2, 1);
    jex::MontaFrameTravaBomba(c, 1, 3, 1);
    ASSERT_EQ(D().EnviaComandoThread(a, jex::TamanhoFrame(a, sizeof a)), 1);
    ASSERT_TRUE(udp.WaitSent(antes + 1, 2000));
    // During the pause after A: B, then C; both go out in turn without a further hand-over.
    ASSERT_EQ(D().EnviaComandoThread(b, jex::TamanhoFrame(b, sizeof b)), 1);
    ASSERT_EQ(D().EnviaComandoThread(c, jex::TamanhoFrame(c, sizeof c)), 1);
    ASSERT_TRUE(udp.WaitSent(antes + 3, 2000));
    ASSERT_TRUE(fp.time.RunFor(1000));
    const auto textos = udp.SentTexts();
    ASSERT_EQ(textos.size(), antes + 3);
    EXPECT_EQ(textos[antes], std::string(reinterpret_cast<char*>(a)));
    EXPECT_EQ(textos[antes + 1], std::string(reinterpret_cast<char*>(b)));
    EXPECT_EQ(textos[antes + 2], std::string(reinterpret_cast<char*>(c)));
    D().CloseDevice();
    EXPECT_EQ(D().EnviaComandoThread(a, 5), -1);
}

TEST_F(SimTest, ACommandIsAcknowledgedOnlyByTheModulesAnswerToIt) {
    // Polls are answered with 01 and the ACK frame (23) with an ACK; the command never.
    udp.responder = [](const std::string& d) -> std::vector<Datagrama> {
        if (d.size() < 5) return {};
        if (d.compare(3, 2, "01") == 0) {
            return {{Resposta(d[1], "01",
                              "\xF4"
                              "3101")}};
        }
        if (d.compare(3, 2, "23") == 0) return {{Resposta(d[1], "12", "\x06")}};
        return {};
    };
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().OpenDevice(1), 1);
    // Right after a poll went out: its answer is still to be read when the command is handed
    // over.
    ASSERT_TRUE(udp.WaitSent(1, 5000));
    ASSERT_EQ(D().ConfiguraJex(1, 4, 6, 11), 1);
    ASSERT_TRUE(fp.time.RunFor(5000));
    std::string codigos;
    for (const auto& t : udp.SentTexts()) {
        if (t.size() > 4 && t.compare(3, 2, "01") != 0) codigos += t.substr(3, 2) + " ";
    }
    EXPECT_EQ(codigos, "16 ");
    EXPECT_TRUE(acks_de_comando.empty());
    for (const auto& m : fp.window.Messages()) {
        EXPECT_FALSE(m.msg == MM_RESPONDEU_ACK && m.lparam == 6) << "acknowledged unanswered";
    }
    ASSERT_EQ(D().CloseDevice(), 1);
}

// An acknowledgement is its module's, and every ConfiguraJex ends in its 0xC058: module 1's,
// then module 2's while module 1's is awaited. Module 1 acknowledges late (after its first
// receives gave up) or within the first; module 2 never does.
TEST_F(SimTest, EachAwaitedCommandEndsInItsOwnAcknowledgementOrFailure) {
    udp.responder = Modulos("12");
    PostRecebidoACadaMensagem([this]() -> vormic::Driver& { return D(); });
    D().WindowHandle(kHwnd);
    const AtrasoDoAck casos[] = {{"late", 2200}, {"in time", 400}};  // of module 1's ACK
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const size_t antes = fp.window.Messages().size();
        ASSERT_EQ(D().OpenDevice(2), 1);
        ASSERT_TRUE(udp.WaitSent(udp.Sent().size() + 1, 5000));
        const size_t enviados = udp.Sent().size();
        ASSERT_EQ(D().ConfiguraJex(1, 4, 6, 11), 1);
        ASSERT_TRUE(udp.WaitSent(enviados + 1, 5000));
        ASSERT_TRUE(fp.time.RunFor(300));
        ASSERT_EQ(D().ConfiguraJex(2, 4, 6, 11), 1);
        ASSERT_TRUE(fp.time.RunFor(c.ms - 300));
        udp.Queue({Resposta('1', "12", "\x06")});
        fp.time.RunUntil(
            [&] { return !FinsDeAck(100, antes).empty() && !FinsDeAck(200, antes).empty(); },
            10000);
        EXPECT_EQ(FinsDeAck(100, antes), std::vector<int32_t>{6});
        EXPECT_EQ(FinsDeAck(200, antes), std::vector<int32_t>{7});
        ASSERT_EQ(D().CloseDevice(), 1);
    }
}

TEST_F(SimTest, CloseFromInsideTheWindowProcedure) {
    udp.espera = false;
    udp.responder = Modulos("");
    std::atomic<int> fechou{0};
    fp.window.on_send = [&](const testsupport::CaptureWindow::Message& m) {
        if (m.msg == MM_EVENTO_FALHA_COM_JEX) fechou = D().CloseDevice();
        return 0;
    };
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().OpenDevice(1), 1);
    ASSERT_TRUE(fp.window.WaitFor(MM_EVENTO_THREAD_FINALIZADA, 10000));
    EXPECT_EQ(fechou.load(), 1);
    EXPECT_EQ(udp.OpenSockets(), 0);
    EXPECT_EQ(CountOf("------- FIM LOG VORMIC.DLL --------------"), 1u);
    fp.window.on_send = nullptr;
    ASSERT_EQ(D().OpenDevice(1), 1);
    EXPECT_EQ(D().CloseDevice(), 1);
}

TEST_F(SimTest, CloseAndReopenWithASilentPeer) {
    D().WindowHandle(kHwnd);
    for (int i = 0; i < 15; ++i) {
        ASSERT_EQ(D().OpenDevice(4), 1);
        if (i % 3 == 0) udp.WaitSent(udp.Sent().size() + 1, 1000);
        ASSERT_EQ(D().CloseDevice(), 1);
    }
    EXPECT_EQ(udp.OpenSockets(), 0);
    EXPECT_EQ(CountOf("CloseDevice - SAIDA_EVENT OCORREU TIMEOUT"), 0u);
    EXPECT_EQ(CountOf("ThreadMain - THREAD FINALIZADA"), 15u);
}

// A host that closes and opens again from inside one of the driver's messages: the new run
// starts with no acknowledgement awaited and writes nothing before its first poll, whatever
// the old thread still does once the message returns.
TEST_F(SimTest, AReopenFromInsideAMessageStartsAFreshRun) {
    for (const Reabertura& c : kReaberturas) {
        SCOPED_TRACE(c.nome);
        testsupport::ScriptedModule modules;
        udp.responder = [&modules](const std::string& d) {
            return DatagramasDosModulos(modules, d);
        };
        PreparaModulo(modules, c);
        std::atomic<int32_t> aberto{0};
        std::atomic<size_t> marca{0};
        fp.window.on_send = [&](const testsupport::CaptureWindow::Message& m) {
            if (m.msg == c.msg && aberto.load() == 0) {
                EXPECT_EQ(D().CloseDevice(), 1);
                modules.SetSilent(1, false);
                marca = udp.Sent().size();
                aberto = D().OpenDevice(1);
            }
            D().PostRecebido();
            return 0;
        };
        D().WindowHandle(kHwnd);
        ASSERT_EQ(D().OpenDevice(1), 1);
        ASSERT_TRUE(WaitUntil(
            [&] { return aberto.load() != 0 && Logged("ThreadMain - THREAD FINALIZADA"); }, 30000));
        EXPECT_EQ(aberto.load(), 1);
        // The old thread has ended and the new one has not yet run.
        EXPECT_FALSE(D().espera_ack.AGUARDA_ACK());
        ASSERT_TRUE(udp.WaitSent(marca.load() + 1, 5000));
        EXPECT_EQ(udp.SentTexts()[marca.load()].substr(3, 2), "01");
        ASSERT_EQ(D().CloseDevice(), 1);
        fp.window.on_send = nullptr;
        driver.reset();
    }
}

}  // namespace
