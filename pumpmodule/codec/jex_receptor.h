#pragma once
// The answer receiver of the pump-module protocol: a byte-fed state machine that holds one
// answer from STX through its 0xF0 (BUF_RX) and checks the two check characters and the ETX.
// Pure: the link feeds it the bytes it reads and turns each outcome into its own log lines.
#include <cstddef>
#include <cstdint>

#include "jex_codec.h"

namespace jex {

class ReceptorJex {
  public:
    enum class Evento {
        Continua,    // byte taken, the frame goes on
        Ignorado,    // no frame started: the byte was not an STX
        Completo,    // a whole frame with correct check characters and ETX
        ErroTamMax,  // no 0xF0 within kTamRx bytes from STX
        ErroLrc1,    // first check character wrong
        ErroLrc2,    // second check character wrong
        ErroEtx,     // no ETX after the check characters
    };

    // Every outcome other than Continua and Ignorado returns the machine to state 0.
    Evento Alimenta(uint8_t byte);
    // Back to state 0 (a new frame was written: nothing is spliced onto an old one).
    void Reinicia();

    uint8_t Estado() const { return estado_; }  // 0-4
    // BUF_RX: the frame from STX through 0xF0, zero-filled after it; one byte more than the
    // longest frame, so that even that one ends in a zero.
    const uint8_t (&BUF_RX() const)[kTamRx + 1] { return buf_; }
    size_t Tamanho() const { return indice_; }  // bytes held, STX through 0xF0

  private:
    uint8_t buf_[kTamRx + 1] = {};
    uint8_t estado_ = 0;
    uint8_t indice_ = 0;
    uint8_t xor_ = 0;
};

}  // namespace jex
