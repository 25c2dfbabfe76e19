#include "jex_codec.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace jex {

namespace {

// The decimal text of v; at most 20 characters for a 64-bit long.
struct TextoDecimal {
    char c[24];
    size_t n;
};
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

void EscreveLrc(uint8_t x, uint8_t* out) {
    out[0] = NumParaCarac(x >> 4);
    out[1] = NumParaCarac(x & 0x0F);
}

// '0' plus the value's low byte, as pump, nozzle, flag and type go out.
uint8_t Digito(int v) {
    return static_cast<uint8_t>('0' + static_cast<uint8_t>(v));
}

void DoisDigitos(Frame& f, size_t pos, int v) {
    const int d = ((v % 100) + 100) % 100;
    f[pos] = static_cast<uint8_t>('0' + d / 10);
    f[pos + 1] = static_cast<uint8_t>('0' + d % 10);
}

// The low 4 * n bits of v as n hexadecimal digits, most significant first.
void Hexadecimal(Frame& f, size_t pos, uint32_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        f[pos + i] = NumParaCarac(static_cast<int>((v >> (4 * (n - 1 - i))) & 0x0F));
    }
}

size_t Inicio(Frame& f, int modulo, uint8_t codigo) {
    std::memset(f, 0, kTamFrame);
    f[0] = STX;
    f[1] = NumParaCarac(modulo);
    f[2] = MARCA_CMD;
    DoisDigitos(f, 3, codigo);
    return 5;
}

// The 0xF0 at k, the check characters over STX through it, ETX. The check covers the
// builder's own 0xF0 even when a raw field holds that byte earlier: such a frame then fails
// the module's check instead of passing as a shorter one.
size_t Fim(Frame& f, size_t k) {
    f[k] = MARCA_FIM;
    EscreveLrc(XorBytes(f, k + 1), f + k + 1);
    f[k + 3] = ETX;
    return TamanhoFrame(f, kTamFrame);
}

void Tag(Frame& f, size_t pos, std::u16string_view tag) {
    const size_t n = std::min<size_t>(tag.size(), 16);
    for (size_t i = 0; i < n; ++i) f[pos + i] = static_cast<uint8_t>(tag[i] & 0xFF);
}

size_t BombaBico(Frame& f, int modulo, uint8_t codigo, int bomba, int bico) {
    Inicio(f, modulo, codigo);
    f[5] = MARCA_BO_BI;
    f[6] = Digito(bomba);
    f[7] = Digito(bico);
    return Fim(f, 8);
}

size_t SemCampos(Frame& f, int modulo, uint8_t codigo) {
    return Fim(f, Inicio(f, modulo, codigo));
}

size_t ValorComTipo(Frame& f, int modulo, uint8_t codigo, int bomba, int bico, uint8_t marca,
                    long valor, int tipo) {
    Inicio(f, modulo, codigo);
    f[5] = MARCA_BO_BI;
    f[6] = Digito(bomba);
    f[7] = Digito(bico);
    // Marker first: the leading digits of a value above 999999 overwrite it, so the frame
    // cannot pass for a smaller value.
    f[8] = marca;
    FormataDecimal(valor, f, kTamFrame, 9, 6);
    f[15] = Digito(tipo);
    return Fim(f, 16);
}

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

// The value of a text of decimal or upper-case hexadecimal digits; -1 for an empty text,
// another character or a value beyond a long (32 bits on Windows).
long Digitos(std::string_view t, int base) {
    if (t.empty()) return -1;
    long v = 0;
    for (char ch : t) {
        int d = -1;
        if (ch >= '0' && ch <= '9') d = ch - '0';
        if (base == 16 && ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
        if (d < 0 || v > (std::numeric_limits<long>::max() - d) / base) return -1;
        v = v * base + d;
    }
    return v;
}

}  // namespace

uint8_t NumParaCarac(int v) {
    const uint8_t b = static_cast<uint8_t>(v);
    return static_cast<uint8_t>(b < 10 ? '0' + b : b + 55);
}

uint8_t CaracParaNum(uint8_t c) {
    return static_cast<uint8_t>(c < 'A' ? c - 48 : c - 55);
}

uint8_t ValorDigitoHex(uint8_t c) {
    return static_cast<uint8_t>(c <= '9' ? c - 48 : c - 55);
}

size_t CalculaLrc(uint8_t* frame, size_t capacity) {
    const uint8_t* fim = static_cast<const uint8_t*>(std::memchr(frame, MARCA_FIM, capacity));
    if (fim == nullptr) return 0;
    const size_t k = static_cast<size_t>(fim - frame);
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
    if (t.n > 4 || pos > capacity || capacity - pos < 4) return;
    std::memset(frame + pos, '0', 4);
    std::memcpy(frame + pos + 4 - t.n, t.c, t.n);
}

