#pragma once
// The concentrator frame protocol, both ways: control bytes, codes, pump characters, check
// characters, the request layouts with their builders and a reader, and the answer fields as a
// table with a writer and a reader. Pure code over length-checked buffers, shared by the driver
// and the pump simulator.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"  // LocalTime only

namespace qev {

constexpr uint8_t STX = 0x02;
constexpr uint8_t ETX = 0x03;
constexpr uint8_t ACK = 0x06;
constexpr uint8_t NAK = 0x15;

enum ComandoQevSlave : uint8_t {
    CMD_POLLING = 1,
    CMD_TROCA_PRECO = 2,
    CMD_OBTEM_PRECO = 3,
    CMD_SOLICITA_TOTALIZADOR = 4,
    CMD_AUTORIZA_ABASTECIMENTO = 5,
    CMD_PROGRAMA_PRE_PAGO = 6,
    CMD_TRAVA_BOMBA = 7,
    CMD_DESTRAVA_BOMBA = 7,
    CMD_ULTIMO_VOLUME = 8,
    CMD_CONFIGURA_QEVSLAVE = 9,
    CMD_VERSAO = 10,
    CMD_CONFIGURA_NUM_QEVSLAVE = 11,
    CMD_CONFIGURA_TOTALIZADOR_MEC = 12,
    CMD_OBTEM_STATUS_BO = 13,
    CMD_ESPECIAL = 14,
};

enum RespostaQevSlave : uint8_t {
    RESP_SEM_EVENTO = 0,
    RESP_ERRO_INDEFINIDO = 1,
    RESP_LIBERADA = 2,
    RESP_ABASTECENDO = 3,
    RESP_ABASTECEU = 4,
    RESP_NAO_RESPONDE = 5,
    RESP_PEDE_AUTORIZACAO = 6,
    RESP_BLOQUEADA = 7,
    RESP_DESBLOQUEADA = 8,
    RESP_RESERVADA_PREPAG = 9,
    RESP_ENVIOU_PRECO = 10,
    RESP_ENVIOU_TOTAL = 11,
    RESP_ENVIOU_VOLUME = 12,
    RESP_CANCELOU_PREPAG = 13,
    RESP_TROCOU_PRECO = 14,
    RESP_SLAVE_CONFIG = 15,
    RESP_SLAVE_VERSAO = 17,
    RESP_BOMBA_PRONTA = 18,
    RESP_RESET_SLAVE = 19,
    RESP_ABASTECEU_OFF = 20,
    RESP_SLAVE_INFORMOU_EVENTO = 21,
    RESP_CODIGO_ESPECIAL = 22,
};

// Pump number 1-16 to '1'-'9', 'A'-'G' (0 gives '0'); no range check, as the wire rule.
char NumParaCarac(int numero);
// Back: below ':' (signed) minus 48, else minus 55; no other check.
int CaracParaNum(char carac);
// The name of a pump-type character, with a blank at each end.
const char* NomeTipoBomba(char tipo);

// The check value: exclusive-or of `size` bytes.
uint8_t XorBytes(const uint8_t* data, size_t size);
// A byte as two upper-case hexadecimal characters, high nibble first.
void HexByte(uint8_t value, uint8_t* out);
// Value of an upper-case hexadecimal character, or -1.
int HexValue(uint8_t c);

// Completes a request frame held in buf[0 .. capacity): finds the first ETX after position
// 0, writes the check characters (over positions 1..ETX) and two zero bytes after it, and
// returns the length to send (ETX + 5). Returns 0 when no ETX leaves room for them.
size_t CalculaLrc(uint8_t* buf, size_t capacity);

// Builds a request from STX to ETX into a buffer, refusing to write past its end.
class RequestBuilder {
  public:
    RequestBuilder(uint8_t* buf, size_t capacity, ComandoQevSlave code);
    RequestBuilder& Byte(uint8_t b);
    // The first `width` characters of the value written with at least `width` digits.
    RequestBuilder& Numero(long long value, int width);
    // Writes ETX; the length so far (ETX included), or 0 when the buffer was too small.
    size_t Fim();

