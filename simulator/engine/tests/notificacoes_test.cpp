// What the window side is told: one batch per step of the engine, handed over after a
// poll's answer went, and a queue that hands everything over in order.
#include <gtest/gtest.h>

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
    for (const Notificacao& n : ns) t.push_back(n.texto);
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
        eventos.push_back(n.tipo == Notificacao::LinhaMonitor ? n.texto : "outra");
    }
    void NotificaLote(std::vector<Notificacao>& lote) override {
        ++lotes;
        JanelaSink::NotificaLote(lote);
    }
    std::vector<std::string> eventos;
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

}  // namespace
}  // namespace simtest
