// The lifecycle soak in the test command: two seeds of a thousand steps (fewer where each step
// costs more: under a sanitizer, and under Wine).
#include "lifecycle_soak.h"

#include <gtest/gtest.h>

namespace {

#if defined(_WIN32)
constexpr int kPassos = 300;
#elif defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kPassos = 600;
#else
constexpr int kPassos = 1000;
#endif

TEST(LifecycleSoak, HostCallsModulesAndResetsInterleavedAtRandom) {
    for (uint32_t seed : {5u, 11u}) {
        SCOPED_TRACE(seed);
        SoakCicloDeVida soak(seed);
        for (int i = 0; i < kPassos; ++i) {
            const std::string erro = soak.Passo();
            ASSERT_EQ(erro, "") << soak.Relatorio();
        }
        ASSERT_EQ(soak.Final(), "") << soak.Relatorio();
    }
}

}  // namespace
