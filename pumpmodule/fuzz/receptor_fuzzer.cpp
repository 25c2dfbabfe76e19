// Feeds arbitrary bytes to the pump-module answer receiver, as the master's line would deliver
// them, frame after frame. The first byte says how often a new frame is written (the receiver
// restarted); 0 never. Checks what the driver relies on after every byte. Then hands the same
// bytes over as the UDP link does, in datagrams: each byte n starts one of the next n bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// Every datagram parsed alone: one outcome, a whole frame or a refusal that says why.
void Datagramas(const uint8_t* data, size_t size) {
    using Evento = jex::ReceptorJex::Evento;
    jex::ReceptorJex rx;
    size_t at = 0;
    while (at < size) {
        const size_t lido = data[at++];
        const size_t n = std::min(lido, size - at);
        const uint8_t* texto = data + at;
        at += n;
        const jex::ReceptorJex::ResultadoDatagrama r = rx.Datagrama(texto, n);
        const size_t kept = std::min(n, jex::ReceptorJex::kTamDatagrama);
        Confere(r.evento != Evento::Continua && r.evento != Evento::Ignorado);
        Confere(r.sem_stx <= kept + 1);
        Confere(rx.Tamanho() <= jex::kTamRx);
        const std::vector<std::string> linhas =
            jex::LinhasDatagrama(r, std::string_view(reinterpret_cast<const char*>(texto), kept));
        Confere(linhas.size() >= r.sem_stx);
        if (r.evento == Evento::Completo) {
            Confere(linhas.size() == r.sem_stx);
            // The frame starts at the first STX; its check characters and ETX follow it in
            // the datagram.
            const size_t stx =
                static_cast<size_t>(std::find(texto, texto + kept, jex::STX) - texto);
            const size_t fim = stx + rx.Tamanho();
            Confere(fim + 2 < kept && texto[fim + 2] == jex::ETX);
            ConfereCompleto(rx, texto[fim], texto[fim + 1]);
        } else {
            Confere(linhas.size() > r.sem_stx);
            Confere(r.evento != Evento::Incompleto || r.passos == kept + 1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Datagramas(data, size);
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
