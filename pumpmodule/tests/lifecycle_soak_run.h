#pragma once
// The pump-module lifecycle soaks in the test command: a few seeds of a thousand steps each
// (fewer where each step costs more: under a sanitizer, and under Wine).
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#if defined(_WIN32)
constexpr int kPassosDoSoak = 300;
#elif defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kPassosDoSoak = 600;
#else
constexpr int kPassosDoSoak = 1000;
#endif

// Each seed's walk, then its last spell; the first check that failed ends the test.
template <class Soak>
void SoakDasSementes(std::initializer_list<uint32_t> sementes, int passos = kPassosDoSoak) {
    for (uint32_t seed : sementes) {
        SCOPED_TRACE(seed);
        Soak soak(seed);
        for (int i = 0; i < passos; ++i) {
            const std::string erro = soak.Passo();
            ASSERT_EQ(erro, "") << soak.Relatorio();
        }
        ASSERT_EQ(soak.Final(), "") << soak.Relatorio();
    }
}
