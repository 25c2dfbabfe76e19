#pragma once
// Number fields of the answers: decimal digits, zero-filled, the low digits kept when a
// value is wider than its field, then the decimals digit.
#include <cstdint>

#include "common/qev_frames.h"
#include "simulator/registros.h"

namespace sim {

inline bool SlaveValido(int s) {
    return s >= 0 && s < kNumSlaves;
}

// Six digits of ml and '3', or from 1,000,000 ml on six digits of ml/10 and '2'.
inline void CampoVolume(qev::EscritorResposta& w, qev::Campo c, uint32_t ml) {
    if (ml < 1000000) {
        w.Numero(qev::Digitos(c), ml).Byte(qev::Decimais(c), '3');
    } else {
        w.Numero(qev::Digitos(c), ml / 10).Byte(qev::Decimais(c), '2');
    }
}

// Eight digits of the totaliser in hundredths of a litre, rounded half up, and '2'.
inline void CampoTotal(qev::EscritorResposta& w, qev::Campo c, uint32_t ml) {
    w.Numero(qev::Digitos(c), static_cast<uint64_t>(ml / 10) + (ml % 10 >= 5 ? 1 : 0))
        .Byte(qev::Decimais(c), '2');
}

inline void CampoPreco(qev::EscritorResposta& w, qev::Campo c, uint32_t milesimos) {
    w.Numero(qev::Digitos(c), milesimos).Byte(qev::Decimais(c), '3');
}

// A totaliser rolls over like a meter instead of wrapping at 2^32: 4,000,000,000 ml is a
// multiple of every field's decimal range, so the digits sent stay continuous.
inline uint32_t SomaTotal(uint32_t total, uint32_t volume) {
    uint64_t t = static_cast<uint64_t>(total) + volume;
    while (t >= 4000000000ull) t -= 4000000000ull;
    return static_cast<uint32_t>(t);
}

}  // namespace sim
