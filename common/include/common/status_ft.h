#pragma once
#include <cstdint>
#include <string>

namespace qev {

// The text appended to every error line about a D2XX call.
std::string TextoStatusFt(uint32_t status);

}  // namespace qev
