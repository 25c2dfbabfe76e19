// Commands that a host gives back to back: every accepted one goes out once, in order, or a
// line tells what became of it.
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "driver_fixture.h"
#include "testsupport/scripted_slave.h"

// Named: the program is compiled as one unit, and its other files have the same constants.
namespace command_sequence_test {

using testsupport::RequestFrame;
using testsupport::ScriptedSlave;

const char* const kSerial[4] = {"", "10000001", "20000001", "30000001"};

// One export call, what it returns and, when it is accepted, the frame its slave gets.
struct Chamada {
    std::function<int32_t(qev::Driver&)> call;
    int32_t codigo;
    int slave;
    std::string frame;
};

struct Caso {
    const char* nome;
    // The polling thread is inside a window message while the host calls, as when the host's
    // window procedure is slow: nothing is taken before the last call.
    bool retida;
    std::vector<Chamada> chamadas;
    // Lines the calls must have written, in this order.
    std::vector<std::string> linhas;
    // The host closes right after its calls, then opens, starts and sends one more command.
    bool fecha = false;
    // The host does not call PostRecebido after the message that held the thread: the
    // commands go out one after another without polls between them.
    bool sem_post = false;
};

void PrintTo(const Caso& c, std::ostream* os) {
    *os << c.nome;
}

Chamada Preco(int sl, int bo, int bi, int preco, int32_t codigo = 1) {
    char campos[32];
    std::snprintf(campos, sizeof campos, "02%c%d%06d11", ScriptedSlave::PumpChar(bo), bi, preco);
    return {[=](qev::Driver& d) { return d.TrocaPreco(sl, bo, bi, preco, 1); }, codigo, sl,
            RequestFrame(campos)};
}

class CommandSequenceTest : public DriverTest, public ::testing::WithParamInterface<Caso> {
  protected:
    CommandSequenceTest() {
        for (int s = 1; s <= 3; ++s) {
            slaves_[s] = std::make_shared<ScriptedSlave>(s);
            slaves_[s]->SetRequestHandler([this](const std::string&) {
                ++comandos_;
                return std::vector<std::string>();
            });
        }
        auto slaves = slaves_;
        fp.ftdi.SetResponder([slaves](const std::string& serial, const std::string& bytes) {
            const auto it = slaves.find(serial[0] - '0');
            return it == slaves.end() ? std::string() : it->second->OnBytes(bytes);
        });
        fp.window.on_send = [this](const testsupport::CaptureWindow::Message&) {
            {
                std::unique_lock<std::mutex> hold(mu_);
                dentro_ = segura_;
                fp.time.WaitFor(hold, 0xFFFFFFFF, [&] { return !segura_; });
                dentro_ = false;
            }
            if (posta_.load()) driver->PostRecebido();
            return 0;
        };
    }
    void Start() {
        for (int m = 1; m <= 3; ++m) ASSERT_EQ(D().OpenDevice(m), 1);
        D().WindowHandle(kHwnd);
        ASSERT_EQ(D().SetNumSlaves(3), 1);
    }
    // Holds the polling thread inside the window message that slave 1's next answer brings.
    void Segura() {
        {
            std::lock_guard<std::mutex> hold(mu_);
            segura_ = true;
        }
        slaves_[1]->QueueAnswer(ScriptedSlave::EventBody(1, 1, "02"));
        ASSERT_TRUE(fp.time.RunUntil([&] {
            std::lock_guard<std::mutex> hold(mu_);
            return dentro_;
        }));
    }
    void Solta() {
        fp.time.Change([&] {
            std::lock_guard<std::mutex> hold(mu_);
            segura_ = false;
        });
    }
    // The frames other than polls, ACKs and NAKs written to the masters, in order, each with
    // its slave.
    std::vector<std::pair<int, std::string>> Comandos() {
        std::vector<std::pair<int, std::string>> out;
        for (const auto& [serial, bytes] : fp.ftdi.WriteLog()) {
            if (bytes.size() > 3 && bytes.compare(1, 2, "01") != 0) {
                out.emplace_back(serial[0] - '0', bytes);
            }
        }
        return out;
    }
    bool LinhasEmOrdem(const std::vector<std::string>& esperadas) {
        const auto lines = Lines();
        auto at = lines.begin();
        for (const auto& e : esperadas) {
            at = std::find(at, lines.end(), e);
            if (at == lines.end()) return false;
            ++at;
        }
        return true;
    }

