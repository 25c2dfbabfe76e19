// The library's exports: each forwards to the one driver instance.
#include "Vormic.h"
#include "driver.h"
#include "link_usb.h"

namespace vormic {

namespace {
Driver& TheDriver() {
    // Never destroyed: a host may end the process while the driver's threads still run.
    static Driver* driver = new Driver(plat::System(), [](Driver& d) {
        return std::make_unique<LinkUsbJex>(
            *d.P.ftdi, d.log, d.sinais, d.espera_ack, [&d] { return d.relogio.Agora(); },
            [&d](uint32_t ms) {
                auto ctx = d.Main();
                d.Pausa(ctx.get(), ms);
            });
    });
    return *driver;
}
}  // namespace

}  // namespace vormic

extern "C" {

int32_t VORMIC_API WindowHandle(uint32_t hwnd) {
    return vormic::TheDriver().WindowHandle(hwnd);
}
int32_t VORMIC_API PostRecebido(void) {
    return vormic::TheDriver().PostRecebido();
}
int32_t VORMIC_API OpenDevice(int32_t modulos) {
    return vormic::TheDriver().OpenDevice(modulos);
}
int32_t VORMIC_API CloseDevice(void) {
    return vormic::TheDriver().CloseDevice();
}

}  // extern "C"
