#pragma once
// A Vormic driver over its real USB link on the fake D2XX, the master's device answering as
// scripted modules do, all on the virtual time.
#include <memory>
#include <string>
#include <vector>

#include "driver.h"
#include "fixture_base.h"
#include "link_usb.h"
#include "testsupport/end_driver.h"
#include "testsupport/scripted_module.h"

class UsbDriverTest : public VormicFixture {
  protected:
    static constexpr const char* kSerial = "10000001";

    UsbDriverTest() {
        fp.system.current_dir = "C:\\app";
        fp.ftdi.AddDevice(kSerial);
        fp.ftdi.SetResponder([this](const std::string&, const std::string& escrito) {
            return modules.OnBytes(escrito);
        });
        d = std::make_unique<vormic::Driver>(fp.Get(), [](vormic::Driver& dr) {
            return std::make_unique<vormic::LinkUsbJex>(
                *dr.P.ftdi, dr.log, dr.sinais, dr.espera_ack, [&dr] { return dr.relogio.Agora(); },
                [&dr](uint32_t ms) { dr.PausaDaThread(ms); });
        });
        d->win_major = 5;
        d->WindowHandle(kHwnd);
    }
    // The driver's threads call into the fixture's parts: end them first.
    void TearDown() override { testsupport::EndDriver(d); }

    // The frames written to the master, in order.
    std::vector<std::string> Escritos() {
        std::vector<std::string> out;
        for (const auto& [serial, bytes] : fp.ftdi.WriteLog()) out.push_back(bytes);
        return out;
    }

    testsupport::ScriptedModule modules;
    std::unique_ptr<vormic::Driver> d;
};

// The command code of a frame the driver wrote ("" when it has none).
inline std::string CodigoDoFrame(const std::string& f) {
    return f.size() > 4 ? f.substr(3, 2) : "";
}
