// What the window side is told: one batch per step of the engine, handed over after a
// poll's answer went, and a queue that hands everything over in order.
#include <gtest/gtest.h>

#include <array>

#include "bancada.h"

namespace simtest {
namespace {

using sim::Notificacao;

Notificacao Linha(const std::string& texto) {
    Notificacao n;
    n.tipo = Notificacao::LinhaMonitor;
    n.texto = texto;
    return n;
}

std::vector<std::string> Textos(const std::vector<Notificacao>& ns) {
    std::vector<std::string> t;
    for (const Notificacao& n : ns) t.emplace_back(n.Texto());
    return t;
}

TEST(Notificacoes, TheQueueHandsOverBatchesAndSinglesInOrderAndDrains) {
    sim::FilaNotificacoes fila;
    std::vector<Notificacao> lote{Linha("a"), Linha("b"), Linha("c")};
    fila.NotificaLote(lote);
    fila.Notifica(Linha("d"));
    std::vector<Notificacao> outro{Linha("e")};
    fila.NotificaLote(outro);
    EXPECT_EQ(Textos(fila.Retira()), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_TRUE(fila.Retira().empty());

    std::vector<Notificacao> vazio;
    fila.NotificaLote(vazio);
    fila.Notifica(Linha("f"));
    EXPECT_EQ(Textos(fila.Retira()), (std::vector<std::string>{"f"}));
}

// Records the order of the sends and of what reaches the window side.
class Registro : public sim::JanelaSink {
  public:
    void Notifica(Notificacao n) override {
        eventos.push_back(n.tipo == Notificacao::LinhaMonitor ? std::string(n.Texto()) : "outra");
        todas.push_back(std::move(n));
    }
    void NotificaLote(std::vector<Notificacao>& lote) override {
        ++lotes;
        JanelaSink::NotificaLote(lote);
    }
    std::vector<std::string> eventos;
    std::vector<Notificacao> todas;
    int lotes = 0;
};

TEST(Notificacoes, ThePollIsAnsweredBeforeTheWindowIsToldAndEachStepIsOneBatch) {
    testsupport::TempDrive pasta;
    testsupport::FakeClock clock;
    Registro r;
    sim::Simulador e(clock, plat::SystemUdp(), &r, 0, (pasta.root() / "DadosBombas.txt").string());
    const auto passo = [&](const std::function<void()>& f) {
        const int antes = r.lotes;
        r.eventos.clear();
        f();
        return r.lotes - antes;
    };

    EXPECT_EQ(passo([&] { e.MarcaOffLine(0, false); }), 0);  // nothing to show: no batch
    EXPECT_EQ(passo([&] { e.LigaSlave(0); }), 1);
    EXPECT_EQ(passo([&] { e.AvancaSegundo(); }), 1);

    const std::string poll = Poll('1');
    EXPECT_EQ(
        passo([&] {
            e.TrataDatagrama(
                reinterpret_cast<const uint8_t*>(poll.data()), poll.size(), false,
                [&](const uint8_t* p, size_t n) {
                    r.eventos.push_back("sent " + std::string(reinterpret_cast<const char*>(p), n));
                    return true;
                });
        }),
        1);
    const std::string resposta = Resp('1', '1', '1', "18");
    EXPECT_EQ(r.eventos,
              (std::vector<std::string>{"sent " + resposta, "RX: " + poll, "TX: " + resposta}));
    EXPECT_EQ(e.MemoLog(), (std::vector<std::string>{"RX: " + poll, "TX: " + resposta}));
}

// Short lines travel inside the notification and the monitor's strings are reused after a
// clearing: whatever the length, the window and the saved monitor get the whole line.
TEST(Notificacoes, MonitorLinesOfAnyLengthReachTheWindowAndTheMonitorWhole) {
    testsupport::TempDrive pasta;
    testsupport::FakeClock clock;
    Registro r;
    sim::Simulador e(clock, plat::SystemUdp(), &r, 0, (pasta.root() / "DadosBombas.txt").string());
    const auto nada = [](const uint8_t*, size_t) { return true; };
    std::vector<std::string> esperadas;
    for (size_t tam : {1u, 115u, 116u, 117u, 124u, 125u, 4096u, 3u}) {
        if (tam == 3) {
            // After a clearing the next lines take the room of the longer ones before.
            e.LimpaMonitor();
            esperadas.clear();
        }
        std::string dados(tam, 'x');
        dados[tam - 1] = static_cast<char>('0' + tam % 10);
        r.eventos.clear();
        e.TrataDatagrama(reinterpret_cast<const uint8_t*>(dados.data()), dados.size(), false, nada);
        esperadas.push_back("RX: " + dados);
        EXPECT_EQ(r.eventos, (std::vector<std::string>{"RX: " + dados})) << tam;
    }
    EXPECT_EQ(e.MemoLog(), esperadas);
}

TEST(Notificacoes, TheBeatStepsTheMarkedPumpsOfEverySlaveAsOneStep) {
    testsupport::TempDrive pasta;
    testsupport::FakeClock clock;
    Registro r;
    sim::Simulador e(clock, plat::SystemUdp(), &r, 0, (pasta.root() / "DadosBombas.txt").string());
    for (char s : {'1', '2'}) {
        e.LigaSlave(s - '1');
        const std::string configura = Req(s, std::string("094") + '\xA1');  // 4 pumps, mode A
        e.TrataDatagrama(reinterpret_cast<const uint8_t*>(configura.data()), configura.size(),
                         false, [](const uint8_t*, size_t) { return true; });
    }
    e.AcionaBico(0, 1, 1);
    e.AcionaBico(0, 2, 1);
    e.AcionaBico(0, 3, 2);
    e.AcionaBico(1, 2, 4);
    for (int i = 0; i < 4; ++i) e.AvancaSegundo();  // off-line from the third: all fuelling
    // Pump 2 of slave 1 fuels but is not marked; pump 4 of slave 2 is marked but idle.
    const int antes = r.lotes;
    r.todas.clear();
    e.AvancaAbastecimentos({0b101, 0b1010, 0, 0});
    EXPECT_EQ(r.lotes - antes, 1);

    struct Caso {
        int slave, bomba, bico;
        uint32_t volume;
    };
    const Caso casos[] = {
        {0, 0, 1, 122}, {0, 1, 1, 0}, {0, 2, 2, 122}, {1, 1, 4, 122}, {1, 3, 1, 0}};
    const sim::DadosSimulador d = e.Dados();
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << "slave " << c.slave << " pump " << c.bomba);
        EXPECT_EQ(d.Slaves[c.slave].Bombas[c.bomba].Bicos[c.bico - 1].Volume, c.volume);
    }
    // The fields of the stepped nozzles, in pump order, slave by slave.
    std::vector<std::array<int, 4>> campos;
    for (const Notificacao& n : r.todas)
        campos.push_back(
            {n.tipo == Notificacao::AtualizaBico ? n.slave : -1, n.bomba, n.bico, n.campos});
    const int vv = Notificacao::kValor | Notificacao::kVolume;
    EXPECT_EQ(campos,
              (std::vector<std::array<int, 4>>{{0, 0, 1, vv}, {0, 2, 2, vv}, {1, 1, 4, vv}}));
}

}  // namespace
}  // namespace simtest
