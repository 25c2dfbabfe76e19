// Failed exchanges: which module a frame names, and what a failure of a module does.
#include "driver.h"

namespace vormic {

// The address character stands in the same place in commands and answers.
int Driver::ucObtemEndJex(const uint8_t* frame, size_t size) {
    const int m = jex::LeitorResposta(frame, size).Modulo();
    if (m >= 1 && m <= kMaxJex) return m;
    Log("*** ERRO - ucObtemEndJex RETORNOU_ZERO!");
    return 0;
}

void Driver::TrataErroComJex(int modulo) {
    polling.ContaFalha(modulo);
}

void Driver::ResetMaster() {}

}  // namespace vormic
