#pragma once
// The answer receiver: one answer frame, fed one byte at a time. Pure: the driver reads the
// bytes and writes the replies; tests and the fuzzer drive it directly.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qev {

constexpr size_t kTamBufMsg = 60;
constexpr size_t kTamCopia = 40;

// The last accepted answer ending in '4' of each slave, pump and nozzle, to repair a later
// one of the same nozzle.
struct CopiaResposta {
    uint8_t dados[5][17][5][kTamCopia] = {};
    uint8_t tamanho[5][17][5] = {};
};

class ReceptorResposta {
  public:
    enum class Passo {
        Continua,    // wants the next byte
        MaxStx,      // 16 bytes without STX (logged)
        Aceita,      // check right and slave digit right: ACK
        Recusa,      // check wrong or slave digit wrong: NAK
        Danificado,  // a byte that no answer carries there
        Tamanho,     // body too long for the buffer, or too short to be an answer: NAK
    };
    enum Estado : uint8_t { kProcuraStx = 0, kCorpo = 1, kLrc1 = 2, kLrc2 = 3, kSlave = 5 };

    using Log = std::function<void(std::string_view)>;
    ReceptorResposta(uint8_t (&buf_msg)[kTamBufMsg], int slave, Log log);

    Passo Recebe(uint8_t byte);

    // After Aceita: the ETX becomes a zero byte and an answer ending in '4' is kept.
    void Conclui(CopiaResposta& copia);
    // After Danificado: patches the fields from the total's decimals digit on with the kept
    // answer of the same slave, pump and nozzle when there is one; true when repaired.
    bool Repara(const CopiaResposta& copia);

    uint8_t estado() const { return estado_; }
    uint8_t procura() const { return procura_; }
    bool slave_errada() const { return slave_errada_; }
    // Bytes of this answer in BUF_MSG, the terminating zero included.
    size_t tamanho() const { return corpo_; }
    uint8_t byte_danificado() const { return danificado_; }
    // The body so far and the damaged byte, as text up to the first zero byte.
    std::string TextoRecebido() const;

  private:
    static bool Aceitavel(uint8_t b);
    // Pump slot 0-16 and nozzle slot 0-4 of the answer in BUF_MSG; false when it has none.
    bool Slot(int& bomba, int& bico) const;

    uint8_t (&buf_)[kTamBufMsg];
    int slave_;
    Log log_;
    uint8_t estado_ = kProcuraStx;
    uint8_t procura_ = 0;
    size_t corpo_ = 0;
    uint8_t lrc_ = 0;
    uint8_t lrc_alto_ = 0;
    bool slave_errada_ = false;
    uint8_t danificado_ = 0;
};

}  // namespace qev
