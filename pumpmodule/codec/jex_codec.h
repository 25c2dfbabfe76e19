#pragma once
// The pump-module frame protocol, both ways: control bytes and markers, command and answer
// codes, the address character and ranges, the check characters, the number fields, every
// command's fields by name with its builder and a reader, the answer fields by name with a
// writer and a reader, and the name tables. Pure code over length-checked buffers, shared by
// both pump-module builds and the tests' module peer. What differs between the builds (names,
// command 16, how answer numbers are read, how the link receives) is a `Variante`.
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

// The address ranges: modules 1-16, pumps and nozzles 1-4 (JEX_BO_BI = module*100 + pump*10 +
// nozzle).
constexpr int kMaxJex = 16;
constexpr int kMaxBomba = 4;
constexpr int kMaxBico = 4;
constexpr bool ModuloValido(int m) {
    return m >= 1 && m <= kMaxJex;
}
constexpr bool BombaValida(int p) {
    return p >= 1 && p <= kMaxBomba;
}
constexpr bool BicoValido(int n) {
    return n >= 1 && n <= kMaxBico;
}
constexpr bool EnderecoValido(int m, int p, int n) {
    return ModuloValido(m) && BombaValida(p) && BicoValido(n);
}
// The address character of a module 1-16 in a frame: '1'-'9', 'A'-'G'.
constexpr bool CaracModuloValido(uint8_t c) {
    return (c >= '1' && c <= '9') || (c >= 'A' && c < 'A' + kMaxJex - 9);
}
// A pump or nozzle digit of a frame that the driver's tables hold: '0' (none) to '4'.
static_assert(kMaxBomba == kMaxBico, "one digit rule for pumps and nozzles");
constexpr bool DigitoBoBiValido(uint8_t c) {
    return c >= '0' && c <= '0' + kMaxBomba;
}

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

// Decimal fields, written into frame[0 .. capacity) at `pos`. FormataDecimal4: the text of v
// (a '-' first when negative) right-aligned in 4 characters filled with '0'; a longer text (v
// of 10000 or more, or below -999) writes nothing. FormataDecimal: n characters of '0', then
// the text of a v other than 0 right-aligned in them; the leading characters of a longer text
// land in the bytes before the field. Neither writes outside frame[0 .. capacity).
void FormataDecimal4(uint8_t* frame, size_t capacity, size_t pos, long v);
void FormataDecimal(long v, uint8_t* frame, size_t capacity, size_t pos, size_t n);

// True when the CRC-16 (from 0xFFFF, reflected polynomial 0xD005) of the 8 bytes that the
// tag's first 16 hexadecimal digits make equals crc. Each unit counts by its low byte; units
// past the end of a shorter tag count as zero bytes.
bool blConfereCrcTag(std::u16string_view tag, uint32_t crc);

// The name tables of this build: a pump-type character, a module event code (answer 10).
const char* NomeTipoBomba(uint8_t tipo);
const char* NomeEventoJex(uint8_t codigo);

// How a build reads the numbers of an answer's fields (LeitorResposta::Numero and Hex).
enum class RegraNumero : uint8_t {
    // The frame's own form: every character of the field a decimal (or upper-case
    // hexadecimal) digit, else -1; -1 also for an empty field, one outside the frame or a value
    // beyond a long. The module side and the tests read so.
    Digitos,
    // Vormic: the frame's text up to its first zero byte (at most kTamRx bytes), the field (at
    // most 20 characters) copied into a zeroed scratch text and converted as strtol does:
    // leading blanks and a sign taken, stops at the first character that is not a digit of
    // the base (either case in base 16), no digits give 0, positions past the text read as 0.
    Conversao,
    // VormicSim: as Digitos, but hexadecimal digits of either case.
    DigitosHexQualquerCaixa,
};

// How a build's link hands received bytes to ReceptorJex.
enum class Recepcao : uint8_t {
    // The USB master: byte by byte as read (Alimenta); a frame that a failed read cuts off
    // goes on at the next read.
    PorByte,
    // The UDP link: one datagram at a time (Datagrama), each parsed alone, so a fragment never
    // joins the next datagram; its refusals are the lines of LinhasDatagrama.
    PorDatagrama,
};

