#include "jex_receptor.h"

#include <cstring>

namespace jex {

ReceptorJex::Evento ReceptorJex::Alimenta(uint8_t byte) {
    switch (estado_) {
        case 0:
            if (byte != STX) return Evento::Ignorado;
            std::memset(buf_, 0, sizeof buf_);
            buf_[0] = STX;
            indice_ = 1;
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

}  // namespace jex
