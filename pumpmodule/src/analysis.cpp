// What the polling cycle does with an answer and with a failed exchange. The full answer
// analysis, the failure escalation and the master reset come with their own parts; until
// then an answer is taken when it is one, and a failure is counted.
#include "driver.h"

namespace vormic {

// The address character stands in the same place in commands and answers.
int Driver::ucObtemEndJex(const uint8_t* frame, size_t size) {
    const int m = jex::LeitorResposta(frame, size).Modulo();
    if (m >= 1 && m <= kMaxJex) return m;
    Log("*** ERRO - ucObtemEndJex RETORNOU_ZERO!");
    return 0;
}

bool Driver::AnalisaRxJex(const uint8_t* frame, size_t size) {
    return jex::LeitorResposta(frame, size).EhResposta();
}

void Driver::TrataErroComJex(int modulo) {
    polling.ContaFalha(modulo);
}

}  // namespace vormic
