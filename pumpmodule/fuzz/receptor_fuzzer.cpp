// Feeds arbitrary bytes to the pump-module answer receiver, as the master's line would deliver
// them, frame after frame. The first byte says how often a new frame is written (the receiver
// restarted); 0 never. Checks what the driver relies on after every byte.
#include <cstddef>
#include <cstdint>

#include "jex_codec.h"
#include "jex_receptor.h"

namespace {

void Confere(bool ok) {
    if (!ok) __builtin_trap();
}

// A whole frame: STX first, its one 0xF0 last, zeros after it, and the check characters
// received were those of its bytes.
void ConfereCompleto(const jex::ReceptorJex& rx, uint8_t lrc1, uint8_t lrc2) {
    const auto& buf = rx.BUF_RX();
    const size_t n = rx.Tamanho();
    Confere(n >= 2 && n <= jex::kTamRx);
    Confere(buf[0] == jex::STX && buf[n - 1] == jex::MARCA_FIM);
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i) {
        Confere(i == n - 1 || buf[i] != jex::MARCA_FIM);
        x ^= buf[i];
    }
    for (size_t i = n; i < jex::kTamRx; ++i) Confere(buf[i] == 0);
    Confere(lrc1 == jex::NumParaCarac(x >> 4) && lrc2 == jex::NumParaCarac(x & 0x0F));
    jex::LeitorResposta l(buf, n);
    (void)l.Codigo();
    (void)l.Modulo();
    (void)l.Numero(jex::resp::kTotal);
    (void)l.Hex(jex::resp::kConfig);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t periodo = data[0];
    jex::ReceptorJex rx;
    uint8_t anterior[2] = {0, 0};
    for (size_t i = 1; i < size; ++i) {
        if (periodo != 0 && i % periodo == 0) {
            rx.Reinicia();
            Confere(rx.Estado() == 0 && rx.Tamanho() == 0);
        }
        const uint8_t antes = rx.Estado();
        const jex::ReceptorJex::Evento e = rx.Alimenta(data[i]);
        Confere(rx.Estado() <= 4);
        Confere(rx.Tamanho() <= jex::kTamRx);
        switch (e) {
            case jex::ReceptorJex::Evento::Continua:
                Confere(rx.Estado() != 0);
                break;
            case jex::ReceptorJex::Evento::Ignorado:
                Confere(antes == 0 && rx.Estado() == 0 && data[i] != jex::STX);
                break;
            case jex::ReceptorJex::Evento::Completo:
                Confere(antes == 4 && rx.Estado() == 0 && data[i] == jex::ETX);
                ConfereCompleto(rx, anterior[0], anterior[1]);
                break;
            default:
                Confere(antes != 0 && rx.Estado() == 0);
                break;
        }
        anterior[0] = anterior[1];
        anterior[1] = data[i];
    }
    return 0;
}
