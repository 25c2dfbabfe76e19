#pragma once
// The check characters of a frame, worked out here on their own so that the codec's are
// tested against something it did not compute.
#include <cstdint>
#include <string>

namespace jex_test {

// A frame from its body (STX through 0xF0): the exclusive-or of the body in two upper-case
// hexadecimal characters, then ETX.
inline std::string ComCheck(std::string corpo) {
    uint8_t x = 0;
    for (unsigned char c : corpo) x = static_cast<uint8_t>(x ^ c);
    static const char kHex[] = "0123456789ABCDEF";
    corpo += kHex[x >> 4];
    corpo += kHex[x & 0x0F];
    corpo += '\x03';
    return corpo;
}

}  // namespace jex_test
