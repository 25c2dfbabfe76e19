// The simulator build's lifecycle soak in the test command: two seeds.
#include "lifecycle_soak_sim.h"
#include "tests/lifecycle_soak_run.h"

namespace {

TEST(LifecycleSoakSim, HostCallsAndModulesInterleavedAtRandom) {
    SoakDasSementes<SoakCicloDeVidaSim>({5u, 11u});
}

}  // namespace
