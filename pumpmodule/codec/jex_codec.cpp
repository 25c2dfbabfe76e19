/*
 * Builds the pump-module command frames and reads and writes the answer frames. Each builder
 * clears a 50-byte Frame, writes the header through Inicio, fills its fields at the positions
 * named in jex::cmd with the small writers here, and closes with Fim. Fim places 0xF0, the
 * exclusive-or check characters and ETX, and returns the length up to the first zero byte.
 * LeitorCampos and its two subclasses read fields by Campo, with every access bounded by the
 * frame's length and numbers parsed by the build's RegraNumero. EscreveResposta, PoeCampo and
 * PoeByte build answers for the tests' module peer.
 */
#include "jex_codec.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace jex {

namespace {

// The decimal text of v; at most 20 characters for a 64-bit long.
struct TextoDecimal {
    // Four bytes more than the 20 that the widest text needs, so to_chars never fails for lack of
    // room.
    char c[24];
    size_t n;
};
// to_chars writes no terminator, so n is taken from the end pointer it returns; for example, -42
// gives "-42" and n = 3.
TextoDecimal Decimal(long v) {
    TextoDecimal t{};
    t.n = static_cast<size_t>(std::to_chars(t.c, t.c + sizeof t.c, v).ptr - t.c);
    return t;
}

uint8_t XorBytes(const uint8_t* data, size_t size) {
    uint8_t x = 0;
    for (size_t i = 0; i < size; ++i) x ^= data[i];
    return x;
}

// High nibble first: 0x5A goes out as '5' then 'A', through NumParaCarac.
void EscreveLrc(uint8_t x, uint8_t* out) {
    out[0] = NumParaCarac(x >> 4);
    out[1] = NumParaCarac(x & 0x0F);
}

// '0' plus the value's low byte, as pump, nozzle, flag and type go out.
uint8_t Digito(int v) {
    return static_cast<uint8_t>('0' + static_cast<uint8_t>(v));
}

void Poe(Frame& f, Campo c, uint8_t b) {
    f[c.pos] = b;
}

// The last two decimal digits of v in a two-character field.
void DoisDigitos(Frame& f, Campo c, int v) {
    static_assert(sizeof(Frame) == kTamFrame);
    // The double modulo keeps the digit pair in 0-99 for negative values too: 2024 gives "24", and
    // -3 gives "97".
    const int d = ((v % 100) + 100) % 100;
    f[c.pos] = static_cast<uint8_t>('0' + d / 10);
    f[c.pos + 1] = static_cast<uint8_t>('0' + d % 10);
}

// The low 4 * width bits of v as hexadecimal digits, most significant first.
void Hexadecimal(Frame& f, Campo c, uint32_t v) {
    // Example: width 4 and 0x1A2B3 write "A2B3", and the bits above the field are dropped; width 3
    // keeps bits 11-0.
    for (size_t i = 0; i < c.largura; ++i) {
        f[c.pos + i] = NumParaCarac(static_cast<int>((v >> (4 * (c.largura - 1 - i))) & 0x0F));
    }
}

void Inicio(Frame& f, int modulo, uint8_t codigo) {
    // Zeroing first is what makes TamanhoFrame stop right after ETX, since every byte beyond it
    // stays 0.
    std::memset(f, 0, kTamFrame);
    f[0] = STX;
    // Module 12 goes out as 'C' through NumParaCarac.
    Poe(f, cmd::kModulo, NumParaCarac(modulo));
    Poe(f, cmd::kMarcaCmd, MARCA_CMD);
    DoisDigitos(f, cmd::kCodigo, codigo);
}

// The 0xF0 at k, the check characters over STX through it, ETX. The check covers the
// builder's own 0xF0 even when a raw field holds that byte earlier: such a frame then fails
// the module's check instead of passing as a shorter one.
size_t Fim(Frame& f, size_t k) {
    // With the largest kFim, 28, ETX lands at 31, inside the 50-byte frame, so the writes through
    // k + 3 stay in bounds.
    f[k] = MARCA_FIM;
    EscreveLrc(XorBytes(f, k + 1), f + k + 1);
    f[k + 3] = ETX;
    // The length is searched for, not computed from k, so a zero byte left in a field shortens the
    // returned length just as it shortens what is sent.
    return TamanhoFrame(f, kTamFrame);
}

void Tag(Frame& f, std::u16string_view tag) {
    // At most 16 units are copied; a shorter tag leaves the rest of the field zero.
    const size_t n = std::min<size_t>(tag.size(), cmd::kTag.largura);
    for (size_t i = 0; i < n; ++i) f[cmd::kTag.pos + i] = static_cast<uint8_t>(tag[i] & 0xFF);
}

void BoBi(Frame& f, int bomba, int bico) {
    Poe(f, cmd::bo_bi::kMarcaBoBi, MARCA_BO_BI);
    Poe(f, cmd::bo_bi::kBomba, Digito(bomba));
    Poe(f, cmd::bo_bi::kBico, Digito(bico));
}

// Shared by commands 05-07 and 10-13, which differ only in the code; the 0xF0 sits at bo_bi::kFim,
// 8.
size_t BombaBico(Frame& f, int modulo, uint8_t codigo, int bomba, int bico) {
    Inicio(f, modulo, codigo);
    BoBi(f, bomba, bico);
    return Fim(f, cmd::bo_bi::kFim);
}

size_t SemCampos(Frame& f, int modulo, uint8_t codigo) {
    Inicio(f, modulo, codigo);
    return Fim(f, cmd::sem_campos::kFim);
}

size_t ValorComTipo(Frame& f, int modulo, uint8_t codigo, int bomba, int bico, uint8_t marca,
                    long valor, int tipo) {
    namespace c = cmd::valor;
    Inicio(f, modulo, codigo);
    BoBi(f, bomba, bico);
    // Marker first: the leading digits of a value above 999999 overwrite it, so the frame
    // cannot pass for a smaller value.
    Poe(f, c::kMarcaValor, marca);
    // Example: 1234 fills positions 9-14 with "001234", and 0 leaves the six '0' characters.
    FormataDecimal(valor, f, kTamFrame, c::kValor.pos, c::kValor.largura);
    Poe(f, c::kTipo, Digito(tipo));
    return Fim(f, c::kFim);
}

// Indexed by NomeTipoBomba: '1'-'9' map to 0-8, and 'A'-'C' map to 9-11.
const char* const kNomesTipo[] = {
    "BOMBA WAYNE 3G",       "BOMBA WAYNE DUPLEX",
    "BOMBA WAYNEMINNOW",    "BOMBA WAYNE RIFRAN",
    "BOMBA GILBARCO",       "BOMBA STRATEMA LOOP",
    "BOMBA STRATEMA RS485", "BOMBA STRATEMA RS485 4800",
    "BOMBA ASPRO DEVELCO",  "BOMBA ASPRO METROVAL",
    "BOMBA TOKHEIM",        "BOMBA TARVO",
};

const char* const kNomesEvento[] = {
    "EVENTO_ERRO_END_FLASH_A",
    "EVENTO_ERRO_END_FLASH_B",
    "EVENTO_IN_FLASH_REINI_A",
    "EVENTO_OUT_FLASH_REINI_A",
    "EVENTO_IN_FLASH_REINI_B",
    "EVENTO_OUT_FLASH_REINI_B",
    "EVENTO_TAM_MAX_MSG_RX",
    "EVENTO_ERRO_LRC1_MASTER",
    "EVENTO_ERRO_LRC2_MASTER",
    "EVENTO_ERRO_ETX_MASTER",
    "ERRO_CONF_ABAST_BO",
    "EVENTO_REC_ABAST_BO",
    "ERRO_REC_ABAST_BO",
    "ERRO_RECEBEU_NAK_MASTER",
    "EVENTO_FLASH_RETRO_NAK",
    "ERRO_AO_LER_TAG_TRF",
    "ERRO_OVERFLOW_TRF_A",
    "ERRO_OVERFLOW_TRF_B",
    "ERRO_INICIO_TAG",
    "ERRO_CONF_INDEX_FLASH_INI_A",
    "ERRO_CONF_INDEX_FLASH_INI_B",
    "ERRO_FUNC_RESP_CMD_MASTER",
    "ERRO_OBTER_ABAST_FLASH",
    "ERRO_DADOS_DATA_HORA_PC",
    "EVENTO_RECUSA_PREPAGO_MODO_C",
    "ERRO_OBTER_FUNC_VOL_BO",
    "ERRO_OBTER_FUNC_TOT_BO",
    "ERRO_HORA_RTCC",
    "EVENTO_AJUSTOU_DATA_RTCC",
    "ERRO_AJUSTE_DATA_RTCC",
    "ERRO_RETORNO_WRITE_RTCC",
    "EVENTO_TRAVA_BO_LIBERADA_MODO_C",
    "ERRO_INT_TRF_REINICIADO",
    "ERRO_END_WRITE_ABAST_ERRO_I2C",
    "ERRO_END_READ_ABAST_ERRO_I2C",
    "AJUSTOU_LOOP_CORRENTE_OK",
    "ERRO_AO_AJUSTAR_LOOP_CORRENTE",
};

// The value of a text of decimal or hexadecimal digits (upper case, or either case); -1 for
// an empty text, another character or a value beyond a long (32 bits on Windows).
long Digitos(std::string_view t, int base, bool minusculas) {
    if (t.empty()) return -1;
    long v = 0;
    for (char ch : t) {
        int d = -1;
        if (ch >= '0' && ch <= '9') d = ch - '0';
        // Upper-case letters count only in base 16; in base 10, 'A' leaves d at -1 and the text is
        // refused.
        if (base == 16 && ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
        if (base == 16 && minusculas && ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
        // The overflow test runs before the multiply: v * base + d fits exactly when v is at most
        // (max - d) / base, so a too-long text returns -1 instead of wrapping.
        if (d < 0 || v > (std::numeric_limits<long>::max() - d) / base) return -1;
        v = v * base + d;
    }
    return v;
}

}  // namespace

uint8_t NumParaCarac(int v) {
    const uint8_t b = static_cast<uint8_t>(v);
    // 10 + 55 is 'A', so 10-15 become 'A'-'F' and module 16 becomes 'G'; only the low byte of v
    // counts.
    return static_cast<uint8_t>(b < 10 ? '0' + b : b + 55);
}

uint8_t CaracParaNum(uint8_t c) {
    // The inverse for '0'-'9' and upper-case letters: 'C' gives 67 - 55 = 12.
    return static_cast<uint8_t>(c < 'A' ? c - 48 : c - 55);
}

uint8_t ValorDigitoHex(uint8_t c) {
    return static_cast<uint8_t>(c <= '9' ? c - 48 : c - 55);
}

size_t CalculaLrc(uint8_t* frame, size_t capacity) {
    // Only the first 0xF0 is used, and the check covers STX through it.
    const uint8_t* fim = static_cast<const uint8_t*>(std::memchr(frame, MARCA_FIM, capacity));
    if (fim == nullptr) return 0;
    const size_t k = static_cast<size_t>(fim - frame);
    // Both k + 1 and k + 2 must lie inside the buffer to hold the two check characters.
    if (k + 2 >= capacity) return 0;
    EscreveLrc(XorBytes(frame, k + 1), frame + k + 1);
    return k;
}

size_t TamanhoFrame(const uint8_t* frame, size_t capacity) {
    const void* zero = std::memchr(frame, 0, capacity);
    return zero == nullptr ? capacity
                           : static_cast<size_t>(static_cast<const uint8_t*>(zero) - frame);
}

void FormataDecimal4(uint8_t* frame, size_t capacity, size_t pos, long v) {
    const TextoDecimal t = Decimal(v);
    // A text over four characters, or a field that would pass capacity, leaves the frame
    // untouched. The subtraction is reached only once pos <= capacity holds, so it cannot wrap. 42
    // gives "0042", and -5 gives "00-5".
    if (t.n > 4 || pos > capacity || capacity - pos < 4) return;
    std::memset(frame + pos, '0', 4);
    std::memcpy(frame + pos + 4 - t.n, t.c, t.n);
}

void FormataDecimal(long v, uint8_t* frame, size_t capacity, size_t pos, size_t n) {
    if (pos >= capacity) return;
    // The '0' fill is clipped to the buffer when the field runs past capacity.
    std::memset(frame + pos, '0', std::min(n, capacity - pos));
    // Zero needs no digits: the fill already spells it.
    if (v == 0) return;
    const TextoDecimal t = Decimal(v);
    // The text ends where the field ends. The leading characters of a text longer than the
    // field go before it, but never before frame[0]: those are dropped.
    const ptrdiff_t fim = static_cast<ptrdiff_t>(pos + n);
    for (size_t i = 0; i < t.n; ++i) {
        // Example: pos 9, n 6 and v 1234567 make fim 15, and the seven characters land at 8
        // through 14.
        const ptrdiff_t at = fim - static_cast<ptrdiff_t>(t.n) + static_cast<ptrdiff_t>(i);
        if (at >= 0 && static_cast<size_t>(at) < capacity) frame[at] = static_cast<uint8_t>(t.c[i]);
    }
}

bool blConfereCrcTag(std::u16string_view tag, uint32_t crc) {
    uint8_t carac[16] = {};
    for (size_t i = 0; i < std::min<size_t>(tag.size(), 16); ++i) {
        carac[i] = static_cast<uint8_t>(tag[i] & 0xFF);
    }
    uint32_t c = 0xFFFF;
    for (size_t i = 0; i < 8; ++i) {
        // Each pair of characters makes one byte, high digit first: "1F" gives 1 * 16 + 15 = 31.
        c ^= static_cast<uint8_t>(ValorDigitoHex(carac[2 * i]) * 16 +
                                  ValorDigitoHex(carac[2 * i + 1]));
        // Reflected bitwise update: shift right, and when the bit shifted out was 1, fold in
        // 0xD005.
        for (int b = 0; b < 8; ++b) c = (c & 1) != 0 ? (c >> 1) ^ 0xD005 : c >> 1;
    }
    // c never holds bits above the low 16, so a crc above 0xFFFF never matches.
    return crc == c;
}

const char* NomeTipoBomba(uint8_t tipo) {
    int i = -1;
    // 'B' gives 9 + 1 = 10, the table's eleventh entry.
    if (tipo >= '1' && tipo <= '9') i = tipo - '1';
    if (tipo >= 'A' && tipo <= 'C') i = 9 + tipo - 'A';
    return i < 0 ? "TIPO BOMBA INDEFINIDO !!!" : kNomesTipo[i];
}

const char* NomeEventoJex(uint8_t codigo) {
    constexpr size_t n = sizeof kNomesEvento / sizeof kNomesEvento[0];
    // Code 0, or any code past the table's end, gets the not-found text instead of an index.
    return codigo >= 1 && codigo <= n ? kNomesEvento[codigo - 1] : "***NAO_ENCONTRADO";
}

// The Vormic build uses its own name tables, writes command 16 in characters, reads answers by
// conversion and feeds the link byte by byte; tipos_bomba keeps its default of 12.
const Variante kVormic{NomeTipoBomba, NomeEventoJex, true, RegraNumero::Conversao,
                       Recepcao::PorByte};

size_t MontaFramePolling(Frame& frame, int modulo, const plat::LocalTime& agora, uint32_t crc,
                         int flag_abast) {
    namespace c = cmd::polling;
    // The fields follow the header in the order of cmd::polling (time, date, flag, CRC), each
    // behind its marker where the layout has one.
    Inicio(frame, modulo, CMD_POLLING);
    DoisDigitos(frame, c::kHora, agora.hour);
    DoisDigitos(frame, c::kMinuto, agora.minute);
    DoisDigitos(frame, c::kSegundo, agora.second);
    DoisDigitos(frame, c::kDia, agora.day);
    DoisDigitos(frame, c::kMes, agora.month);
    // Only the last two digits of the year go out: 2024 gives "24".
    DoisDigitos(frame, c::kAno, agora.year);
    Poe(frame, c::kMarcaFlag, MARCA_FLAG_ABAST);
    Poe(frame, c::kFlag, Digito(flag_abast));
    Poe(frame, c::kMarcaCrc, MARCA_CRC);
    Hexadecimal(frame, c::kCrc, crc);
    return Fim(frame, c::kFim);
}

size_t MontaFrameSalvaTag(Frame& frame, int modulo, std::u16string_view tag, uint8_t flag,
                          long numero) {
    namespace c = cmd::salva_tag;
    // FormataDecimal4 always writes exactly four characters, so this field must stay four wide.
    static_assert(c::kNumero.largura == 4);
    Inicio(frame, modulo, CMD_SALVA_TAGS);
    Tag(frame, tag);
    Poe(frame, c::kMarcaFlag, MARCA_FLAG_TAG);
    Poe(frame, c::kFlag, flag);
    Poe(frame, c::kMarcaNum, MARCA_NUM_TAG);
    FormataDecimal4(frame, kTamFrame, c::kNumero.pos, numero);
    return Fim(frame, c::kFim);
}

size_t MontaFrameTestaTag(Frame& frame, int modulo, std::u16string_view tag, long numero) {
    namespace c = cmd::testa_tag;
    static_assert(c::kNumero.largura == 4);
    Inicio(frame, modulo, CMD_TESTA_TAG);
    Tag(frame, tag);
    Poe(frame, c::kMarcaNum, MARCA_NUM_TAG);
    FormataDecimal4(frame, kTamFrame, c::kNumero.pos, numero);
    return Fim(frame, c::kFim);
}

size_t MontaFrameProcuraTag(Frame& frame, int modulo, std::u16string_view tag) {
    Inicio(frame, modulo, CMD_PROCURA_TAG);
    Tag(frame, tag);
    return Fim(frame, cmd::procura_tag::kFim);
}

size_t MontaFrameObtemUltimoVolume(Frame& frame, int modulo, int bomba, int bico) {
    return BombaBico(frame, modulo, CMD_OBTEM_ULTIMO_VOLUME, bomba, bico);
}

size_t MontaFrameObtemTotalizador(Frame& frame, int modulo, int bomba, int bico) {
    return BombaBico(frame, modulo, CMD_OBTEM_TOTALIZADOR, bomba, bico);
}

size_t MontaFrameObtemPrecoPorLitro(Frame& frame, int modulo, int bomba, int bico) {
    return BombaBico(frame, modulo, CMD_OBTEM_PRECO_POR_LITRO, bomba, bico);
}

size_t MontaFrameTrocaPreco(Frame& frame, int modulo, int bomba, int bico, long preco, int tipo) {
    return ValorComTipo(frame, modulo, CMD_TROCA_PRECO_POR_LITRO, bomba, bico, MARCA_PPL, preco,
                        tipo);
}

size_t MontaFramePrePago(Frame& frame, int modulo, int bomba, int bico, long volume, int tipo) {
    return ValorComTipo(frame, modulo, CMD_PROGRAMA_PRE_PAGO, bomba, bico, MARCA_VOL, volume, tipo);
}

size_t MontaFrameAutoriza(Frame& frame, int modulo, int bomba, int bico) {
    return BombaBico(frame, modulo, CMD_AUTORIZA_BOMBA, bomba, bico);
}

size_t MontaFrameTravaBomba(Frame& frame, int modulo, int bomba, int bico) {
    return BombaBico(frame, modulo, CMD_TRAVA_BOMBA, bomba, bico);
}

size_t MontaFrameDestravaBomba(Frame& frame, int modulo, int bomba, int bico) {
    return BombaBico(frame, modulo, CMD_DESTRAVA_BOMBA, bomba, bico);
}

size_t MontaFrameObtemStatusBomba(Frame& frame, int modulo, int bomba) {
    // Command 13 names only a pump; the nozzle field is sent as '1', which keeps the frame the
    // length of the other bo_bi frames.
    return BombaBico(frame, modulo, CMD_OBTEM_STATUS_BOMBA, bomba, 1);
}

size_t MontaFrameConfiguraJex(Frame& frame, int modulo, int bombas, int modo, uint8_t tipo,
                              const Variante& variante) {
    namespace c = cmd::configura;
    // Example with characters: 4 pumps and mode 10 go out as '4' and 'A'; without them, they go
    // out as the bytes 4 and 10.
    const bool carac = variante.configura_em_caracteres;
    Inicio(frame, modulo, CMD_CONFIGURA_JEX);
    Poe(frame, c::kMarcaConfig, MARCA_CONFIG);
    Poe(frame, c::kNumBo, carac ? NumParaCarac(bombas) : static_cast<uint8_t>(bombas));
    Poe(frame, c::kModoOp, carac ? NumParaCarac(modo) : static_cast<uint8_t>(modo));
    Poe(frame, c::kTipoBo, tipo);
    return Fim(frame, c::kFim);
}

size_t MontaFrameObtemConfiguracaoJex(Frame& frame, int modulo) {
    return SemCampos(frame, modulo, CMD_OBTEM_CONFIGURACAO_JEX);
}

size_t MontaFrameObtemNumAbastOff(Frame& frame, int modulo) {
    return SemCampos(frame, modulo, CMD_OBTEM_NUMERO_ABAST_OFF);
}

size_t MontaFrameLimpaAbastFlash(Frame& frame, int modulo) {
    return SemCampos(frame, modulo, CMD_LIMPA_ABASTECIMENTOS_FLASH);
}

size_t MontaFrameArmazenaCrcTab(Frame& frame, int modulo, uint32_t crc) {
    namespace c = cmd::crc_tab;
    Inicio(frame, modulo, CMD_ARMAZENA_CRC_TAB);
    Poe(frame, c::kMarcaCrc, MARCA_CRC);
    Hexadecimal(frame, c::kCrc, crc);
    return Fim(frame, c::kFim);
}

size_t MontaFrameEspecialObtemLoop(Frame& frame, int modulo) {
    return SemCampos(frame, modulo, CMD_ESPECIAL_OBTEM_LOOP);
}

size_t MontaFrameEspecialSetaLoop(Frame& frame, int modulo, long valor) {
    namespace c = cmd::seta_loop;
    Inicio(frame, modulo, CMD_ESPECIAL_SETA_LOOP);
    Poe(frame, c::kMarcaEspecial, MARCA_ESPECIAL);
    // A one-digit value gets a leading '0': its text alone would leave a zero byte in the
    // field and cut the frame before its 0xF0.
    if (valor >= 0 && valor <= 9) {
        DoisDigitos(frame, c::kValor, static_cast<int>(valor));
    } else {
        // Only t.c[0] and t.c[1] are used: -7 sends "-7", and 123 sends "12".
        const TextoDecimal t = Decimal(valor);
        frame[c::kValor.pos] = static_cast<uint8_t>(t.c[0]);
        frame[c::kValor.pos + 1] = static_cast<uint8_t>(t.c[1]);
    }
    return Fim(frame, c::kFim);
}

size_t MontaFrameAckNak(Frame& frame, int modulo, uint8_t ack) {
    Inicio(frame, modulo, CMD_ACK_NAK);
    Poe(frame, cmd::ack_nak::kAckNak, ack);
    return Fim(frame, cmd::ack_nak::kFim);
}

size_t MontaFrameObtemAbastFlash(Frame& frame, int modulo, long registro) {
    namespace c = cmd::abast_flash;
    Inicio(frame, modulo, CMD_OBTEM_ABAST_FLASH);
    Poe(frame, c::kMarcaNum, MARCA_NUM);
    // The cast to uint32_t keeps the low bits, and three digits keep bits 11-0, so 0x1234 sends
    // "234".
    Hexadecimal(frame, c::kRegistro, static_cast<uint32_t>(registro));
    return Fim(frame, c::kFim);
}

size_t MontaFrameApagaTabFrentista(Frame& frame, int modulo) {
    return SemCampos(frame, modulo, CMD_APAGA_TAB_FRENT);
}

size_t MontaFrameEspecialInfoHdwLoop(Frame& frame, int modulo, uint8_t valor) {
    namespace c = cmd::info_hdw_loop;
    Inicio(frame, modulo, CMD_ESPECIAL_INFO_HDW_LOOP_AUTO);
    Poe(frame, c::kMarcaConfig, MARCA_CONFIG);
    Poe(frame, c::kValor, valor);
    return Fim(frame, c::kFim);
}

size_t cmd::FimComando(int codigo) {
    // Each case must match the kFim its builder passes to Fim; Inteiro checks received frames
    // against it.
    switch (codigo) {
        case CMD_POLLING:
            return polling::kFim;
        case CMD_SALVA_TAGS:
            return salva_tag::kFim;
        case CMD_TESTA_TAG:
            return testa_tag::kFim;
        case CMD_PROCURA_TAG:
            return procura_tag::kFim;
        case CMD_OBTEM_ULTIMO_VOLUME:
        case CMD_OBTEM_TOTALIZADOR:
        case CMD_OBTEM_PRECO_POR_LITRO:
        case CMD_AUTORIZA_BOMBA:
        case CMD_TRAVA_BOMBA:
        case CMD_DESTRAVA_BOMBA:
        case CMD_OBTEM_STATUS_BOMBA:
            return bo_bi::kFim;
        case CMD_TROCA_PRECO_POR_LITRO:
        case CMD_PROGRAMA_PRE_PAGO:
            return valor::kFim;
        case CMD_CONFIGURA_JEX:
            return configura::kFim;
        case CMD_OBTEM_CONFIGURACAO_JEX:
        case CMD_OBTEM_NUMERO_ABAST_OFF:
        case CMD_LIMPA_ABASTECIMENTOS_FLASH:
        case CMD_ESPECIAL_OBTEM_LOOP:
        case CMD_APAGA_TAB_FRENT:
            return sem_campos::kFim;
        case CMD_ARMAZENA_CRC_TAB:
            return crc_tab::kFim;
        case CMD_ESPECIAL_SETA_LOOP:
            return seta_loop::kFim;
        case CMD_ACK_NAK:
            return ack_nak::kFim;
        case CMD_OBTEM_ABAST_FLASH:
            return abast_flash::kFim;
        case CMD_ESPECIAL_INFO_HDW_LOOP_AUTO:
            return info_hdw_loop::kFim;
        // Codes 14 and 15, and every code outside the table, give 0, which Inteiro treats as not
        // whole.
        default:
            return 0;
    }
}

// A null frame gets size 0, so every read below returns its empty or out-of-frame value.
LeitorCampos::LeitorCampos(const uint8_t* frame, size_t size, RegraNumero regra)
    : frame_(frame), size_(frame == nullptr ? 0 : size), regra_(regra) {
    // The text up to its first zero byte, as the analysis copies it.
    if (regra_ == RegraNumero::Conversao && size_ != 0) {
        // The min bounds the zero search to kTamRx, so under Conversao no byte past the hundredth
        // is ever read.
        size_ = TamanhoFrame(frame_, std::min(size_, kTamRx));
    }
}

int LeitorCampos::Modulo() const {
    const std::string_view t = Texto(cmd::kModulo);
    return t.empty() ? -1 : CaracParaNum(static_cast<uint8_t>(t[0]));
}

uint8_t LeitorCampos::Byte(size_t pos) const {
    // The markers compared against this are all nonzero, so a position past the end never matches
    // one.
    return pos < size_ ? frame_[pos] : 0;
}

std::string_view LeitorCampos::Texto(Campo c) const {
    // Tests pos first so that size_ - c.pos cannot wrap.
    if (c.pos > size_ || c.largura > size_ - c.pos) return {};
    return {reinterpret_cast<const char*>(frame_) + c.pos, c.largura};
}

std::string_view LeitorCampos::TextoParcial(Campo c) const {
    if (c.pos >= size_) return {};
    // Example: size_ 10 and field {9, 7} give one character.
    return {reinterpret_cast<const char*>(frame_) + c.pos, std::min(c.largura, size_ - c.pos)};
}

std::string_view LeitorCampos::TextoFrame() const {
    if (size_ == 0) return {};
    return {reinterpret_cast<const char*>(frame_), TamanhoFrame(frame_, size_)};
}

long LeitorCampos::Numero(Campo c) const {
    return Le(c, 10);
}

long LeitorCampos::Hex(Campo c) const {
    return Le(c, 16);
}

long LeitorCampos::Valor(Campo c) const {
    // Always uses the strict decimal rule, whatever regra_ says.
    return Digitos(Texto(c), 10, false);
}

long LeitorCampos::Le(Campo c, int base) const {
    if (regra_ != RegraNumero::Conversao) {
        // Digitos and DigitosHexQualquerCaixa differ only in whether 'a'-'f' count in base 16.
        return Digitos(Texto(c), base, regra_ == RegraNumero::DigitosHexQualquerCaixa);
    }
    // A zeroed scratch text: the conversion never reads past the field's own width.
    char t[21] = {};
    const std::string_view parte = TextoParcial(c);
    // At most 20 characters are copied, so t[20] stays zero and strtol always finds a terminator;
    // "12ab" reads as 12, and "   " reads as 0.
    if (!parte.empty()) std::memcpy(t, parte.data(), std::min<size_t>(parte.size(), 20));
    return std::strtol(t, nullptr, base);
}

bool LeitorResposta::EhResposta() const {
    return Byte(resp::kMarcaResp.pos) == MARCA_RESP;
}

int LeitorResposta::Codigo() const {
    return static_cast<int>(Numero(resp::kCodigo));
}

bool LeitorComando::EhComando() const {
    return Byte(cmd::kMarcaCmd.pos) == MARCA_CMD;
}

int LeitorComando::Codigo() const {
    return static_cast<int>(Numero(cmd::kCodigo));
}

int LeitorComando::Digito(Campo c) const {
    const std::string_view t = Texto(c);
    return t.empty() ? -1 : static_cast<uint8_t>(t[0]) - '0';
}

bool LeitorComando::Inteiro() const {
    // The code is read from the frame itself, then the 0xF0 must sit at that code's kFim; an
    // unknown code gives 0 and fails.
    const size_t fim = cmd::FimComando(Codigo());
    return fim != 0 && Byte(fim) == MARCA_FIM;
}

std::string EscreveResposta(int modulo, int codigo, std::string_view campos) {
    std::string s;
    // Nine bytes besides the fields: STX, address, 0xF6, two code digits, 0xF0, two check
    // characters and ETX.
    s.reserve(campos.size() + 9);
    s += static_cast<char>(STX);
    s += static_cast<char>(NumParaCarac(modulo));
    s += static_cast<char>(MARCA_RESP);
    // The code is kept to 0-99 as in DoisDigitos: 9 gives "09", and -1 gives "99".
    const int d = ((codigo % 100) + 100) % 100;
    s += static_cast<char>('0' + d / 10);
    s += static_cast<char>('0' + d % 10);
    s += campos;
    s += static_cast<char>(MARCA_FIM);
    uint8_t lrc[2];
    // The check covers everything written so far, STX through the 0xF0, before the check
    // characters are appended.
    EscreveLrc(XorBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size()), lrc);
    s += static_cast<char>(lrc[0]);
    s += static_cast<char>(lrc[1]);
    s += static_cast<char>(ETX);
    return s;
}

void PoeCampo(std::string& campos, Campo c, std::string_view t) {
    // Example for a width-3 field: "7" becomes "007", and "12345" keeps "345".
    const std::string v = t.size() >= c.largura
                              ? std::string(t.substr(t.size() - c.largura))
                              : std::string(c.largura - t.size(), '0') + std::string(t);
    // Positions count from STX but campos starts at position 5, hence the - 5. A short string is
    // first grown with '0' so that replace never runs past its end.
    if (campos.size() < c.pos + c.largura - 5) campos.resize(c.pos + c.largura - 5, '0');
    campos.replace(c.pos - 5, c.largura, v);
}

void PoeByte(std::string& campos, Campo c, uint8_t b) {
    if (campos.size() < c.pos + 1 - 5) campos.resize(c.pos + 1 - 5, '0');
    campos[c.pos - 5] = static_cast<char>(b);
}

std::string CamposAbastecimento(const Abastecimento& a) {
    namespace r = resp::abast;
    // The 91 '0' characters cover positions 5-95, every field of the record, so no field below
    // needs to grow the string.
    std::string s(r::kTamanho - 5, '0');
    PoeByte(s, r::kMarcaNum, MARCA_NUM);
    PoeCampo(s, r::kNumAbast, a.num_abast);
    PoeByte(s, r::kMarcaBoBi, MARCA_BO_BI);
    // Pump and nozzle are already characters in Abastecimento and go in unchanged.
    PoeByte(s, r::kBomba, static_cast<uint8_t>(a.bomba));
    PoeByte(s, r::kBico, static_cast<uint8_t>(a.bico));
    PoeByte(s, r::kMarcaVol, MARCA_VOL);
    PoeCampo(s, r::kVolume, a.volume);
    PoeByte(s, r::kMarcaTotIni, MARCA_TOT);
    PoeCampo(s, r::kTotIni, a.total_ini);
    PoeByte(s, r::kMarcaTotFin, MARCA_TOT);
    PoeCampo(s, r::kTotFin, a.total_fin);
    PoeByte(s, r::kMarcaPpl, MARCA_PPL);
    PoeCampo(s, r::kPreco, a.preco);
    PoeCampo(s, r::kHora, a.hora);
    PoeCampo(s, r::kData, a.data);
    PoeCampo(s, r::kTagFrent, a.tag_frent);
    PoeCampo(s, r::kTagClient, a.tag_client);
    PoeByte(s, r::kFlagAbast, static_cast<uint8_t>(a.flag_abast));
    PoeByte(s, r::kTipoMsg, static_cast<uint8_t>(a.tipo_msg));
    PoeByte(s, r::kModoOp, static_cast<uint8_t>(a.modo_op));
    PoeByte(s, r::kContaJexOn, static_cast<uint8_t>(a.conta_jex_on));
    return s;
}

}  // namespace jex
