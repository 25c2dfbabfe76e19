#pragma once
// The pump-module frame protocol, both ways: control bytes and markers, command and answer
// codes, the address character, the check characters, the number fields, every command
// builder, the answer fields as a table with a writer and a reader, and the name tables.
// Pure code over length-checked buffers, shared by both pump-module builds and the tests'
// module peer. What differs between the builds is a `Variante`.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"  // LocalTime only

namespace jex {

constexpr uint8_t STX = 0x02;
constexpr uint8_t ETX = 0x03;
constexpr uint8_t ACK = 0x06;
constexpr uint8_t NAK = 0x15;

enum Marca : uint8_t {
    MARCA_FIM = 0xF0,
    MARCA_NUM_TAG = 0xF1,
    MARCA_CRC = 0xF2,
    MARCA_FLAG_ABAST = 0xF3,
    MARCA_VERSAO = 0xF4,
    MARCA_FLAG_TAG = 0xF5,
    MARCA_RESP = 0xF6,
    MARCA_BO_BI = 0xF7,
    MARCA_STATUS = 0xF8,
    MARCA_CMD = 0xF9,
    MARCA_VOL = 0xFA,
    MARCA_TOT = 0xFB,
    MARCA_PPL = 0xFC,
    MARCA_CONFIG = 0xFD,
    MARCA_NUM = 0xFE,
    MARCA_ESPECIAL = 0xFF,
};

enum ComandoJex : uint8_t {
    CMD_POLLING = 1,
    CMD_SALVA_TAGS = 2,
    CMD_TESTA_TAG = 3,
    CMD_PROCURA_TAG = 4,
    CMD_OBTEM_ULTIMO_VOLUME = 5,
    CMD_OBTEM_TOTALIZADOR = 6,
    CMD_OBTEM_PRECO_POR_LITRO = 7,
    CMD_TROCA_PRECO_POR_LITRO = 8,
    CMD_PROGRAMA_PRE_PAGO = 9,
    CMD_AUTORIZA_BOMBA = 10,
    CMD_TRAVA_BOMBA = 11,
    CMD_DESTRAVA_BOMBA = 12,
    CMD_OBTEM_STATUS_BOMBA = 13,
    CMD_CONFIGURA_JEX = 16,
    CMD_OBTEM_CONFIGURACAO_JEX = 17,
    CMD_OBTEM_NUMERO_ABAST_OFF = 18,
    CMD_LIMPA_ABASTECIMENTOS_FLASH = 19,
    CMD_ARMAZENA_CRC_TAB = 20,
    CMD_ESPECIAL_OBTEM_LOOP = 21,
    CMD_ESPECIAL_SETA_LOOP = 22,
    CMD_ACK_NAK = 23,
    CMD_OBTEM_ABAST_FLASH = 24,
    CMD_APAGA_TAB_FRENT = 25,
    CMD_ESPECIAL_INFO_HDW_LOOP_AUTO = 26,
};

enum RespostaJex : uint8_t {
    RESP_POLLING = 1,
    RESP_STATUS_BO = 2,
    RESP_OBTEM_VOL = 3,
    RESP_OBTEM_TOT = 4,
    RESP_OBTEM_PPL = 5,
    RESP_CMD_TIPO_BO = 6,
    RESP_CMD_OBTEM_CONFIG_JEX = 7,
    RESP_CMD_OBTEM_NUM_ABAST_OFF = 8,
    RESP_ABAST_BO = 9,
    RESP_INFO_EVENTO = 10,
    RESP_ERRO_CRC_TAB = 11,
    RESP_ACK_NAK = 12,
    RESP_ABAST_FLASH = 13,
    RESP_INFO_VALOR_ABAST = 14,
    RESP_ESPECIAL = 15,
};

// BUF_CMD and BUF_POLLING: a command frame is built in a zeroed buffer of this size and is
// the text up to its first zero byte.
constexpr size_t kTamFrame = 50;
// BUF_RX: an answer from STX through its 0xF0, at most this many bytes.
constexpr size_t kTamRx = 100;
using Frame = uint8_t[kTamFrame];

// The module or a hexadecimal digit as its character: below 10 '0' + v, else v + 55.
uint8_t NumParaCarac(int v);
// Back, in 8-bit arithmetic: below 'A' c - 48, else c - 55.
uint8_t CaracParaNum(uint8_t c);
// c up to '9' gives c - 48, else c - 55.
uint8_t ValorDigitoHex(uint8_t c);

// Writes the two check characters after the first 0xF0 of frame[0 .. capacity) (exclusive-or
// of STX through that 0xF0) and returns the 0xF0's position; 0 (nothing written) when no
// 0xF0 leaves room for them.
size_t CalculaLrc(uint8_t* frame, size_t capacity);
// The length of the text of a command frame: the bytes before its first zero.
size_t TamanhoFrame(const uint8_t* frame, size_t capacity);

// Decimal fields, written into frame[0 .. capacity) at `pos`.
void FormataDecimal4(uint8_t* frame, size_t capacity, size_t pos, long v);
void FormataDecimal(long v, uint8_t* frame, size_t capacity, size_t pos, size_t n);

// True when the CRC-16 of the tag's 16 hexadecimal digits equals crc.
bool blConfereCrcTag(std::u16string_view tag, uint32_t crc);

// What the two pump-module builds do differently in the codec.
struct Variante {
    const char* (*NomeTipoBomba)(uint8_t tipo);
    const char* (*NomeEventoJex)(uint8_t codigo);
    // Command 16: true writes pumps and mode as '1'-'4' and 'A'-'C', false as raw bytes.
    bool configura_em_caracteres;
};
extern const Variante kVormic;

// The builders: `frame` was zeroed by the caller; each returns the frame's length (the text
// up to its first zero, as sent). Module, pump, nozzle and type take their low byte.
size_t MontaFramePolling(Frame& frame, int modulo, const plat::LocalTime& agora, uint32_t crc,
                         int flag_abast);
size_t MontaFrameAckNak(Frame& frame, int modulo, uint8_t ack);
// ... one per command of the table (MontaFrameSalvaTag, MontaFrameTestaTag, ...), each named
// as in the command table, with the values the table lists.

// Answer fields by name: offset from STX and width.
struct Campo {
    size_t pos;
    size_t largura;
};
// An answer as received (STX through its 0xF0), read field by field; every read is checked
// against the frame's length.
class LeitorResposta {
  public:
    LeitorResposta(const uint8_t* frame, size_t size);
    bool EhResposta() const;   // position 2 is MARCA_RESP
    int Codigo() const;        // positions 3-4 as a number, -1 when not two digits
    int Modulo() const;        // CaracParaNum of position 1
    std::string_view Texto(Campo c) const;  // "" when outside the frame
    long Numero(Campo c) const;             // decimal digits; -1 when not all digits
};
// The same answers written (for the tests' module peer): STX, address, 0xF6, code, fields,
// 0xF0, check characters, ETX.
std::string EscreveResposta(int modulo, int codigo, std::string_view campos);

}  // namespace jex