// What the two pump-module builds do differently in the codec.
struct Variante {
    const char* (*NomeTipoBomba)(uint8_t tipo);
    const char* (*NomeEventoJex)(uint8_t codigo);
    // Command 16: true writes pumps and mode as '1'-'4' and 'A'-'C', false as raw bytes.
    bool configura_em_caracteres;
    RegraNumero numeros = RegraNumero::Digitos;
    Recepcao recepcao = Recepcao::PorByte;
    // Pump types 1 to this that NomeTipoBomba names and command 16 takes.
    int tipos_bomba = 12;
};
extern const Variante kVormic;
extern const Variante kVormicSim;  // the simulator build (jex_variante_sim.cpp)

// The builders. Each clears the frame, writes STX, the module's address character, 0xF9, the
// two code digits, its fields, 0xF0, the check characters and ETX, and returns the frame's
// length (the text up to its first zero, as sent). Module, pump, nozzle and type take their
// low byte, without a range test; pump and nozzle go out as '0' + the number. A raw field of
// value 0 (or a tag shorter than 16 units) ends the frame there, as any zero byte does.
size_t MontaFramePolling(Frame& frame, int modulo, const plat::LocalTime& agora, uint32_t crc,
                         int flag_abast);  // 01
// The tag's first 16 UTF-16 units, each sent as its low byte (the tag is 16 hexadecimal
// digits, so nothing is lost for a sound tag).
size_t MontaFrameSalvaTag(Frame& frame, int modulo, std::u16string_view tag, uint8_t flag,
                          long numero);                                                     // 02
size_t MontaFrameTestaTag(Frame& frame, int modulo, std::u16string_view tag, long numero);  // 03
size_t MontaFrameProcuraTag(Frame& frame, int modulo, std::u16string_view tag);             // 04
size_t MontaFrameObtemUltimoVolume(Frame& frame, int modulo, int bomba, int bico);          // 05
size_t MontaFrameObtemTotalizador(Frame& frame, int modulo, int bomba, int bico);           // 06
size_t MontaFrameObtemPrecoPorLitro(Frame& frame, int modulo, int bomba, int bico);         // 07
size_t MontaFrameTrocaPreco(Frame& frame, int modulo, int bomba, int bico, long preco,
                            int tipo);  // 08
size_t MontaFramePrePago(Frame& frame, int modulo, int bomba, int bico, long volume,
                         int tipo);                                             // 09
size_t MontaFrameAutoriza(Frame& frame, int modulo, int bomba, int bico);       // 10
size_t MontaFrameTravaBomba(Frame& frame, int modulo, int bomba, int bico);     // 11
size_t MontaFrameDestravaBomba(Frame& frame, int modulo, int bomba, int bico);  // 12
size_t MontaFrameObtemStatusBomba(Frame& frame, int modulo, int bomba);         // 13
// tipo is the pump-type character ('1'-'9', 'A'-'C'), sent as it is.
size_t MontaFrameConfiguraJex(Frame& frame, int modulo, int bombas, int modo, uint8_t tipo,
                              const Variante& variante = kVormic);        // 16
size_t MontaFrameObtemConfiguracaoJex(Frame& frame, int modulo);          // 17
size_t MontaFrameObtemNumAbastOff(Frame& frame, int modulo);              // 18
size_t MontaFrameLimpaAbastFlash(Frame& frame, int modulo);               // 19
size_t MontaFrameArmazenaCrcTab(Frame& frame, int modulo, uint32_t crc);  // 20
size_t MontaFrameEspecialObtemLoop(Frame& frame, int modulo);             // 21
// The value as two characters: 0-99 as two digits, -9 to -1 as '-' and the digit; the first
// two characters of a longer text.
size_t MontaFrameEspecialSetaLoop(Frame& frame, int modulo, long valor);  // 22
size_t MontaFrameAckNak(Frame& frame, int modulo, uint8_t ack);           // 23
// Bits 11-0 of the record number as three hexadecimal digits.
size_t MontaFrameObtemAbastFlash(Frame& frame, int modulo, long registro);      // 24
size_t MontaFrameApagaTabFrentista(Frame& frame, int modulo);                   // 25
size_t MontaFrameEspecialInfoHdwLoop(Frame& frame, int modulo, uint8_t valor);  // 26

