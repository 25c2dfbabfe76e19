#pragma once
// Number fields of the answers: decimal digits, zero-filled, the low digits kept when a
// value is wider than its field.
#include <cstdint>

namespace sim {

inline void EscreveNumero(uint8_t* dest, uint64_t valor, int largura) {
    for (int i = largura - 1; i >= 0; --i) {
        dest[i] = static_cast<uint8_t>('0' + valor % 10);
        valor /= 10;
    }
}

// Six digits of ml and '3', or from 1,000,000 ml on six digits of ml/10 and '2'.
inline void CampoVolume(uint8_t* dest, uint32_t ml) {
    if (ml < 1000000) {
        EscreveNumero(dest, ml, 6);
        dest[6] = '3';
    } else {
        EscreveNumero(dest, ml / 10, 6);
        dest[6] = '2';
    }
}

// Eight digits of the totaliser in hundredths of a litre, rounded half up, and '2'.
inline void CampoTotal(uint8_t* dest, uint32_t ml) {
    EscreveNumero(dest, static_cast<uint64_t>(ml / 10) + (ml % 10 >= 5 ? 1 : 0), 8);
    dest[8] = '2';
}

inline void CampoPreco(uint8_t* dest, uint32_t milesimos) {
    EscreveNumero(dest, milesimos, 6);
    dest[6] = '3';
}

// A totaliser rolls over like a meter instead of wrapping at 2^32: 4,000,000,000 ml is a
// multiple of every field's decimal range, so the digits sent stay continuous.
inline uint32_t SomaTotal(uint32_t total, uint32_t volume) {
    uint64_t t = static_cast<uint64_t>(total) + volume;
    while (t >= 4000000000ull) t -= 4000000000ull;
    return static_cast<uint32_t>(t);
}

}  // namespace sim
