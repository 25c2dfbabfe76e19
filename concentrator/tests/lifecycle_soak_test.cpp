// The concentrator's lifecycle soak (lifecycle_soak.h), 3000 steps for each of three seeds, in
// both reset modes. QEV_LIFECYCLE_SOAK_STEPS and QEV_LIFECYCLE_SOAK_SEED change them.
#include "lifecycle_soak.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace {

long EnvNumber(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

// Fewer steps where each costs more: under a sanitizer, and under Wine.
#if defined(_WIN32)
constexpr long kPassos = 300;
#elif defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr long kPassos = 600;
#else
constexpr long kPassos = 3000;
#endif

class LifecycleSoak : public ::testing::TestWithParam<uint32_t> {};

TEST_P(LifecycleSoak, NoRunActsOnAnotherAndEveryRecordAndCommandIsAccountedFor) {
    const auto seed = static_cast<uint32_t>(EnvNumber("QEV_LIFECYCLE_SOAK_SEED", 0) + GetParam());
    const int steps = static_cast<int>(EnvNumber("QEV_LIFECYCLE_SOAK_STEPS", kPassos));
    soak::Resultado r;
    {
        soak::CicloDeVida ciclo(seed);
        r = ciclo.Executa(steps);
    }
    std::cout << "lifecycle soak, seed " << seed << ": " << r.Resumo() << std::endl;
    EXPECT_TRUE(r.falhas.empty()) << r.Resumo();
    EXPECT_EQ(r.passos, steps);
}

// Even seeds run the reset server's mode, odd ones the device reset and the device console.
INSTANTIATE_TEST_SUITE_P(Seeds, LifecycleSoak, ::testing::Values(14u, 15u, 20240306u));

}  // namespace
