// The lifecycle soak in the test command: two seeds.
#include "lifecycle_soak.h"

#include "lifecycle_soak_run.h"

namespace {

TEST(LifecycleSoak, HostCallsModulesAndResetsInterleavedAtRandom) {
    SoakDasSementes<SoakCicloDeVida>({5u, 11u});
}

}  // namespace
