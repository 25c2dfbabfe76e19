/*
 * A byte-fed answer receiver: Alimenta walks estado_ from 0 (wait for STX) through 1 (store each
 * byte and fold it into a running XOR until 0xF0), then 2 and 3 (the XOR's high and low nibble as
 * check characters), to 4 (expect ETX). Every outcome other than Continua or Ignorado drops it
 * back to 0. Datagrama restarts the machine and pushes one datagram through Alimenta, and
 * LinhasDatagrama turns that result into log lines.
 */
#include "jex_receptor.h"

#include <algorithm>
#include <cstring>

namespace jex {

ReceptorJex::Evento ReceptorJex::Alimenta(uint8_t byte) {
    switch (estado_) {
        case 0:
            if (byte != STX) return Evento::Ignorado;
            // Clearing on every STX keeps a shorter frame from ending in bytes left by an older,
            // longer one.
            std::memset(buf_, 0, sizeof buf_);
            buf_[0] = STX;
            indice_ = 1;
            // The XOR starts from STX, so the check covers STX through 0xF0.
            xor_ = STX;
            estado_ = 1;
            return Evento::Continua;
        case 1:
            // The 0xF0 must come within the first kTamRx bytes: the next one is refused
            // without being stored.
            if (indice_ >= kTamRx) {
                estado_ = 0;
                return Evento::ErroTamMax;
            }
            buf_[indice_++] = byte;
            xor_ ^= byte;
            if (byte == MARCA_FIM) estado_ = 2;
            return Evento::Continua;
        case 2:
            // Example: an XOR of 0x5A expects '5' here and 'A' in state 3.
            if (byte != NumParaCarac(xor_ >> 4)) {
                estado_ = 0;
                return Evento::ErroLrc1;
            }
            estado_ = 3;
            return Evento::Continua;
        case 3:
            if (byte != NumParaCarac(xor_ & 0x0F)) {
                estado_ = 0;
                return Evento::ErroLrc2;
            }
            estado_ = 4;
            return Evento::Continua;
        default:
            estado_ = 0;
            return byte == ETX ? Evento::Completo : Evento::ErroEtx;
    }
}

void ReceptorJex::Reinicia() {
    std::memset(buf_, 0, sizeof buf_);
    estado_ = 0;
    indice_ = 0;
    xor_ = 0;
}

ReceptorJex::ResultadoDatagrama ReceptorJex::Datagrama(const uint8_t* texto, size_t tamanho) {
    Reinicia();
    if (texto == nullptr) tamanho = 0;
    tamanho = std::min(tamanho, kTamDatagrama);
    ResultadoDatagrama r;
    size_t pulados = 0;
    // The <= feeds one zero byte after the text. A frame left in state 4 therefore ends as
    // ErroEtx, and in state 0 that zero counts as a skipped byte too.
    for (size_t i = 0; i <= tamanho; ++i) {
        const Evento e = Alimenta(i < tamanho ? texto[i] : 0);
        if (e == Evento::Continua) continue;
        if (e == Evento::Ignorado) {
            // Example: eleven bytes without STX plus the trailing zero make twelve skipped, so
            // sem_stx is 2.
            if (++pulados > kPuladosSemErro) ++r.sem_stx;
            continue;
        }
        r.evento = e;
        return r;
    }
    // evento stays Incompleto; a 5-byte text gives passos 6.
    r.passos = tamanho + 1;
    return r;
}

std::vector<std::string> LinhasDatagrama(const ReceptorJex::ResultadoDatagrama& r,
                                         std::string_view texto) {
    using Evento = ReceptorJex::Evento;
    const std::string rx = " RX: " + std::string(texto);
    // The STX-search lines come first, one for each byte counted in sem_stx.
    std::vector<std::string> linhas(r.sem_stx, "blObtemRespJex - ERRO_PROCURA_STX" + rx);
    switch (r.evento) {
        case Evento::ErroTamMax:
            linhas.push_back("blObtemRespJex - TAM_MAX_MSG_JEX_RX" + rx);
            break;
        case Evento::ErroLrc1:
            linhas.push_back("blObtemRespJex - ERRO_LRC1" + rx);
            break;
        case Evento::ErroLrc2:
            linhas.push_back("blObtemRespJex - ERRO_LRC2" + rx);
            break;
        case Evento::ErroEtx:
            linhas.push_back("blObtemRespJex - ERRO_ETX" + rx);
            linhas.push_back("blObtemRespJex - ERRO_PASSOS_OBTEM_RX" + rx);
            break;
        case Evento::Incompleto:
            linhas.push_back("blObtemRespJex - ERRO_OBTER_MENSAGEM" + rx +
                             " CONT: " + std::to_string(r.passos));
            break;
        default:
            break;
    }
    return linhas;
}

}  // namespace jex
