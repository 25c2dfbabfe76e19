// Feeds one datagram to the simulator engine, without a socket, in a state where every
// kind of request has something to act on: four slaves on (each model), pumps lifted and
// fuelling, a fuelling closed and reported, a stored fuelling, an answer awaiting its ACK.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/udp.h"
#include "simulator/simulador.h"
#include "testsupport/frames.h"

namespace {

class RelogioFixo : public plat::Clock {
  public:
    plat::LocalTime Now() override { return {2025, 2, 3, 14, 5, 9, 250, 1}; }
    uint64_t MonotonicMs() override { return 1000; }
};

// No socket is ever opened: the engine is not started.
class SemUdp : public plat::Udp {
  public:
    bool Startup() override { return false; }
    void Cleanup() override {}
    std::unique_ptr<plat::UdpSocket> Open() override { return nullptr; }
};

bool Nada(const uint8_t*, size_t) {
    return true;
}

void Envia(sim::Simulador& e, const std::string& d) {
    e.TrataDatagrama(reinterpret_cast<const uint8_t*>(d.data()), d.size(), false, Nada);
}

std::string Quadro(const std::string& corpo) {
    return testsupport::FrameWithCheck(corpo);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static RelogioFixo relogio;
    static SemUdp udp;
    sim::Simulador e(relogio, udp, nullptr, 0, "/nonexistent/DadosBombas.txt");
    for (int s = 0; s < 3; ++s) {
        e.SelecionaModelo(s, s);
        e.LigaSlave(s);
    }
    e.LigaSlave(3);
    Envia(e, Quadro("1094\xB1"
                    "1\x0B"
                    "2"));  // slave 1: 4 pumps, mode B, long layout
    Envia(e, Quadro("3093\xA1"
                    "1"));
    e.AcionaBico(0, 1, 1);
    e.AcionaBico(1, 2, 3);
    e.AcionaBico(2, 1, 1);
    for (int i = 0; i < 3; ++i) {
        e.AvancaSegundo();
        for (char end : {'1', '2', '3'}) {
            Envia(e, Quadro(std::string(1, end) + "01140509030225"));
            Envia(e, std::string(1, end) + "\x06");
        }
        e.AvancaAbastecimento(1, 1);
        e.AvancaAbastecimento(2, 0);
    }
    e.AcionaBico(1, 2, 3);
    e.AvancaSegundo();
    Envia(e, Quadro("201140509030225"));  // answer 04 awaiting its ACK
    e.MarcaOffLine(3, false);

    e.TrataDatagrama(data, size, size > sim::kTamanhoBuffer, Nada);
    e.AvancaSegundo();
    e.AvancaAbastecimento(0, 0);
    e.TrataDatagrama(data, size, size > sim::kTamanhoBuffer, Nada);
    return 0;
}
