// The library's exports: each forwards to the one driver instance.
#include "QevMaster.h"
#include "driver.h"

namespace qev {

Driver& TheDriver() {
    // Never destroyed: a host may end the process while the driver's threads still run.
    static Driver* driver = new Driver(plat::System());
    return *driver;
}

}  // namespace qev

extern "C" {

int32_t QEV_API WindowHandle(uint32_t hwnd) { return qev::TheDriver().WindowHandle(hwnd); }
int32_t QEV_API PostRecebido(void) { return qev::TheDriver().PostRecebido(); }
int32_t QEV_API OpenDevice(int32_t master) { return qev::TheDriver().OpenDevice(master); }
int32_t QEV_API SetNumSlaves(int32_t slaves) { return qev::TheDriver().SetNumSlaves(slaves); }
int32_t QEV_API CloseDevice(void) { return qev::TheDriver().CloseDevice(); }

int32_t QEV_API VersaoDaMaster(void) { return qev::kVersao; }
int32_t QEV_API VersaoDaDLL(void) { return qev::kVersao; }
int32_t QEV_API VersaoDoDevice(void) { return qev::kVersao; }
int32_t QEV_API VersaoQevMaster(void) { return qev::kVersao; }
int32_t QEV_API VersaoDLL(void) { return qev::kVersao; }

}  // extern "C"
