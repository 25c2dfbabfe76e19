#pragma once
// The simulator build of the pump-module driver: the one core with this build's table, its
// frames exchanged as UDP datagrams with the pump-module simulator program on this machine.
#include <memory>

#include "driver.h"
#include "link_udp.h"

namespace vormicsim {

extern const vormic::Perfil kPerfilVormicSim;

// The link's hooks into the driver: the pauses of its polling thread, the close, the
// acknowledgement a command awaited, the clock. Hooks set in `g` stay.
LinkUdpSim::Ganchos GanchosDe(vormic::Driver& d, LinkUdpSim::Ganchos g = {});

// A simulator-build driver whose link is a UDP socket of `udp`.
std::unique_ptr<vormic::Driver> CriaDriver(const plat::Platform& platform, plat::Udp& udp,
                                           LinkUdpSim::Ganchos ganchos = {});

}  // namespace vormicsim
