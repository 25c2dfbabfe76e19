// The library's exports: each forwards to the one driver instance.
#include "Vormic.h"
#include "sim_build.h"

namespace vormicsim {

namespace {
vormic::Driver& D() {
    // Never destroyed: a host may end the process while the driver's thread still runs.
    static vormic::Driver* driver = [] {
        const plat::Platform p = plat::System();
        vormic::Driver* d = CriaDriver(p, *p.udp).release();
        d->ContaDesdeACarga();
        return d;
    }();
    return *driver;
}
}  // namespace

}  // namespace vormicsim

using vormicsim::D;

#include "Vormic_exports.inc"
