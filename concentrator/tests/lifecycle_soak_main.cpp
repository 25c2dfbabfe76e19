// qevmaster_lifecycle_soak [seed [steps]]: the concentrator's lifecycle soak (lifecycle_soak.h)
// for as long as asked; an even seed runs the reset server's mode, an odd one the device
// console's. Exit status 1 when a check failed.
#include <cstdlib>
#include <iostream>

#include "lifecycle_soak.h"

int main(int argc, char** argv) {
    const auto seed = static_cast<uint32_t>(argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1);
    const int steps = argc > 2 ? std::atoi(argv[2]) : 100000;
    soak::Resultado r;
    {
        soak::CicloDeVida ciclo(seed);
        r = ciclo.Executa(steps);
    }
    std::cout << "seed " << seed << ": " << r.Resumo() << std::endl;
    return r.falhas.empty() ? 0 : 1;
}
