// The lifecycle soak in the test command: a few seeds, a few thousand steps in all.
#include "lifecycle_soak.h"

#include <gtest/gtest.h>

namespace {

TEST(LifecycleSoak, HostCallsModulesAndResetsInterleavedAtRandom) {
    for (uint32_t seed : {5u, 11u, 12u}) {
        SCOPED_TRACE(seed);
        SoakCicloDeVida soak(seed);
        for (int i = 0; i < 1000; ++i) {
            const std::string erro = soak.Passo();
            ASSERT_EQ(erro, "") << soak.Relatorio();
        }
        ASSERT_EQ(soak.Final(), "") << soak.Relatorio();
    }
}

}  // namespace
