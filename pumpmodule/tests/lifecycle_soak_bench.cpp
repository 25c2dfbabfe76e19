// The lifecycle soak at length: vormic_lifecycle_soak [seed] [steps] runs one seed for that many
// steps (default 1 and 20000) and tells the first check that failed.
#include <cstdio>
#include <cstdlib>

#include "lifecycle_soak.h"

int main(int argc, char** argv) {
    const uint32_t seed = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 1;
    const long passos = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 20000;
    SoakCicloDeVida soak(seed);
    for (long i = 0; i < passos; ++i) {
        const std::string erro = soak.Passo();
        if (!erro.empty()) {
            std::printf("seed %u, %s: %s\n", seed, soak.Relatorio().c_str(), erro.c_str());
            return 1;
        }
    }
    const std::string erro = soak.Final();
    if (!erro.empty()) {
        std::printf("seed %u, end: %s\n", seed, erro.c_str());
        return 1;
    }
    std::printf("seed %u, %ld steps: every check held; %s\n", seed, passos,
                soak.Relatorio().c_str());
    return 0;
}
