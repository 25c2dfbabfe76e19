#pragma once
#include <memory>
#include <string>
#include <vector>

#include "fake_link.h"
#include "sim_build.h"
#include "tests/fixture_base.h"
#include "testsupport/end_driver.h"

// A simulator-build driver over fake platform parts and a fake link.
class VormicSimTest : public VormicFixture {
  protected:
    VormicSimTest() { fp.system.current_dir = "C:\\app"; }
    void TearDown() override { testsupport::EndDriver(driver); }

    vormic::Driver& D() {
        if (!driver) {
            driver = std::make_unique<vormic::Driver>(
                fp.Get(), vormicsim::kPerfilVormicSim, [this](vormic::Driver& d) {
                    auto l = std::make_unique<FakeLigacaoSim>();
                    l->espera = &d.espera_ack;
                    link = l.get();
                    return l;
                });
            driver->WindowHandle(kHwnd);
        }
        return *driver;
    }
    FakeLigacaoSim& L() {
        D();
        return *link;
    }

    // The messages sent to the host's window, but the failure reports of a polling thread
    // that gets no answers from the fake link.
    std::vector<testsupport::CaptureWindow::Message> Sent() {
        std::vector<testsupport::CaptureWindow::Message> out;
        for (const auto& m : fp.window.Messages()) {
            if (!m.posted && m.msg != MM_EVENTO_FALHA_COM_JEX) out.push_back(m);
        }
        return out;
    }

    FakeLigacaoSim* link = nullptr;
    std::unique_ptr<vormic::Driver> driver;
};

// A frame with its check characters and ETX: the bytes from STX through 0xF0 are given.
inline std::string ComLrc(const std::string& corpo) {
    uint8_t x = 0;
    for (char c : corpo) x ^= static_cast<uint8_t>(c);
    const char* hex = "0123456789ABCDEF";
    return corpo + hex[x >> 4] + hex[x & 0x0F] + '\x03';
}

// An answer as the link hands it to the analysis: STX through 0xF0.
inline std::string Rx(int modulo, int codigo, const std::string& campos) {
    const std::string s = jex::EscreveResposta(modulo, codigo, campos);
    return s.substr(0, s.size() - 3);
}
