#pragma once
// Small readers shared by the answer analysis and the fuelling records.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "jex_codec.h"

namespace vormicsim::analise {

// The received frame as the log lines write it: its text up to the first zero byte.
inline std::string_view Texto(const uint8_t* frame, size_t size) {
    if (frame == nullptr) return {};
    const void* zero = std::memchr(frame, 0, size);
    const size_t n =
        zero == nullptr ? size : static_cast<size_t>(static_cast<const uint8_t*>(zero) - frame);
    return {reinterpret_cast<const char*>(frame), n};
}

// The byte at pos, or 0 when the frame is shorter.
inline uint8_t Byte(const uint8_t* frame, size_t size, size_t pos) {
    return pos < size ? frame[pos] : 0;
}

// The value of a field of decimal (base 10) or hexadecimal digits of either case; -1 when
// the field is empty, outside the frame or holds another character. Fields are at most 9
// digits, so the value fits.
inline long Valor(const uint8_t* frame, size_t size, jex::Campo c, int base) {
    if (c.largura == 0 || c.pos > size || c.largura > size - c.pos) return -1;
    long v = 0;
    for (size_t i = 0; i < c.largura; ++i) {
        const uint8_t ch = frame[c.pos + i];
        int d = -1;
        if (ch >= '0' && ch <= '9') d = ch - '0';
        if (base == 16 && ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
        if (base == 16 && ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
        if (d < 0) return -1;
        v = v * base + d;
    }
    return v;
}

}  // namespace vormicsim::analise

namespace vormicsim {
struct Driver;
namespace analise {

// Answers 09 and 13 of module m (records.cpp): true when accepted.
bool AnalisaAbastecimento(Driver& d, const uint8_t* frame, size_t size, int m);

// The line of an answer refused for an address outside the tables.
inline std::string EnderecoInvalido(const uint8_t* frame, size_t size) {
    return "AnalisaRxJex - ERRO_ENDERECO_FORA_DA_TABELA - RX " + std::string(Texto(frame, size));
}

}  // namespace analise
}  // namespace vormicsim