    std::map<int, std::shared_ptr<ScriptedSlave>> slaves_;
    std::atomic<bool> posta_{true};
    std::atomic<size_t> comandos_{0};  // requests other than polls that the slaves received
    std::mutex mu_;
    bool segura_ = false;  // guarded by mu_
    bool dentro_ = false;  // guarded by mu_
};

TEST_P(CommandSequenceTest, EveryAcceptedCommandGoesOutOnceInOrder) {
    const Caso& c = GetParam();
    Start();
    posta_ = !c.sem_post;
    if (c.retida) Segura();
    for (size_t i = 0; i < c.chamadas.size(); ++i) {
        EXPECT_EQ(c.chamadas[i].call(D()), c.chamadas[i].codigo) << c.nome << ", call " << i + 1;
    }

    std::vector<std::pair<int, std::string>> frames;  // in the host's order
    if (c.fecha) {
        EXPECT_EQ(D().CloseDevice(), 1);
        Solta();
        for (int m = 1; m <= 3; ++m) ASSERT_EQ(D().OpenDevice(m), 1);
        ASSERT_EQ(D().SetNumSlaves(3), 1);
        const Chamada depois = Preco(2, 9, 4, 777777);
        ASSERT_EQ(depois.call(D()), 1);
        frames.emplace_back(2, depois.frame);
    } else {
        for (const auto& ch : c.chamadas) {
            if (ch.codigo == 1) frames.emplace_back(ch.slave, ch.frame);
        }
    }
    if (c.retida) Solta();
    const size_t total = frames.size();
    // One command per polling cycle (well under a second), then a few cycles more in which
    // nothing else may go out.
    const uint64_t prazo = fp.clock.MonotonicMs() + 1000 * total;
    ASSERT_TRUE(fp.time.RunUntil(
        [&] { return comandos_.load() >= total || fp.clock.MonotonicMs() >= prazo; }, 60000));
    ASSERT_TRUE(fp.time.RunFor(3000));
    EXPECT_EQ(Comandos(), frames) << c.nome;
    EXPECT_TRUE(LinhasEmOrdem(c.linhas)) << c.nome;
}

std::vector<Caso> Casos() {
    std::vector<Caso> casos;
    casos.push_back(
        {"the price of each nozzle of a pump",
         false,
         {Preco(1, 1, 1, 5001), Preco(1, 1, 2, 5002), Preco(1, 1, 3, 5003), Preco(1, 1, 4, 5004)},
         {"CMD TROCA PRECO                  SL_BO_BI 1011 PRECO 5001",
          "CMD TROCA PRECO                  SL_BO_BI 1012 PRECO 5002",
          "CMD TROCA PRECO                  SL_BO_BI 1013 PRECO 5003",
          "CMD TROCA PRECO                  SL_BO_BI 1014 PRECO 5004"}});
    casos.push_back(
        {"a lock then an unlock of one pump",
         true,
         {{[](qev::Driver& d) { return d.TravaBomba(1, 16); }, 1, 1, RequestFrame("07G10")},
          {[](qev::Driver& d) { return d.DesTravaBomba(1, 16); }, 1, 1, RequestFrame("07G11")}},
         {"CMD TRAVA BOMBA                  SL_BO_BI 1160",
          "CMD DESTRAVA BOMBA               SL_BO_BI 1160"}});
    casos.push_back(
        {"commands to three slaves interleaved",
         true,
         {{[](qev::Driver& d) { return d.AutorizacaAbastecimento(2, 10, 4); }, 1, 2,
           RequestFrame("05A4")},
          Preco(1, 3, 1, 4321),
          {[](qev::Driver& d) { return d.SolicitaTotalizador(3, 9, 3); }, 1, 3,
           RequestFrame("0493")},
          {[](qev::Driver& d) { return d.ObtemStatusBomba(2, 0); }, 1, 2, RequestFrame("130")},
          {[](qev::Driver& d) { return d.TravaBomba(1, 3); }, 1, 1, RequestFrame("07310")},
          {[](qev::Driver& d) { return d.SolicitaVersaoSlave(3); }, 1, 3, RequestFrame("1011")},
          Preco(2, 10, 4, 999)},
         {}});

    // 256 commands wait; the next one is refused and changes none of them. Polling stays held
    // while they go out, which spares the test the polls between them.
    Caso cheia{"a full queue", true, {}, {}};
    cheia.sem_post = true;
    for (int k = 0; k < 256; ++k) {
        cheia.chamadas.push_back(Preco(1 + k % 3, 1 + (k / 4) % 16, 1 + k % 4, 100 + k));
    }
    cheia.chamadas.push_back(Preco(1, 5, 2, 424242, QEV_RETORNO_FILA_CHEIA));
    cheia.linhas = {"CMD TROCA PRECO                  SL_BO_BI 1052 PRECO 424242",
                    "ERRO FILA CMD CHEIA QEVSLAVE 1 RETORNO: -16"};
    casos.push_back(cheia);

    // A close drops what waits, and says how much; none of it goes out in the next run.
    Caso fecha{"a close with commands waiting", true, {}, {}};
    for (int k = 1; k <= 5; ++k) fecha.chamadas.push_back(Preco(1 + k % 2, k, 1, 600 + k));
    fecha.linhas = {"CloseDevice - COMANDOS DESCARTADOS: 5"};
    fecha.fecha = true;
    casos.push_back(fecha);
    return casos;
}

INSTANTIATE_TEST_SUITE_P(Sequences, CommandSequenceTest, ::testing::ValuesIn(Casos()),
                         [](const ::testing::TestParamInfo<Caso>& info) {
                             std::string n;
                             for (const char* p = info.param.nome; *p; ++p) {
                                 if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
                             }
                             return n;
                         });

}  // namespace command_sequence_test