void FormataDecimal(long v, uint8_t* frame, size_t capacity, size_t pos, size_t n) {
    if (pos >= capacity) return;
    std::memset(frame + pos, '0', std::min(n, capacity - pos));
    if (v == 0) return;
    const TextoDecimal t = Decimal(v);
    // The text ends where the field ends. The leading characters of a text longer than the
    // field go before it, but never before frame[0]: those are dropped.
    const ptrdiff_t fim = static_cast<ptrdiff_t>(pos + n);
    for (size_t i = 0; i < t.n; ++i) {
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
        c ^= static_cast<uint8_t>(ValorDigitoHex(carac[2 * i]) * 16 +
                                  ValorDigitoHex(carac[2 * i + 1]));
        for (int b = 0; b < 8; ++b) c = (c & 1) != 0 ? (c >> 1) ^ 0xD005 : c >> 1;
    }
    return crc == c;
}

const char* NomeTipoBomba(uint8_t tipo) {
    int i = -1;
    if (tipo >= '1' && tipo <= '9') i = tipo - '1';
    if (tipo >= 'A' && tipo <= 'C') i = 9 + tipo - 'A';
    return i < 0 ? "TIPO BOMBA INDEFINIDO !!!" : kNomesTipo[i];
}

const char* NomeEventoJex(uint8_t codigo) {
    constexpr size_t n = sizeof kNomesEvento / sizeof kNomesEvento[0];
    return codigo >= 1 && codigo <= n ? kNomesEvento[codigo - 1] : "***NAO_ENCONTRADO";
}

const Variante kVormic{NomeTipoBomba, NomeEventoJex, true};

size_t MontaFramePolling(Frame& frame, int modulo, const plat::LocalTime& agora, uint32_t crc,
                         int flag_abast) {
    Inicio(frame, modulo, CMD_POLLING);
    DoisDigitos(frame, cmd::kHoraPolling.pos, agora.hour);
    DoisDigitos(frame, 7, agora.minute);
    DoisDigitos(frame, 9, agora.second);
    DoisDigitos(frame, 11, agora.day);
    DoisDigitos(frame, 13, agora.month);
    DoisDigitos(frame, 15, agora.year);
    frame[cmd::kFlagAbast.pos - 1] = MARCA_FLAG_ABAST;
    frame[cmd::kFlagAbast.pos] = Digito(flag_abast);
    frame[cmd::kCrcPolling.pos - 1] = MARCA_CRC;
    Hexadecimal(frame, cmd::kCrcPolling.pos, crc, cmd::kCrcPolling.largura);
    return Fim(frame, 24);
}

size_t MontaFrameSalvaTag(Frame& frame, int modulo, std::u16string_view tag, uint8_t flag,
                          long numero) {
    Inicio(frame, modulo, CMD_SALVA_TAGS);
    Tag(frame, 5, tag);
    frame[21] = MARCA_FLAG_TAG;
    frame[22] = flag;
    frame[23] = MARCA_NUM_TAG;
    FormataDecimal4(frame, kTamFrame, 24, numero);
    return Fim(frame, 28);
}

size_t MontaFrameTestaTag(Frame& frame, int modulo, std::u16string_view tag, long numero) {
    Inicio(frame, modulo, CMD_TESTA_TAG);
    Tag(frame, 5, tag);
    frame[21] = MARCA_NUM_TAG;
    FormataDecimal4(frame, kTamFrame, 22, numero);
    return Fim(frame, 26);
}

size_t MontaFrameProcuraTag(Frame& frame, int modulo, std::u16string_view tag) {
    Inicio(frame, modulo, CMD_PROCURA_TAG);
    Tag(frame, 5, tag);
    return Fim(frame, 21);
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
    return BombaBico(frame, modulo, CMD_OBTEM_STATUS_BOMBA, bomba, 1);
}

size_t MontaFrameConfiguraJex(Frame& frame, int modulo, int bombas, int modo, uint8_t tipo,
                              const Variante& variante) {
    Inicio(frame, modulo, CMD_CONFIGURA_JEX);
    frame[5] = MARCA_CONFIG;
    frame[6] =
        variante.configura_em_caracteres ? NumParaCarac(bombas) : static_cast<uint8_t>(bombas);
    frame[7] = variante.configura_em_caracteres ? NumParaCarac(modo) : static_cast<uint8_t>(modo);
    frame[8] = tipo;
    return Fim(frame, 9);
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
    Inicio(frame, modulo, CMD_ARMAZENA_CRC_TAB);
    frame[5] = MARCA_CRC;
    Hexadecimal(frame, 6, crc, 4);
    return Fim(frame, 10);
}

