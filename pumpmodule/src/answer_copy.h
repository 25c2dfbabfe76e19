#pragma once
// The analyser's working copy of an answer and its field reads.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "answer_address.h"
#include "jex_codec.h"

namespace vormic {

// The frame text (up to its first zero) in a zeroed buffer: positions past its end read 0.
struct CopiaResposta {
    static constexpr size_t kTam = jex::kTamRx;
    uint8_t b[kTam + 1] = {};
    size_t n = 0;

    CopiaResposta(const uint8_t* frame, size_t size) {
        if (frame == nullptr) return;
        const size_t max = std::min(size, kTam);
        while (n < max && frame[n] != 0) ++n;
        std::copy_n(frame, n, b);
    }
    uint8_t operator[](size_t i) const { return i < kTam ? b[i] : 0; }
    std::string_view Rx() const { return {reinterpret_cast<const char*>(b), n}; }
};

// A field copied into a zeroed scratch text first, so that it is never read beyond its own
// width, then read as far as it holds digits of the base (none give 0).
inline long LeCampo(const uint8_t* copia, jex::Campo c, int base = 10) {
    char t[21] = {};
    const size_t w = std::min<size_t>(c.largura, 20);
    if (c.pos < CopiaResposta::kTam) {
        std::memcpy(t, copia + c.pos, std::min(w, CopiaResposta::kTam - c.pos));
    }
    return std::strtol(t, nullptr, base);
}

inline std::string TextoCampo(const uint8_t* copia, jex::Campo c) {
    std::string t;
    for (size_t i = 0; i < c.largura && c.pos + i < CopiaResposta::kTam; ++i) {
        if (copia[c.pos + i] == 0) break;
        t += static_cast<char>(copia[c.pos + i]);
    }
    return t;
}

}  // namespace vormic
