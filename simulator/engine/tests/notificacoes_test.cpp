// What the window side is told: one batch per step of the engine, handed over after a
// poll's answer went, and a queue that hands everything over in order.
#include <gtest/gtest.h>

#include <array>

#include "bancada.h"

namespace simtest {
namespace {

using sim::Notificacao;

Notificacao Rotulo(const std::string& texto) {
    Notificacao n;
    n.tipo = Notificacao::LblNumBombas;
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
    std::vector<Notificacao> lote{Rotulo("a"), Rotulo("b"), Rotulo("c")};
    fila.NotificaLote(lote);
    fila.Notifica(Rotulo("d"));
    std::vector<Notificacao> outro{Rotulo("e")};
    fila.NotificaLote(outro);
    EXPECT_EQ(Textos(fila.Retira()), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_TRUE(fila.Retira().empty());

    std::vector<Notificacao> vazio;
    fila.NotificaLote(vazio);
    fila.Notifica(Rotulo("f"));
    EXPECT_EQ(Textos(fila.Retira()), (std::vector<std::string>{"f"}));
}

// Records the order of the sends and of what reaches the window side.
class Registro : public sim::JanelaSink {
  public:
    void Notifica(Notificacao n) override {
        eventos.push_back("notificacao");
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

// The monitor's lines: the window takes from the engine's list what it has not shown yet.
struct Monitor {
    explicit Monitor(sim::Simulador& motor) : e(motor) {}
    sim::Simulador& e;
    sim::Simulador::VistaMonitor vista;
    std::string texto;
    // What the window would do at its beat: "limpa" first when the list was emptied since.
    std::vector<std::string> Novas() {
        const sim::Simulador::LinhasNovas novas = e.NovasLinhas(vista, texto);
        std::vector<std::string> r;
        if (novas.limpou) r.push_back("limpa");
        size_t inicio = 0;
        for (size_t k = 0; k < novas.linhas; ++k) {
            const size_t fim = std::min(texto.find('\n', inicio), texto.size());
            r.push_back(texto.substr(inicio, fim - inicio));
            inicio = fim + 1;
        }
        return r;
    }
};

TEST(Notificacoes, EachStepIsOneBatchAndTheMonitorLinesWaitInTheEngineForTheWindow) {
    testsupport::TempDrive pasta;
    testsupport::FakeClock clock;
    Registro r;
    sim::Simulador e(clock, plat::SystemUdp(), &r, 0, (pasta.root() / "DadosBombas.txt").string());
    Monitor m(e);
    const auto passo = [&](const std::function<void()>& f) {
        const int antes = r.lotes;
        r.eventos.clear();
        f();
        return r.lotes - antes;
    };

    EXPECT_EQ(passo([&] { e.MarcaOffLine(0, false); }), 0);  // nothing to show: no batch
    EXPECT_EQ(passo([&] { e.LigaSlave(0); }), 1);
    EXPECT_EQ(passo([&] { e.AvancaSegundo(); }), 1);
    EXPECT_TRUE(m.Novas().empty());

    // A poll changes nothing on the window's side but the monitor: no batch.
    const std::string poll = Poll('1');
    const std::string resposta = Resp('1', '1', '1', "18");
    EXPECT_EQ(
        passo([&] {
            e.TrataDatagrama(
                reinterpret_cast<const uint8_t*>(poll.data()), poll.size(), false,
                [&](const uint8_t* p, size_t n) {
                    r.eventos.push_back("sent " + std::string(reinterpret_cast<const char*>(p), n));
                    return true;
                });
        }),
        0);
    EXPECT_EQ(r.eventos, (std::vector<std::string>{"sent " + resposta}));
    const std::vector<std::string> linhas{"RX: " + poll, "TX: " + resposta};
    EXPECT_EQ(e.MemoLog(), linhas);
    EXPECT_EQ(m.Novas(), linhas);
    EXPECT_TRUE(m.Novas().empty());  // each line is taken once

    const std::string ack = "1\x06";
    e.TrataDatagrama(reinterpret_cast<const uint8_t*>(ack.data()), ack.size(), false,
                     [](const uint8_t*, size_t) { return true; });
    EXPECT_EQ(m.Novas(), (std::vector<std::string>{"RX: " + ack}));

    // A clearing: the window empties its list, then takes what came after it.
    e.LimpaMonitor();
    EXPECT_EQ(m.Novas(), (std::vector<std::string>{"limpa"}));
    e.TrataDatagrama(reinterpret_cast<const uint8_t*>(ack.data()), ack.size(), false,
                     [](const uint8_t*, size_t) { return true; });
    e.LimpaMonitor();
    std::string outra;
    e.TrataDatagrama(reinterpret_cast<const uint8_t*>(poll.data()), poll.size(), false,
                     [&](const uint8_t* p, size_t n) {
                         outra.assign(reinterpret_cast<const char*>(p), n);
                         return true;
                     });
    EXPECT_EQ(m.Novas(), (std::vector<std::string>{"limpa", "RX: " + poll, "TX: " + outra}));
}

// The lines lie back to back in one buffer that keeps its room after a clearing: whatever
// the length, the window and the saved monitor get each line whole, and the "RX:" line keeps
// its place before the lines written after the answer.
TEST(Notificacoes, MonitorLinesOfAnyLengthReachTheWindowAndTheMonitorWhole) {
    testsupport::TempDrive pasta;
    testsupport::FakeClock clock;
    Registro r;
    sim::Simulador e(clock, plat::SystemUdp(), &r, 0, (pasta.root() / "DadosBombas.txt").string());
    Monitor m(e);
    const auto nada = [](const uint8_t*, size_t) { return true; };
    std::vector<std::string> esperadas, janela, vistas;
    for (size_t tam : {1u, 115u, 116u, 117u, 124u, 125u, 4096u, 3u}) {
        if (tam == 3) {
            // After a clearing the next lines take the room of the longer ones before.
            e.LimpaMonitor();
            esperadas.clear();
            janela.push_back("limpa");
        }
        std::string dados(tam, 'x');
        dados[tam - 1] = static_cast<char>('0' + tam % 10);
        e.TrataDatagrama(reinterpret_cast<const uint8_t*>(dados.data()), dados.size(), false, nada);
        esperadas.push_back("RX: " + dados);
        janela.push_back("RX: " + dados);
        const std::vector<std::string> novas = m.Novas();
        vistas.insert(vistas.end(), novas.begin(), novas.end());
    }
    EXPECT_EQ(e.MemoLog(), esperadas);
    EXPECT_EQ(vistas, janela);

    // An answer that cannot be sent: its error line and the "TX:" line come after the "RX:".
    e.LigaSlave(0);
    m.Novas();
    const std::string poll = Poll('1');
    std::string resposta;
    e.TrataDatagrama(reinterpret_cast<const uint8_t*>(poll.data()), poll.size(), false,
                     [&](const uint8_t* p, size_t n) {
                         resposta.assign(reinterpret_cast<const char*>(p), n);
                         return false;
                     });
    EXPECT_EQ(m.Novas(), (std::vector<std::string>{"RX: " + poll, "ERRO AO ENVIAR RESPOSTA",
                                                   "TX: " + resposta}));
}

// The monitor shows, and its file keeps, each control byte and each byte that has no
// character in Windows-1252 as a mark; every other byte stays as it is.
TEST(Notificacoes, MonitorLinesShowControlBytesAsMarks) {
    using namespace std::string_literals;
    const std::pair<std::string, std::string> casos[] = {
        {"", ""},
        {"RX: \x02"
         "101\x03"
         "3C",
         "RX: <STX>101<ETX>3C"},
        {"1\x06", "1<ACK>"},
        {"1\x15", "1<NAK>"},
        {"x\ry\n", "x<CR>y<LF>"},
        {"\x00\x01\x09\x1B\x1F\x7F"s, "<NUL><SOH><HT><ESC><US><DEL>"},
        {"\x81\x8D\x8F\x90\x9D", "<81><8D><8F><90><9D>"},
        {"\x80\xA1\xE9\xFF ~<>", "\x80\xA1\xE9\xFF ~<>"},
    };
    for (const auto& [linha, visivel] : casos) {
        std::string saida = "antes ";
        sim::LinhaVisivel(linha, saida);
        EXPECT_EQ(saida, "antes " + visivel);
    }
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
