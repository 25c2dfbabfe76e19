// Placeholder until the answer analysis lands: a frame with sound checks is taken as it is.
#include "driver.h"

namespace vormicsim {

bool Driver::AnalisaRxJex(const uint8_t*, size_t size) {
    return size >= 5;
}

void Driver::EnviaAckNak(int, uint8_t) {}

}  // namespace vormicsim
