#pragma once
// The pump data file as the engine writes it, with a value chosen per nozzle (the engine's
// tests and the window tests write their files with it).
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace simtest {

// valor(slave 1-4, pump 1-16, nozzle 1-4) gives {totaliser in ml, price in thousandths}.
inline std::string ArquivoDados(
    const std::function<std::pair<uint32_t, uint32_t>(int, int, int)>& valor) {
    std::string t;
    for (int s = 1; s <= 4; ++s) {
        t += "[SLAVE " + std::to_string(s) + "]\r\n";
        for (int b = 1; b <= 16; ++b) {
            t += "[BOMBA " + std::to_string(b) + "]\r\n";
            for (int n = 1; n <= 4; ++n) {
                const auto [tot, ppl] = valor(s, b, n);
                t += "[BICO " + std::to_string(n) + "]\r\nTot:\t" + std::to_string(tot) +
                     "\r\nPpl:\t" + std::to_string(ppl) + "\r\n";
            }
        }
    }
    return t;
}

}  // namespace simtest