  private:
    uint8_t* buf_;
    size_t capacity_;
    size_t at_ = 0;
    bool overflow_ = false;
};

// The requests, STX to ETX; each returns the length written (0: the buffer was too small).
// P is the pump character, N the nozzle digit.
size_t MontaPolling(uint8_t* buf, size_t capacity, const plat::LocalTime& t);  // 01
size_t MontaTrocaPreco(uint8_t* buf, size_t capacity, char p, char n, long long preco,
                       int tipo);                                                  // 02
size_t MontaObtemPreco(uint8_t* buf, size_t capacity, char p, char n);             // 03
size_t MontaSolicitaTotalizador(uint8_t* buf, size_t capacity, char p, char n);    // 04
size_t MontaAutorizaAbastecimento(uint8_t* buf, size_t capacity, char p, char n);  // 05
size_t MontaProgramaPrePago(uint8_t* buf, size_t capacity, char p, char n, long long volume,
                            int tipo);                                         // 06
size_t MontaTravaBomba(uint8_t* buf, size_t capacity, char p, bool destrava);  // 07
size_t MontaUltimoVolume(uint8_t* buf, size_t capacity, char p, char n);       // 08
size_t MontaConfiguraSlave(uint8_t* buf, size_t capacity, int bombas, uint8_t modo,
                           int slave);                                    // 09
size_t MontaVersao(uint8_t* buf, size_t capacity);                        // 10
size_t MontaConfiguraNumSlave(uint8_t* buf, size_t capacity, int slave);  // 11
size_t MontaConfigTotalizador(uint8_t* buf, size_t capacity, char p, char n,
                              long long total);                           // 12
size_t MontaObtemStatusBomba(uint8_t* buf, size_t capacity, char p);      // 13
size_t MontaEspecial1(uint8_t* buf, size_t capacity, char p, int valor);  // 14
size_t MontaEspecial2(uint8_t* buf, size_t capacity);                     // 14

// ---- Fields

// A field of a frame: its position counted from STX = 0 and its width.
struct Campo {
    uint8_t pos;
    uint8_t largura;
};
// A number followed by its decimals digit is one field; these are its two parts.
constexpr Campo Digitos(Campo c) {
    return {c.pos, static_cast<uint8_t>(c.largura - 1)};
}
constexpr Campo Decimais(Campo c) {
    return {static_cast<uint8_t>(c.pos + c.largura - 1), 1};
}
// The position right after a field (where the ETX goes when it is the last).
constexpr uint8_t Apos(Campo c) {
    return static_cast<uint8_t>(c.pos + c.largura);
}

// A number field as both sides read it: leading blanks, one sign, then the digits up to the
// first other character; no digits give 0.
long long LeNumero(std::string_view campo);

// ---- Requests

// Request fields at their positions in the USB variant. The addressed variant (the simulator's
// link) carries the address at position 1, so each of these lies one further on there.
namespace ped {
inline constexpr Campo kCodigo{1, 2};
inline constexpr Campo kBomba{3, 1};
inline constexpr Campo kBico{4, 1};
inline constexpr Campo kPreco{5, 6};   // 02
inline constexpr Campo kVolume{5, 6};  // 06
inline constexpr Campo kTipo{11, 1};   // 02, 06
inline constexpr Campo kTrava{5, 1};   // 07: '0' lock, '1' unlock
inline constexpr Campo kTotal{5, 8};   // 12
// 09: number of pumps ('0' + n), mode byte ((mode x 16) + 1), slave digit.
inline constexpr Campo kNumBombas{3, 1};
inline constexpr Campo kModo{4, 1};
inline constexpr Campo kSlave{5, 1};
// 09 of a driver of major version 3 (the long form, ETX at 8): raw mode, message type.
inline constexpr Campo kModoLongo{6, 1};
inline constexpr Campo kTipoMsgLongo{7, 1};
inline constexpr uint8_t kEtx09Longo = 8;
// 11: slave digit.
inline constexpr Campo kSlave11{3, 1};
}  // namespace ped

enum class Variante : uint8_t {
    Usb,         // one slave per master: no address
    Enderecada,  // every slave on one link: the address after STX
};

enum class Quadro : uint8_t {
    Ok,
    ErroLrc1,    // first check character wrong
    ErroLrc2,    // second check character wrong
    Incompleto,  // no STX, ETX and two check characters, or longer than the buffer
};
// Takes a request out of received bytes (up to the first zero byte): skips to STX, keeps STX
// through ETX in `quadro` and checks the two characters after ETX against the exclusive-or of
// positions 1 through ETX. A second STX inside the frame is an ordinary byte. `tamanho` is the
// count kept (through ETX) when the result is not Incompleto.
Quadro LeQuadroPedido(const uint8_t* dados, size_t n, uint8_t* quadro, size_t capacidade,
                      size_t& tamanho);

// A request's fields by name over a frame held from STX (bytes past its end read as 0).
class LeitorPedido {
  public:
    LeitorPedido(const uint8_t* quadro, size_t tamanho, Variante v);
    uint8_t Endereco() const;  // the addressed variant's address byte (0 in the USB variant)
    uint8_t Byte(Campo c) const { return ByteEm(Pos(c)); }
    // The field's characters read by the number rule.
    long long Numero(Campo c) const;
    // The field when every character is a digit.
    bool Digitos(Campo c, uint32_t& valor) const;
    // Whether the ETX lies at USB position `pos`.
    bool EtxEm(uint8_t pos) const { return ByteEm(Pos({pos, 1})) == ETX; }

