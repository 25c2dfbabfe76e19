// The lifecycle soak in the test command: two seeds of a thousand steps.
#include "lifecycle_soak.h"

#include <gtest/gtest.h>

namespace {

TEST(LifecycleSoak, HostCallsModulesAndResetsInterleavedAtRandom) {
    for (uint32_t seed : {5u, 11u}) {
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
