// What the polling cycle does with an answer.
#include "driver.h"

namespace vormic {

bool Driver::AnalisaRxJex(const uint8_t* frame, size_t size) {
    return jex::LeitorResposta(frame, size).EhResposta();
}

void Driver::EnviaAckNak(int modulo, uint8_t byte) {
    (void)modulo, (void)byte;
}

}  // namespace vormic
