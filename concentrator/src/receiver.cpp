#include "receiver.h"

#include <algorithm>
#include <cstring>

#include "common/day_log.h"
#include "common/qev_frames.h"

namespace qev {

namespace {
// BUF_MSG holds an answer from its pump character on: byte i is frame position i + 2.
constexpr size_t kInicio = resp::kBomba.pos;
constexpr size_t Indice(size_t pos) {
    return pos - kInicio;
}
// Pump, nozzle, two code digits and the ETX.
constexpr size_t kMenorCorpo = Indice(resp::kCodigo.pos + resp::kCodigo.largura) + 1;
// A kept answer patches the fuelling message from the total's decimals digit to its end.
constexpr size_t kInicioReparo = Indice(Decimais(abast::kTotal).pos);
// ... and only when the bytes before it arrived, and the kept one reaches the V-mode.
constexpr size_t kMenorCopia = Indice(abast::kModoValor.pos) + 1;
}  // namespace

ReceptorResposta::ReceptorResposta(uint8_t (&buf_msg)[kTamBufMsg], int slave, Log log)
    : buf_(buf_msg), slave_(slave), log_(std::move(log)) {}

bool ReceptorResposta::Aceitavel(uint8_t b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'J') || b == ETX;
}

bool ReceptorResposta::Slot(int& bomba, int& bico) const {
    const uint8_t p = buf_[Indice(resp::kBomba.pos)];
    const uint8_t n = buf_[Indice(resp::kBico.pos)];
    if (p >= '0' && p <= '9') {
        bomba = p - '0';
    } else if (p >= 'A' && p <= 'G') {
        bomba = p - 'A' + 10;
    } else {
        return false;
    }
    if (n < '0' || n > '4') return false;
    bico = n - '0';
    return true;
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
                // The byte as one character: a zero byte ends the line there.
                log_(AteZero("ERRO_NUM_SLAVE_CARAC_QEVSLAVE_" + s + "_CARAC_" +
                             std::string(1, static_cast<char>(b))));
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
            const size_t fim_codigo = Indice(resp::kCodigo.pos) + resp::kCodigo.largura;
            const int codigo = corpo_ >= fim_codigo
                                   ? CodigoResposta(buf_[Indice(resp::kCodigo.pos)],
                                                    buf_[Indice(resp::kCodigo.pos) + 1])
                                   : -1;
            if (!Aceitavel(b) && !PosicaoBruta(codigo, corpo_ + kInicio)) {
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
    int bomba = 0, bico = 0;
    if (buf_[Indice(resp::kCodigo.pos) + 1] != '4' || !Slot(bomba, bico)) return;
    const size_t n = std::min(corpo_, kTamCopia);
    std::memcpy(copia.dados[slave_][bomba][bico], buf_, n);
    copia.tamanho[slave_][bomba][bico] = static_cast<uint8_t>(n);
}

bool ReceptorResposta::Repara(const CopiaResposta& copia) {
    int bomba = 0, bico = 0;
    if (corpo_ < kInicioReparo || buf_[Indice(resp::kCodigo.pos) + 1] != '4' || !Slot(bomba, bico))
        return false;
    const uint8_t* guardada = copia.dados[slave_][bomba][bico];
    const size_t tam = copia.tamanho[slave_][bomba][bico];
    if (tam < kMenorCopia || guardada[Indice(resp::kCodigo.pos) + 1] != '4') return false;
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
