// Feeds arbitrary bytes to the answer receiver, as a slave's line would deliver them: each
// input is a run of answers, each accepted one kept and each damaged one repaired as the
// driver does.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "receiver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static qev::CopiaResposta copia;
    uint8_t buf[qev::kTamBufMsg] = {};
    // The first byte picks the slave the answer is read for.
    const int slave = size > 0 ? 1 + data[0] % 4 : 1;
    size_t at = size > 0 ? 1 : 0;
    while (at < size) {
        qev::ReceptorResposta rx(buf, slave, [](std::string_view) {});
        qev::ReceptorResposta::Passo passo = qev::ReceptorResposta::Passo::Continua;
        while (at < size && passo == qev::ReceptorResposta::Passo::Continua) {
            passo = rx.Recebe(data[at++]);
        }
        if (passo == qev::ReceptorResposta::Passo::Aceita) rx.Conclui(copia);
        if (passo == qev::ReceptorResposta::Passo::Danificado) rx.Repara(copia);
        if (rx.tamanho() > qev::kTamBufMsg) __builtin_trap();
        (void)rx.TextoRecebido();
    }
    return 0;
}
