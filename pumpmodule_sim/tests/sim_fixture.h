#pragma once
// A simulator-build driver over fake platform parts, its link the real UDP link over a
// scripted UDP stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fake_udp.h"
#include "link_udp.h"
#include "sim_build.h"
#include "testsupport/fakes.h"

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

class SimTest : public ::testing::Test {
  protected:
    static constexpr uint32_t kHwnd = 0x00120034;

    SimTest() { fp.drive.Write("C:\\qevlogx\\keep", ""); }
    void TearDown() override { driver.reset(); }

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

    std::vector<std::string> Lines() { return fp.drive.LogLines("Vormic", fp.clock.Now()); }
    size_t CountOf(const std::string& line) {
        return fp.drive.CountLogLine("Vormic", fp.clock.Now(), line);
    }
    size_t Messages(uint32_t msg) {
        size_t n = 0;
        for (const auto& m : fp.window.Messages()) n += m.msg == msg;
        return n;
    }
    template <class Done>
    bool WaitUntil(Done done, int timeout_ms = 5000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            fp.window.WaitFor(0xFFFF, 10);
        }
        return true;
    }
    // The module character of each poll sent, in order.
    std::string Polled() {
        std::string out;
        for (const auto& t : udp.SentTexts()) {
            if (t.size() > 4 && t.compare(3, 2, "01") == 0) out += t[1];
        }
        return out;
    }

    testsupport::FakePlatform fp;
    ScriptUdp udp;
    vormicsim::LinkUdpSim* link = nullptr;
    std::vector<std::string> acks_de_comando;
    std::unique_ptr<testsupport::FaultySync> sync;  // instead of fp's, when set
    std::unique_ptr<vormic::Driver> driver;
};
