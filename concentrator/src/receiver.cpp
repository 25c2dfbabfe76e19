#include "receiver.h"

#include <algorithm>
#include <cstring>

#include "common/qev_frames.h"

namespace qev {

namespace {
// Pump, nozzle, two code digits and the ETX.
constexpr size_t kMenorCorpo = 5;
// The kept answer patches frame positions 21-29.
constexpr size_t kInicioReparo = 19;
constexpr size_t kFimReparo = 27;
}  // namespace

ReceptorResposta::ReceptorResposta(uint8_t (&buf_msg)[kTamBufMsg], int slave, Log log)
    : buf_(buf_msg), slave_(slave), log_(std::move(log)) {}

bool ReceptorResposta::Aceitavel(uint8_t b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'J') || b == ETX;
}

int ReceptorResposta::Slot() const {
    const uint8_t p = buf_[0];
    if (p >= '0' && p <= '9') return p - '0';
    if (p >= 'A' && p <= 'G') return p - 'A' + 10;
    return -1;
}

ReceptorResposta::Passo ReceptorResposta::Recebe(uint8_t b) {
    const std::string s = std::to_string(slave_);
    switch (estado_) {
        case kProcuraStx:
            if (b == STX) {
                estado_ = kSlave;
            } else if (++procura_ > 15) {
                log_("ERRO MAX PROCURA_STX QEVSLAVE " + s);
                return Passo::MaxStx;
            }
            return Passo::Continua;

        case kSlave:
            if (b != '0' + slave_) {
                log_("ERRO_NUM_SLAVE_CARAC_QEVSLAVE_" + s + "_CARAC_" +
                     std::string(1, static_cast<char>(b)));
                slave_errada_ = true;
            } else {
                slave_errada_ = false;
            }
            lrc_ = 0;
            corpo_ = 0;
            estado_ = kCorpo;
            return Passo::Continua;

        case kCorpo: {
            if (b == STX) {
                lrc_ = 0;
                corpo_ = 0;
                return Passo::Continua;
            }
            const bool codigo04 = corpo_ >= 4 && buf_[2] == '0' && buf_[3] == '4';
            const bool codigo20 = corpo_ >= 4 && buf_[2] == '2' && buf_[3] == '0';
            const bool byte_bruto =
                (corpo_ == 28 && codigo04) || (corpo_ == 38 && (codigo04 || codigo20));
            if (!Aceitavel(b) && !byte_bruto) {
                danificado_ = b;
                return Passo::Danificado;
            }
            if (corpo_ >= kTamBufMsg) {
                log_("ERRO MENSAGEM MAIOR QUE O BUFFER QEVSLAVE " + s);
                return Passo::Tamanho;
            }
            buf_[corpo_++] = b;
            lrc_ ^= b;
            if (b == ETX) estado_ = kLrc1;
            return Passo::Continua;
        }

        case kLrc1:
            if (HexValue(b) >= 0) {
                lrc_alto_ = static_cast<uint8_t>(HexValue(b));
                estado_ = kLrc2;
            }
            return Passo::Continua;

        case kLrc2: {
            if (HexValue(b) < 0) return Passo::Continua;
            const uint8_t recebido = static_cast<uint8_t>(lrc_alto_ << 4 | HexValue(b));
            if (recebido != lrc_ || slave_errada_) return Passo::Recusa;
            if (corpo_ < kMenorCorpo) {
                log_("ERRO MENSAGEM MENOR QUE O MINIMO QEVSLAVE " + s);
                return Passo::Tamanho;
            }
            return Passo::Aceita;
        }
    }
    return Passo::Continua;
}

void ReceptorResposta::Conclui(CopiaResposta& copia) {
    buf_[corpo_ - 1] = 0;
    const int slot = Slot();
    if (buf_[3] != '4' || slot < 0) return;
    const size_t n = std::min(corpo_, kTamCopia);
    std::memcpy(copia.dados[slave_][slot], buf_, n);
    copia.tamanho[slave_][slot] = static_cast<uint8_t>(n);
}

bool ReceptorResposta::Repara(const CopiaResposta& copia) {
    const int slot = Slot();
    if (corpo_ < kInicioReparo || buf_[3] != '4' || slot < 0) return false;
    const uint8_t* guardada = copia.dados[slave_][slot];
    const size_t tam = copia.tamanho[slave_][slot];
    if (tam <= kFimReparo || guardada[3] != '4') return false;
    // The rest of the frame is not read: its fields after the patch come from the kept
    // answer too, never from an older frame left in the buffer.
    std::memcpy(buf_ + kInicioReparo, guardada + kInicioReparo, tam - kInicioReparo);
    corpo_ = tam;
    return true;
}

std::string ReceptorResposta::TextoRecebido() const {
    std::string texto(reinterpret_cast<const char*>(buf_), corpo_);
    texto += static_cast<char>(danificado_);
    return texto.substr(0, texto.find('\0'));
}

}  // namespace qev
