// Pump states, the main timer and the nozzle buttons, driven tick by tick.
#include <gtest/gtest.h>

#include "bancada.h"

namespace simtest {
namespace {

using sim::Notificacao;

// No socket: the ticks and buttons are called directly.
struct Motor : Bancada {
    Motor() : Bancada(false) {}
    void Tick() { engine->AvancaSegundo(); }
    // The driver's answer and ACK for slave 0, as the datagrams would do it.
    void PollAck() {
        const auto nada = [](const uint8_t*, size_t) { return true; };
        const std::string p = Poll('1'), a = Ack('1');
        engine->TrataDatagrama(reinterpret_cast<const uint8_t*>(p.data()), p.size(), false, nada);
        engine->TrataDatagrama(reinterpret_cast<const uint8_t*>(a.data()), a.size(), false, nada);
    }
    // Slave 0 on with `modelo`, in fast mode, nozzle 1 of pump 1 lifted and released, then
    // `passos` fuelling steps of 6100 ml.
    void AbasteceRapido(int modelo, int passos) {
        Liga(0, modelo);
        engine->MarcaModoRapido(0, true);
        engine->AcionaBico(0, 1, 1);
        Tick();
        PollAck();
        Tick();
        Tick();
        PollAck();
        ASSERT_EQ(Bomba(0, 0).Estado, '3');
        for (int i = 0; i < passos; ++i) engine->AvancaAbastecimento(0, 0);
    }
    // A poll of slave 0, not acknowledged; what it answered.
    std::string Responde() {
        std::string enviada;
        const std::string p = Poll('1');
        engine->TrataDatagrama(reinterpret_cast<const uint8_t*>(p.data()), p.size(), false,
                               [&](const uint8_t* d, size_t n) {
                                   enviada.assign(reinterpret_cast<const char*>(d), n);
                                   return true;
                               });
        return enviada;
    }
    void Pedido(const std::string& campos) {
        const std::string r = Req('1', campos);
        engine->TrataDatagrama(reinterpret_cast<const uint8_t*>(r.data()), r.size(), false,
                               [](const uint8_t*, size_t) { return true; });
    }
};

TEST(Estados, ThreeTicksWithoutTrafficPutASlaveOffLineAndDropItsReports) {
    Motor m;
    m.Liga(0);
    m.Tick();
    EXPECT_EQ(m.Bomba(0, 0).RespostaPendente, 18);
    m.Tick();
    EXPECT_EQ(m.Slave(0).OffLine, 0);
    EXPECT_EQ(m.Bomba(0, 0).RespostaPendente, 18);
    m.Tick();
    EXPECT_EQ(m.Slave(0).OffLine, 1);
    EXPECT_EQ(m.Bomba(0, 0).RespostaPendente, 0);
    // A switched-off slave is neither watched nor stepped.
    EXPECT_EQ(m.Slave(2).ContadorWatchdog, 0);
    EXPECT_EQ(m.Bomba(2, 0).RespostaPendente, 0);
}

TEST(Estados, ModeBAsksForAuthorisationUntilRequest05) {
    Motor m;
    m.Liga(0);
    m.Pedido(
        "091\xB1"
        "1");
    m.PollAck();
    m.engine->AcionaBico(0, 1, 1);
    for (int i = 0; i < 3; ++i) {
        m.Tick();
        EXPECT_EQ(m.Bomba(0, 0).RespostaPendente, 6);
        m.PollAck();
    }
    m.Pedido("0511");
    EXPECT_EQ(m.Bomba(0, 0).Estado, '2');
    EXPECT_EQ(m.Bomba(0, 0).RespostaPendente, 2);
}

TEST(Estados, AnArmedPresetAuthorisesALiftWithoutAReport) {
    for (const uint8_t modo : {0xA1, 0xB1, 0xC1}) {
        for (const bool offline : {false, true}) {
            SCOPED_TRACE(std::to_string(modo) + (offline ? " off-line" : " on-line"));
            Motor m;
            m.Liga(0);
            m.Pedido(std::string("091") + static_cast<char>(modo) + "1");
            m.Pedido(
                "0611001000"
                "11");
            m.PollAck();
            m.PollAck();
            if (offline) {
                for (int i = 0; i < 3; ++i) m.Tick();
                ASSERT_EQ(m.Slave(0).OffLine, 1);
            }
            m.engine->AcionaBico(0, 1, 1);
            m.Tick();
            EXPECT_EQ(m.Bomba(0, 0).Estado, '2');
            EXPECT_EQ(m.Bomba(0, 0).RespostaPendente, 0);
        }
    }
}

TEST(Estados, LiftsAndHangUps) {
    Motor m;
    m.Liga(0, 0);
    m.Liga(1, 1);
    m.Liga(2, 2);
    // Mode B: request 05 for slave 2, pump 3, nozzle 4 is the one pre-authorisation.
    const auto nada = [](const uint8_t*, size_t) { return true; };
    for (const std::string& p : {Req('2',
                                     "091\xB1"
                                     "2"),
                                 Req('2', "0534")}) {
        m.engine->TrataDatagrama(reinterpret_cast<const uint8_t*>(p.data()), p.size(), false, nada);
    }
    EXPECT_EQ(m.engine->Dados().PreAut.Bomba, 2);
    // Wayne: the nozzle must match.
    m.engine->AcionaBico(1, 3, 2);
    EXPECT_EQ(m.Bomba(1, 2).Estado, '1');
    EXPECT_EQ(m.engine->Dados().PreAut.LevantouSemAutorizacao, 1);
    m.engine->AcionaBico(1, 3, 2);  // hang-up in '1'
    EXPECT_EQ(m.Bomba(1, 2).Estado, '0');
    EXPECT_EQ(m.Bomba(1, 2).BicoAtivo, 0);
    EXPECT_EQ(m.Bomba(1, 2).UltimaResposta, 0);
    m.engine->AcionaBico(1, 3, 4);
    EXPECT_EQ(m.Bomba(1, 2).Estado, '2');

    // Mecanica: only nozzle 1 works.
    m.engine->AcionaBico(2, 1, 2);
    EXPECT_EQ(m.Bomba(2, 0).BicoAtivo, 0);
    m.engine->AcionaBico(2, 1, 1);
    EXPECT_EQ(m.Bomba(2, 0).BicoAtivo, 1);

    // The window learns of the buttons and the timer.
    m.fila.Retira();
    m.engine->AcionaBico(0, 5, 3);
    const auto ns = m.fila.Retira();
    ASSERT_EQ(ns.size(), 2u);
    EXPECT_EQ(ns[0].tipo, Notificacao::BotaoBico);
    EXPECT_EQ(ns[0].bomba, 4);
    EXPECT_EQ(ns[0].bico, 3);
    EXPECT_TRUE(ns[0].ligada);
    EXPECT_EQ(ns[1].tipo, Notificacao::TimerBomba);
    EXPECT_TRUE(ns[1].ligada);

    // Out-of-range calls from a window do nothing.
    const sim::DadosSimulador antes = m.engine->Dados();
    m.engine->AcionaBico(0, 0, 1);
    m.engine->AcionaBico(0, 17, 1);
    m.engine->AcionaBico(4, 1, 1);
    m.engine->AcionaBico(0, 1, 5);
    m.engine->AvancaAbastecimento(0, 16);
    m.engine->AvancaAbastecimento(-1, 0);
    EXPECT_TRUE(m.engine->Dados() == antes);
}

TEST(Estados, FuellingSteps) {
    Motor m;
    m.Liga(0);
    m.engine->AcionaBico(0, 1, 1);
    m.Tick();
    m.PollAck();
    m.Tick();
    ASSERT_EQ(m.Bomba(0, 0).Estado, '3');
    m.engine->AvancaAbastecimento(0, 0);
    EXPECT_EQ(m.Bomba(0, 0).Bicos[0].Volume, 122u);
    EXPECT_EQ(m.Bomba(0, 0).Bicos[0].Valor, 122000u);
    m.engine->MarcaModoRapido(0, true);
    m.engine->AvancaAbastecimento(0, 0);
    EXPECT_EQ(m.Bomba(0, 0).Bicos[0].Volume, 6222u);
    for (int i = 0; i < 2000; ++i) m.engine->AvancaAbastecimento(0, 0);
    EXPECT_EQ(m.Bomba(0, 0).Bicos[0].Volume, 9999999u);
    EXPECT_EQ(m.Bomba(0, 0).Bicos[0].Valor, UINT32_MAX);  // held, never wrapped
    // A pump that is not fuelling does not move.
    m.engine->AvancaAbastecimento(0, 1);
    EXPECT_EQ(m.Bomba(0, 1).Bicos[0].Volume, 0u);
}

TEST(Estados, ABigFuellingGoesOutWithItsLowDigits) {
    Motor m;
    m.AbasteceRapido(0, 2000);
    m.engine->AcionaBico(0, 1, 1);
    m.Tick();
    EXPECT_EQ(Mostra(m.Responde()), Mostra(Resp('1', '1', '1', "04",
                                                "9999992"
                                                "010000002"
                                                "0010003"
                                                "2"
                                                "\xA1")));
}

// Answers 12 and 13 write their volume as answer 04 does: six digits of ml and '3', from
// 1,000,000 ml on six digits of centilitres and '2' (never the low six digits of the ml).
TEST(Estados, Answers12And13WriteBigVolumesAsAnswer04Does) {
    const struct Caso {
        int passos;     // fast steps of 6100 ml
        bool terminou;  // the fuelling ended and was reported; else it is running
        bool prePago;   // a preset armed before the request 08 (answer 13)
        const char* codigo;
        const char* campo;
    } casos[] = {
        {163, false, false, "12", "9943003"},  // 994,300 ml
        {164, false, false, "12", "1000402"},  // 1,000,400 ml
        {203, false, false, "12", "1238302"},  // 1,238,300 ml
        {203, true, false, "12", "1238302"},   // the last fuelling's
        {203, true, true, "13", "1238302"},
        {1640, true, true, "13", "9999992"},  // held at 9,999,999 ml
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.passos << " steps, answer " << c.codigo);
        Motor m;
        m.AbasteceRapido(1, c.passos);  // Wayne: a running volume is reported while fuelling
        if (c.terminou) {
            m.engine->AcionaBico(0, 1, 1);
            m.Tick();
            m.PollAck();  // answer 04
            m.Tick();
            m.PollAck();  // answer 18
        }
        if (c.prePago) {
            m.Pedido(
                "0611005000"
                "11");
            m.PollAck();
        }
        m.Pedido("0811");
        EXPECT_EQ(Mostra(m.Responde()), Mostra(Resp('1', '1', '1', c.codigo, c.campo)));
    }
}

TEST(Estados, AHangUpOfABlockedPumpReportsNoFuellingThatDidNotHappen) {
    Motor m;
    m.Liga(0);
    m.Tick();
    m.PollAck();
    // An earlier fuelling leaves a volume on the nozzle.
    m.engine->AcionaBico(0, 1, 1);
    for (int i = 0; i < 3; ++i) {
        m.Tick();
        m.PollAck();
    }
    m.engine->AvancaAbastecimento(0, 0);
    m.engine->AcionaBico(0, 1, 1);
    m.Tick();
    m.PollAck();
    m.Tick();
    m.PollAck();
    ASSERT_EQ(m.Bomba(0, 0).Bicos[0].Totalizador, 122u);

    // Lifted, blocked, hung up: nothing was fuelled.
    m.engine->AcionaBico(0, 1, 1);
    m.Pedido("07110");
    m.engine->AcionaBico(0, 1, 1);
    EXPECT_EQ(m.Bomba(0, 0).Estado, '5');
    EXPECT_EQ(m.Bomba(0, 0).BicoAtivo, 0);
    for (int i = 0; i < 3; ++i) {
        m.Tick();
        m.PollAck();
    }
    m.Pedido("07111");  // unblocked: back to idle
    EXPECT_EQ(m.Bomba(0, 0).Estado, '0');
    for (int i = 0; i < 4; ++i) {
        m.Tick();
        EXPECT_NE(m.Bomba(0, 0).RespostaPendente, 4);
        m.PollAck();
    }
    EXPECT_EQ(m.Bomba(0, 0).Bicos[0].Totalizador, 122u);
    EXPECT_EQ(m.Slave(0).NumAbastecimentos, 0);

    // Blocked while fuelling: that fuelling does close, once.
    m.engine->AcionaBico(0, 1, 1);
    for (int i = 0; i < 3; ++i) {
        m.Tick();
        m.PollAck();
    }
    m.engine->AvancaAbastecimento(0, 0);
    m.Pedido("07110");
    m.engine->AcionaBico(0, 1, 1);
    EXPECT_EQ(m.Bomba(0, 0).Estado, '4');
    m.Tick();
    EXPECT_EQ(m.Bomba(0, 0).RespostaPendente, 4);
    m.PollAck();
    EXPECT_EQ(m.Bomba(0, 0).Bicos[0].Totalizador, 244u);
}

TEST(Estados, AStatusWithoutANozzleReturnsToIdle) {
    // Closed on-line, then blocked before its answer 04 was built: the build frees the
    // nozzle, and the unblock must not bring back a status that needs one.
    Motor m;
    m.Liga(0);
    m.Pedido(
        "092\xA1"
        "1");
    m.PollAck();
    m.engine->AcionaBico(0, 2, 1);
    for (int i = 0; i < 3; ++i) {
        m.Tick();
        m.PollAck();
        m.PollAck();
    }
    m.engine->AvancaAbastecimento(0, 1);
    m.engine->AcionaBico(0, 2, 1);
    m.Tick();
    ASSERT_EQ(m.Bomba(0, 1).RespostaPendente, 4);
    m.Pedido("130");  // pump 1 repeats its status and the 04 of pump 2 is replaced
    m.Pedido("07210");
    ASSERT_EQ(m.Bomba(0, 1).Estado, '5');
    for (int i = 0; i < 4; ++i) {
        m.PollAck();
        m.PollAck();
        m.Tick();
    }
    m.Pedido("07211");
    for (int i = 0; i < 6; ++i) {
        m.Tick();
        m.PollAck();
        m.PollAck();
    }
    EXPECT_EQ(m.Bomba(0, 1).Estado, '0');
    EXPECT_EQ(m.Bomba(0, 1).Bicos[0].Totalizador, 122u);
}

TEST(Estados, TheMonitorIsEmptiedAboveAThousandLines) {
    Motor m;
    m.engine->LimpaMonitor();
    const auto nada = [](const uint8_t*, size_t) { return true; };
    for (int i = 0; i < 1000; ++i)
        m.engine->TrataDatagrama(reinterpret_cast<const uint8_t*>("x"), 1, false, nada);
    m.Tick();
    EXPECT_EQ(m.engine->MemoLog().size(), 1000u);
    m.engine->TrataDatagrama(reinterpret_cast<const uint8_t*>("x"), 1, false, nada);
    sim::Simulador::VistaMonitor vista;
    std::string texto;
    EXPECT_EQ(m.engine->NovasLinhas(vista, texto).linhas, 1001u);
    m.Tick();
    EXPECT_TRUE(m.engine->MemoLog().empty());
    // The window's list is emptied with it.
    const sim::Simulador::LinhasNovas novas = m.engine->NovasLinhas(vista, texto);
    EXPECT_TRUE(novas.limpou);
    EXPECT_EQ(novas.linhas, 0u);
}

TEST(Estados, SwitchingOnReadsTheModelAndTheMonitorFileIsNamedByTheClock) {
    Motor m;
    m.engine->SelecionaModelo(0, 2);
    m.engine->AlternaSlave(0);
    EXPECT_EQ(m.Slave(0).CaracModelo, '6');
    m.engine->SelecionaModelo(0, 1);  // the combo is disabled while on
    m.engine->AlternaSlave(0);
    EXPECT_EQ(m.Slave(0).Ligada, 0);
    m.engine->AlternaSlave(0);
    EXPECT_EQ(m.Slave(0).CaracModelo, '6');

    m.clock.Set(2024, 3, 5, 9, 7, 3);
    const std::string p = Poll('1');
    m.engine->TrataDatagrama(reinterpret_cast<const uint8_t*>(p.data()), p.size(), false,
                             [](const uint8_t*, size_t) { return false; });
    const std::string arquivo = m.engine->SalvaMonitor(m.pasta.root().string());
    EXPECT_EQ(std::filesystem::path(arquivo).filename(), "LogSimuladorBomba_240305_090703.txt");
    // The lines as the monitor shows them.
    std::string rx = "RX: ", tx = "TX: ";
    sim::LinhaVisivel(p, rx);
    sim::LinhaVisivel(Resp00('1', '6'), tx);
    EXPECT_EQ(rx.substr(0, 9), "RX: <STX>");
    EXPECT_EQ(LeArquivo(arquivo), rx + "\r\nERRO AO ENVIAR RESPOSTA\r\n" + tx + "\r\n");
    EXPECT_EQ(m.Slave(0).AguardaAck, 1);  // set even when the send failed
}

}  // namespace
}  // namespace simtest
