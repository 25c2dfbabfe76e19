#pragma once
// Pump-module frames with their check characters, worked out by the test support's own XOR
// so that a fault in the codec's check shows.
#include <string>

#include "testsupport/frames.h"

namespace jex_test {

// A frame from its body (STX through 0xF0): the check characters of the body, then ETX.
inline std::string ComCheck(std::string corpo) {
    corpo += testsupport::CheckChars(corpo);
    corpo += '\x03';
    return corpo;
}

}  // namespace jex_test