// Fields by name: offset from STX and width.
struct Campo {
    size_t pos;
    size_t largura;
};
// The command frames' fields, which the builders write and LeitorComando reads. Each layout
// also names kFim, the position of its 0xF0.
namespace cmd {
inline constexpr Campo kModulo{1, 1};
inline constexpr Campo kMarcaCmd{2, 1};
inline constexpr Campo kCodigo{3, 2};
inline constexpr size_t kCampos = 5;  // where the fields start
// 01
namespace polling {
inline constexpr Campo kDataHora{5, 12};  // "hhnnssddmmyy"
inline constexpr Campo kHora{5, 2};
inline constexpr Campo kMinuto{7, 2};
inline constexpr Campo kSegundo{9, 2};
inline constexpr Campo kDia{11, 2};
inline constexpr Campo kMes{13, 2};
inline constexpr Campo kAno{15, 2};
inline constexpr Campo kMarcaFlag{17, 1};
inline constexpr Campo kFlag{18, 1};
inline constexpr Campo kMarcaCrc{19, 1};
inline constexpr Campo kCrc{20, 4};
inline constexpr size_t kFim = 24;
}  // namespace polling
// 02, 03, 04: the tag, 16 characters.
inline constexpr Campo kTag{5, 16};
namespace salva_tag {  // 02
inline constexpr Campo kMarcaFlag{21, 1};
inline constexpr Campo kFlag{22, 1};  // raw
inline constexpr Campo kMarcaNum{23, 1};
inline constexpr Campo kNumero{24, 4};
inline constexpr size_t kFim = 28;
}  // namespace salva_tag
namespace testa_tag {  // 03
inline constexpr Campo kMarcaNum{21, 1};
inline constexpr Campo kNumero{22, 4};
inline constexpr size_t kFim = 26;
}  // namespace testa_tag
namespace procura_tag {  // 04
inline constexpr size_t kFim = 21;
}  // namespace procura_tag
// 05-07, 10-13: pump and nozzle, each '0' + the number.
namespace bo_bi {
inline constexpr Campo kMarcaBoBi{5, 1};
inline constexpr Campo kBomba{6, 1};
inline constexpr Campo kBico{7, 1};
inline constexpr size_t kFim = 8;
}  // namespace bo_bi
// 08 (price after 0xFC) and 09 (volume after 0xFA): pump and nozzle, the value, the type.
namespace valor {
inline constexpr Campo kMarcaValor{8, 1};
inline constexpr Campo kValor{9, 6};
inline constexpr Campo kTipo{15, 1};  // '0' + the type
inline constexpr size_t kFim = 16;
}  // namespace valor
namespace configura {  // 16
inline constexpr Campo kMarcaConfig{5, 1};
inline constexpr Campo kNumBo{6, 1};
inline constexpr Campo kModoOp{7, 1};
inline constexpr Campo kTipoBo{8, 1};  // the pump-type character, raw
inline constexpr size_t kFim = 9;
}  // namespace configura
// 17, 18, 19, 21, 25: no fields.
namespace sem_campos {
inline constexpr size_t kFim = 5;
}  // namespace sem_campos
namespace crc_tab {  // 20
inline constexpr Campo kMarcaCrc{5, 1};
inline constexpr Campo kCrc{6, 4};
inline constexpr size_t kFim = 10;
}  // namespace crc_tab
namespace seta_loop {  // 22
inline constexpr Campo kMarcaEspecial{5, 1};
inline constexpr Campo kValor{6, 2};
inline constexpr size_t kFim = 8;
}  // namespace seta_loop
namespace ack_nak {                    // 23
inline constexpr Campo kAckNak{5, 1};  // raw
inline constexpr size_t kFim = 6;
}  // namespace ack_nak
namespace abast_flash {  // 24
inline constexpr Campo kMarcaNum{5, 1};
inline constexpr Campo kRegistro{6, 3};  // bits 11-0, hexadecimal
inline constexpr size_t kFim = 9;
}  // namespace abast_flash
namespace info_hdw_loop {  // 26
inline constexpr Campo kMarcaConfig{5, 1};
inline constexpr Campo kValor{6, 1};  // raw
inline constexpr size_t kFim = 7;
}  // namespace info_hdw_loop
// The position of the 0xF0 of a command of that code as the builders write it; 0 for a code
// they do not build (14, 15 and codes outside 01-26).
size_t FimComando(int codigo);
}  // namespace cmd
namespace resp {
inline constexpr Campo kModulo{1, 1};
inline constexpr Campo kMarcaResp{2, 1};
inline constexpr Campo kCodigo{3, 2};
// 01
inline constexpr Campo kMarcaVersao{5, 1};
inline constexpr Campo kVersao{6, 4};
// 02, 03, 04, 05, 10, 14: pump and nozzle, then one marked field.
inline constexpr Campo kMarcaBoBi{5, 1};
inline constexpr Campo kBomba{6, 1};
inline constexpr Campo kBico{7, 1};
inline constexpr Campo kMarcaDado{8, 1};
inline constexpr Campo kStatus{9, 2};  // 02
inline constexpr Campo kVolume{9, 7};  // 03
inline constexpr Campo kTotal{9, 9};   // 04
inline constexpr Campo kPreco{9, 7};   // 05
inline constexpr Campo kEvento{9, 2};  // 10
inline constexpr Campo kValor{9, 7};   // 14
// 07: NUM_BO, MODO_OP, TIPO_BO, also read together as three hexadecimal digits.
inline constexpr Campo kMarcaConfig{5, 1};
inline constexpr Campo kConfig{6, 3};
inline constexpr Campo kNumBo{6, 1};
inline constexpr Campo kModoOp{7, 1};
inline constexpr Campo kTipoBo{8, 1};
// 08
inline constexpr Campo kMarcaNum{5, 1};
inline constexpr Campo kNumAbastOff{6, 4};
// 11
inline constexpr Campo kMarcaCrc{5, 1};
inline constexpr Campo kCrcTab{6, 4};
// 12: ACK or NAK, raw.
inline constexpr Campo kAckNak{5, 1};
// 15
inline constexpr Campo kMarcaEspecial{5, 1};
inline constexpr Campo kEspecial{6, 2};
// 09 and 13: the fuelling record, 97 characters through its 0xF0.
namespace abast {
inline constexpr Campo kMarcaNum{5, 1};
inline constexpr Campo kNumAbast{6, 3};
inline constexpr Campo kMarcaBoBi{9, 1};
inline constexpr Campo kBomba{10, 1};
inline constexpr Campo kBico{11, 1};
inline constexpr Campo kMarcaVol{12, 1};
inline constexpr Campo kVolume{13, 7};
inline constexpr Campo kValor{13, 6};  // an amount when kTipoMsg is '1'
inline constexpr Campo kMarcaTotIni{20, 1};
inline constexpr Campo kTotIni{21, 9};
inline constexpr Campo kMarcaTotFin{30, 1};
inline constexpr Campo kTotFin{31, 9};
inline constexpr Campo kMarcaPpl{40, 1};
inline constexpr Campo kPreco{41, 7};
inline constexpr Campo kHora{48, 6};  // hhmmss
inline constexpr Campo kData{54, 6};  // ddmmyy
inline constexpr Campo kTagFrent{60, 16};
inline constexpr Campo kTagClient{76, 16};
// Each tag as the host gets it: three numbers of 5, 5 and 6 hexadecimal digits.
inline constexpr Campo kTagFrentPartes[3] = {{60, 5}, {65, 5}, {70, 6}};
inline constexpr Campo kTagClientPartes[3] = {{76, 5}, {81, 5}, {86, 6}};
inline constexpr Campo kFlagAbast{92, 1};
inline constexpr Campo kTipoMsg{93, 1};
inline constexpr Campo kModoOp{94, 1};
inline constexpr Campo kContaJexOn{95, 1};
inline constexpr size_t kTamanho = 96;  // the fields, up to the 0xF0 at 96
}  // namespace abast
}  // namespace resp