size_t MontaFrameEspecialObtemLoop(Frame& frame, int modulo) {
    return SemCampos(frame, modulo, CMD_ESPECIAL_OBTEM_LOOP);
}

size_t MontaFrameEspecialSetaLoop(Frame& frame, int modulo, long valor) {
    Inicio(frame, modulo, CMD_ESPECIAL_SETA_LOOP);
    frame[5] = MARCA_ESPECIAL;
    // A one-digit value gets a leading '0': its text alone would leave a zero byte in the
    // field and cut the frame before its 0xF0.
    if (valor >= 0 && valor <= 9) {
        DoisDigitos(frame, 6, static_cast<int>(valor));
    } else {
        const TextoDecimal t = Decimal(valor);
        frame[6] = static_cast<uint8_t>(t.c[0]);
        frame[7] = static_cast<uint8_t>(t.c[1]);
    }
    return Fim(frame, 8);
}

size_t MontaFrameAckNak(Frame& frame, int modulo, uint8_t ack) {
    Inicio(frame, modulo, CMD_ACK_NAK);
    frame[cmd::kAckNak.pos] = ack;
    return Fim(frame, cmd::kAckNak.pos + 1);
}

size_t MontaFrameObtemAbastFlash(Frame& frame, int modulo, long registro) {
    Inicio(frame, modulo, CMD_OBTEM_ABAST_FLASH);
    frame[5] = MARCA_NUM;
    Hexadecimal(frame, 6, static_cast<uint32_t>(registro), 3);
    return Fim(frame, 9);
}

size_t MontaFrameApagaTabFrentista(Frame& frame, int modulo) {
    return SemCampos(frame, modulo, CMD_APAGA_TAB_FRENT);
}

size_t MontaFrameEspecialInfoHdwLoop(Frame& frame, int modulo, uint8_t valor) {
    Inicio(frame, modulo, CMD_ESPECIAL_INFO_HDW_LOOP_AUTO);
    frame[5] = MARCA_CONFIG;
    frame[6] = valor;
    return Fim(frame, 7);
}

LeitorResposta::LeitorResposta(const uint8_t* frame, size_t size)
    : frame_(frame), size_(frame == nullptr ? 0 : size) {}

bool LeitorResposta::EhResposta() const {
    return Texto(resp::kMarcaResp) == std::string_view("\xF6", 1);
}

int LeitorResposta::Codigo() const {
    return static_cast<int>(Numero(resp::kCodigo));
}

int LeitorResposta::Modulo() const {
    const std::string_view t = Texto(resp::kModulo);
    return t.empty() ? -1 : CaracParaNum(static_cast<uint8_t>(t[0]));
}

std::string_view LeitorResposta::Texto(Campo c) const {
    if (c.pos > size_ || c.largura > size_ - c.pos) return {};
    return {reinterpret_cast<const char*>(frame_) + c.pos, c.largura};
}

long LeitorResposta::Numero(Campo c) const {
    return Digitos(Texto(c), 10);
}

long LeitorResposta::Hex(Campo c) const {
    return Digitos(Texto(c), 16);
}

std::string EscreveResposta(int modulo, int codigo, std::string_view campos) {
    std::string s;
    s.reserve(campos.size() + 9);
    s += static_cast<char>(STX);
    s += static_cast<char>(NumParaCarac(modulo));
    s += static_cast<char>(MARCA_RESP);
    const int d = ((codigo % 100) + 100) % 100;
    s += static_cast<char>('0' + d / 10);
    s += static_cast<char>('0' + d % 10);
    s += campos;
    s += static_cast<char>(MARCA_FIM);
    uint8_t lrc[2];
    EscreveLrc(XorBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size()), lrc);
    s += static_cast<char>(lrc[0]);
    s += static_cast<char>(lrc[1]);
    s += static_cast<char>(ETX);
    return s;
}

namespace {

// t right-aligned in the field: '0'-filled on the left, or its last characters.
void PoeCampo(std::string& s, Campo c, const std::string& t) {
    std::string v = t.size() >= c.largura ? t.substr(t.size() - c.largura)
                                          : std::string(c.largura - t.size(), '0') + t;
    s.replace(c.pos - 5, c.largura, v);
}

void PoeByte(std::string& s, Campo c, uint8_t b) {
    s[c.pos - 5] = static_cast<char>(b);
}

}  // namespace

std::string CamposAbastecimento(const Abastecimento& a) {
    namespace r = resp::abast;
    std::string s(r::kTamanho - 5, '0');
    PoeByte(s, r::kMarcaNum, MARCA_NUM);
    PoeCampo(s, r::kNumAbast, a.num_abast);
    PoeByte(s, r::kMarcaBoBi, MARCA_BO_BI);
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
