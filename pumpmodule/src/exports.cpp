// The library's exports: each forwards to the one driver instance.
#include "Vormic.h"
#include "driver.h"
#include "link_usb.h"

namespace vormic {

namespace {
Driver& D() {
    // Never destroyed: a host may end the process while the driver's threads still run.
    static Driver* driver = [] {
        auto* d = new Driver(plat::System(), [](Driver& d) {
            return std::make_unique<LinkUsbJex>(
                *d.P.ftdi, d.log, d.sinais, d.espera_ack, [&d] { return d.relogio.Agora(); },
                [&d](uint32_t ms) { d.PausaDaThread(ms); });
        });
        d->ContaDesdeACarga();
        return d;
    }();
    return *driver;
}
}  // namespace

}  // namespace vormic

using vormic::D;

#include "Vormic_exports.inc"