// A fuelling record's fields as text, each written into its place (right-aligned numbers are
// the caller's: the texts go as given, cut or '0'-filled on the left to the field's width).
struct Abastecimento {
    std::string num_abast = "001";
    char bomba = '1', bico = '1';
    std::string volume = "0000000";  // or the amount in its first 6 characters
    std::string total_ini = "000000000";
    std::string total_fin = "000000000";
    std::string preco = "0000000";
    std::string hora = "000000";
    std::string data = "000000";
    std::string tag_frent = "0000000000000000";
    std::string tag_client = "0000000000000000";
    char flag_abast = '0', tipo_msg = '0', modo_op = 'A', conta_jex_on = '1';
};
// An answer's fields from position 5 (as EscreveResposta takes them), written by name: a text
// right-aligned in its field ('0'-filled on the left, or its last characters), a raw byte.
// The fields grow with '0' as far as the field reaches.
void PoeCampo(std::string& campos, Campo c, std::string_view texto);
void PoeByte(std::string& campos, Campo c, uint8_t b);
// The fields of answer 09 or 13 from position 5 up to the 0xF0, markers included, for
// EscreveResposta.
std::string CamposAbastecimento(const Abastecimento& a);

// A frame as received, read field by field; every read is checked against the frame's
// length. Numbers follow a build's rule (RegraNumero); Conversao sees the frame only up to its
// first zero byte (at most kTamRx bytes).
class LeitorCampos {
  public:
    LeitorCampos(const uint8_t* frame, size_t size, RegraNumero regra = RegraNumero::Digitos);
    int Modulo() const;                     // CaracParaNum of position 1, -1 when outside the frame
    uint8_t Byte(size_t pos) const;         // 0 when outside the frame
    std::string_view Texto(Campo c) const;  // "" when not wholly inside the frame
    // The part of the field inside the frame (its first characters, "" when none).
    std::string_view TextoParcial(Campo c) const;
    long Numero(Campo c) const;  // decimal, by the rule
    long Hex(Campo c) const;     // hexadecimal, by the rule
    // A quantity (a volume or amount, a totaliser, a price): the frame carries it as decimal
    // digits only, so in either build every character of the field must be one, else -1.
    long Valor(Campo c) const;
    size_t Tamanho() const { return size_; }
    // The frame's text up to its first zero byte, as the log lines write it.
    std::string_view TextoFrame() const;

