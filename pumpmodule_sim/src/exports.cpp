// The library's exports: each forwards to the one driver instance.
#include "Vormic.h"
#include "driver_sim.h"
#include "link_udp.h"

namespace vormicsim {

namespace {
Driver& D() {
    // Never destroyed: a host may end the process while the driver's thread still runs.
    static Driver* driver = new Driver(plat::System(), [](Driver& d) {
        LinkUdpSim::Ganchos g;
        g.pausa = [&d](uint32_t ms) { d.Pausa(ms); };
        g.terminar = [&d] { return d.Terminar(); };
        g.ack_de_comando = [&d](const uint8_t* f, size_t n) { d.AckLidoNaEspera(f, n); };
        g.agora_ms = [&d] { return d.P.clock->MonotonicMs(); };
        return std::make_unique<LinkUdpSim>(*d.P.udp, d.log, d.espera_ack, std::move(g));
    });
    return *driver;
}
}  // namespace

}  // namespace vormicsim

using vormicsim::D;

#include "Vormic_exports.inc"
