#pragma once
// A simulator-build driver over fake platform parts, its link the real UDP link over a
// scripted UDP stand-in.
#include <memory>
#include <string>
#include <vector>

#include "fake_udp.h"
#include "link_udp.h"
#include "sim_build.h"
#include "tests/fixture_base.h"
#include "testsupport/end_driver.h"

// An answer frame as the simulator sends it: STX, module character, 0xF6, the code, the
// fields, 0xF0, the check characters and ETX.
inline std::string Resposta(char modulo, const std::string& codigo,
                            const std::string& campos = "") {
    std::string f = std::string("\x02") + modulo + "\xF6" + codigo + campos + "\xF0";
    unsigned x = 0;
    for (unsigned char c : f) x ^= c;
    const char* hex = "0123456789ABCDEF";
    return f + hex[x >> 4] + hex[x & 0xF] + "\x03";
}

class SimTest : public VormicFixture {
  protected:
    SimTest() { udp.time = &fp.time; }
    void TearDown() override { testsupport::EndDriver(driver); }

    vormic::Driver& D() {
        if (!driver) {
            plat::Platform p = fp.Get();
            p.udp = &udp;
            if (sync) p.sync = sync.get();
            driver = std::make_unique<vormic::Driver>(
                p, vormicsim::kPerfilVormicSim, [this](vormic::Driver& d) {
                    vormicsim::LinkUdpSim::Ganchos g;
                    g.ack_de_comando = [this](const uint8_t* f, size_t n) {
                        acks_de_comando.emplace_back(reinterpret_cast<const char*>(f), n);
                    };
                    auto l = std::make_unique<vormicsim::LinkUdpSim>(
                        udp, d.log, d.espera_ack, vormicsim::GanchosDe(d, std::move(g)));
                    link = l.get();
                    return l;
                });
        }
        return *driver;
    }
    vormicsim::LinkUdpSim& L() {
        D();
        return *link;
    }

    // The module character of each poll sent, in order.
    std::string Polled() {
        std::string out;
        for (const auto& t : udp.SentTexts()) {
            if (t.size() > 4 && t.compare(3, 2, "01") == 0) out += t[1];
        }
        return out;
    }

    ScriptUdp udp;
    vormicsim::LinkUdpSim* link = nullptr;
    std::vector<std::string> acks_de_comando;
    std::unique_ptr<testsupport::FaultySync> sync;  // instead of fp's, when set
    std::unique_ptr<vormic::Driver> driver;
};
