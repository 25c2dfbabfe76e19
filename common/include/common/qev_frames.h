#pragma once
// The concentrator frame protocol: control bytes, codes, pump characters, check characters
// and the request layouts. Pure code over length-checked buffers, shared by the driver and
// the pump simulator.
#include <cstddef>
#include <cstdint>
#include <string>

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
                       int tipo);                                                     // 02
size_t MontaObtemPreco(uint8_t* buf, size_t capacity, char p, char n);                // 03
size_t MontaSolicitaTotalizador(uint8_t* buf, size_t capacity, char p, char n);       // 04
size_t MontaAutorizaAbastecimento(uint8_t* buf, size_t capacity, char p, char n);     // 05
size_t MontaProgramaPrePago(uint8_t* buf, size_t capacity, char p, char n, long long volume,
                            int tipo);                                                // 06
size_t MontaTravaBomba(uint8_t* buf, size_t capacity, char p, bool destrava);         // 07
size_t MontaUltimoVolume(uint8_t* buf, size_t capacity, char p, char n);              // 08
size_t MontaConfiguraSlave(uint8_t* buf, size_t capacity, int bombas, uint8_t modo,
                           int slave);                                                // 09
size_t MontaVersao(uint8_t* buf, size_t capacity);                                    // 10
size_t MontaConfiguraNumSlave(uint8_t* buf, size_t capacity, int slave);              // 11
size_t MontaConfigTotalizador(uint8_t* buf, size_t capacity, char p, char n,
                              long long total);                                       // 12
size_t MontaObtemStatusBomba(uint8_t* buf, size_t capacity, char p);                  // 13
size_t MontaEspecial1(uint8_t* buf, size_t capacity, char p, int valor);              // 14
size_t MontaEspecial2(uint8_t* buf, size_t capacity);                                 // 14

}  // namespace qev
