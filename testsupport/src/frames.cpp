/*
 * Builds serial frames: STX, body, ETX and two uppercase hex digits of the XOR of the checked
 * bytes.
 */
#include "testsupport/frames.h"

#include <cstdint>

namespace testsupport {

std::string CheckChars(std::string_view bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    uint8_t x = 0;
    for (unsigned char c : bytes) x ^= c;
    return {kDigits[x >> 4], kDigits[x & 15]};
}

std::string FrameWithCheck(std::string_view body, size_t check_from) {
    std::string f = "\x02";
    f += body;
    f += '\x03';
    // The check runs from after STX plus check_from body characters up to and including ETX.
    return f + CheckChars(std::string_view(f).substr(1 + check_from));
}

std::string AnswerFrame(char slave_digit, std::string_view body) {
    return FrameWithCheck(std::string(1, slave_digit) + std::string(body), 1);
}

std::string RequestFrame(std::string_view code_and_fields) {
    return FrameWithCheck(code_and_fields) + std::string(2, '\0');
}

}  // namespace testsupport