  private:
    long Le(Campo c, int base) const;

    const uint8_t* frame_;
    size_t size_;
    RegraNumero regra_;
};

// An answer (STX through its 0xF0).
class LeitorResposta : public LeitorCampos {
  public:
    LeitorResposta(const uint8_t* frame, size_t size, RegraNumero regra = RegraNumero::Digitos)
        : LeitorCampos(frame, size, regra) {}
    // Numbers by the build's rule.
    LeitorResposta(const uint8_t* frame, size_t size, const Variante& variante)
        : LeitorCampos(frame, size, variante.numeros) {}
    bool EhResposta() const;  // position 2 is MARCA_RESP
    int Codigo() const;       // positions 3-4 as a number by the rule; Digitos: -1 when not two
};

// A command frame (STX on; the module side reads what the builders wrote), numbers in the
// frame's own form. The fields of each command are named in jex::cmd.
class LeitorComando : public LeitorCampos {
  public:
    LeitorComando(const uint8_t* frame, size_t size) : LeitorCampos(frame, size) {}
    bool EhComando() const;  // position 2 is MARCA_CMD
    int Codigo() const;      // positions 3-4 as a number, -1 when not two digits
    // A pump or nozzle field ('0' + the number): the number, -1 outside the frame.
    int Digito(Campo c) const;
    // The 0xF0 stands where the builders put it for this code (cmd::FimComando).
    bool Inteiro() const;
};
// The same answers written (for the tests' module peer): STX, address, 0xF6, code as two
// digits, the fields as given, 0xF0, check characters (over STX through that 0xF0), ETX.
std::string EscreveResposta(int modulo, int codigo, std::string_view campos);

}  // namespace jex