  private:
    size_t Pos(Campo c) const { return c.pos + (v_ == Variante::Enderecada ? 1u : 0u); }
    uint8_t ByteEm(size_t pos) const { return pos < tamanho_ ? quadro_[pos] : 0; }
    const uint8_t* quadro_;
    size_t tamanho_;
    Variante v_;
};

// ---- Answers

// Answer fields, by frame position. Every answer: STX, the slave digit (the address in the
// addressed variant), pump character, nozzle digit and two code digits; then its fields. A
// number with its decimals digit is one field (read whole: value x 10 + decimals digit).
namespace resp {
inline constexpr Campo kSlave{1, 1};
inline constexpr Campo kBomba{2, 1};
inline constexpr Campo kBico{3, 1};
inline constexpr Campo kCodigo{4, 2};
// 00
inline constexpr Campo kTipoBomba{6, 1};
inline constexpr Campo kVersaoSlave{7, 3};
inline constexpr Campo kSerie{10, 8};
inline constexpr Campo kFixo00{18, 6};  // not read by the driver; the simulator fills it
// 10; 12 and 13; 11.
inline constexpr Campo kPreco{6, 7};
inline constexpr Campo kVolume{6, 7};
inline constexpr Campo kTotal{6, 9};
// 17
inline constexpr Campo kVersao{6, 4};
// 21
inline constexpr Campo kEvento{6, 4};
// 22
inline constexpr Campo kCodigoEspecial{6, 2};
inline constexpr Campo kRetornoEspecial{8, 1};
}  // namespace resp

// The fuelling message of answers 04 and 20 as the driver reads it, for both message types.
namespace abast {
inline constexpr Campo kValor{6, 7};  // V and its decimals digit; V is read by the V-mode
inline constexpr Campo kTotal{13, 9};
inline constexpr Campo kPreco{22, 7};
inline constexpr Campo kModoValor{29, 1};   // '1' money, '2' volume, '3' meter pulses
inline constexpr Campo kStatus{30, 1};      // 04: raw, high nibble mode, low nibble on count
inline constexpr Campo kKFactor{31, 6};     // 04 with V-mode '3'
inline constexpr Campo kHora{30, 6};        // 20: hhmmss
inline constexpr Campo kData{36, 6};        // 20: ddmmyy
inline constexpr Campo kKFactorOff{41, 6};  // 20 of type 1 with V-mode '3'
inline constexpr uint8_t kEtx04 = 31;
inline constexpr uint8_t kEtx20 = 42;
}  // namespace abast

// The simulator's long layout of answers 04 and 20 (message type '2'), which a driver of major
// version 3 reads; the driver here reads the positions above for both types.
namespace abast_longo {
inline constexpr Campo kValor{6, 7};
inline constexpr Campo kTotalInicial{13, 9};
inline constexpr Campo kTotal{22, 9};
inline constexpr Campo kPreco{31, 7};
inline constexpr Campo kModoValor{38, 1};
inline constexpr Campo kUm{39, 1};            // always '1'
inline constexpr Campo kModoOperacao{40, 1};  // raw: 10-12
inline constexpr Campo kHora{41, 6};
inline constexpr Campo kData{47, 6};
inline constexpr uint8_t kEtx = 53;
}  // namespace abast_longo

// The code of two answer characters, 0-99, or -1 when either is no digit.
int CodigoResposta(uint8_t c1, uint8_t c2);
// Answers 04 and 20 carry a fuelling message.
bool Abastecimento(int codigo);
// Whether frame position `pos` of an answer with this code may hold a raw byte (the status
// byte of answer 04, the mode byte of the long layout).
bool PosicaoBruta(int codigo, size_t pos);

// An answer's fields by name over bytes that start at frame position `inicio` (the driver
// keeps an answer from its pump character on); a byte outside them reads as 0.
class LeitorResposta {
  public:
    LeitorResposta(const uint8_t* dados, size_t tamanho, size_t inicio = 0);
    uint8_t Byte(size_t pos) const;
    uint8_t Byte(Campo c) const { return Byte(c.pos); }
    std::string Texto(Campo c) const;
    long long Numero(Campo c) const { return LeNumero(Texto(c)); }
    int Codigo() const {
        return CodigoResposta(Byte(resp::kCodigo.pos), Byte(resp::kCodigo.pos + 1));
    }

  private:
    const uint8_t* dados_;
    size_t tamanho_;
    size_t inicio_;
};

// Writes an answer field by field into a buffer held from STX, refusing to write past its end.
class EscritorResposta {
  public:
    EscritorResposta(uint8_t* buf, size_t capacity);
    // STX, the slave digit (or address), pump character, nozzle digit and code.
    EscritorResposta& Inicio(uint8_t slave, uint8_t bomba, uint8_t bico, int codigo);
    EscritorResposta& Byte(Campo c, uint8_t b);
    // The value's low decimal digits, zero-filled to the field's width.
    EscritorResposta& Numero(Campo c, uint64_t valor);
    // The field's width of characters from `texto`.
    EscritorResposta& Texto(Campo c, std::string_view texto);
    // ETX at `etx`; the length through it, or 0 when something did not fit.
    size_t Fim(size_t etx);

  private:
    void Poe(size_t pos, uint8_t b);
    uint8_t* buf_;
    size_t capacity_;
    bool overflow_ = false;
};

}  // namespace qev
