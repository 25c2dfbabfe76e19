#pragma once
// Concentrator frames with their check characters, built independently of the code under
// test so that a fault in the product's check shows.
#include <string>
#include <string_view>

namespace testsupport {

// The two upper-case hexadecimal characters of the XOR of `bytes`.
std::string CheckChars(std::string_view bytes);

// STX, `body`, ETX and the check characters over the body from `check_from` on and the ETX.
std::string FrameWithCheck(std::string_view body, size_t check_from = 0);

// A slave's answer frame: STX, slave digit, body (pump, nozzle, code, fields), ETX and the
// check characters over the body and ETX (the slave digit is outside the check).
std::string AnswerFrame(char slave_digit, std::string_view body);
// A request as the driver sends it: STX, code and fields, ETX, check characters, two zeros.
std::string RequestFrame(std::string_view code_and_fields);

}  // namespace testsupport
