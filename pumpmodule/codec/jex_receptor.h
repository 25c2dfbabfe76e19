#pragma once
// The answer receiver of the pump-module protocol: a byte-fed state machine that holds one
// answer from STX through its 0xF0 (BUF_RX) and checks the two check characters and the ETX.
// Pure. The USB link feeds it byte by byte and writes its own log lines; the UDP link hands it
// each datagram (Datagrama) and writes the lines of LinhasDatagrama (Variante::recepcao).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
        Incompleto,  // Datagrama only: the datagram ended before a whole frame
    };

    // One datagram: at most kTamDatagrama bytes are kept.
    static constexpr size_t kTamDatagrama = 100;
    // Bytes before STX that a datagram may hold before each further one is reported.
    static constexpr size_t kPuladosSemErro = 10;
    struct ResultadoDatagrama {
        Evento evento = Evento::Incompleto;  // Completo or the refusal
        size_t sem_stx = 0;  // bytes before STX beyond kPuladosSemErro, one error line each
        size_t passos = 0;   // bytes walked when Incompleto: the text and its zero byte
    };
    // A datagram's text (up to its zero byte) alone: from state 0, its bytes and then one zero
    // byte, up to the first outcome that is not Continua or Ignorado; the frame of a Completo
    // is in BUF_RX. A fragment is dropped: the next datagram starts afresh.
    ResultadoDatagrama Datagrama(const uint8_t* texto, size_t tamanho);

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

// The log lines of a datagram's outcome, in order, each with the datagram's text as kept
// (at most kTamDatagrama bytes).
std::vector<std::string> LinhasDatagrama(const ReceptorJex::ResultadoDatagrama& r,
                                         std::string_view texto);

}  // namespace jex
