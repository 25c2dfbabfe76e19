/*
 * Builds and parses ASCII frames made of STX, a two-digit decimal code, fixed-width fields and
 * ETX. They may be followed by two upper-case hex digits of an XOR LRC taken over every byte after
 * STX up to and including ETX. RequestBuilder appends request bytes in order, while
 * EscritorResposta writes response fields at fixed positions. Both remember overflow, and then Fim
 * returns 0. LeQuadroPedido finds and checks a frame in received bytes, and LeitorPedido and
 * LeitorResposta pull fields out of it. The remaining helpers convert digits, hex and decimal
 * text.
 */
#include "common/qev_frames.h"

#include <cstdio>

namespace qev {

// 0..9 map to '0'..'9' and larger values to letters from 'A': 10 gives 'A' (10+55=65), 15 gives
// 'F'.
char NumParaCarac(int numero) {
    return static_cast<char>(numero < 10 ? numero + 48 : numero + 55);
}

// Inverse of NumParaCarac: characters below ':' are taken as digits, the rest lose 55, so 'C'
// gives 12. Other characters give values outside 0..15 unchecked.
int CaracParaNum(char carac) {
    const int c = static_cast<signed char>(carac);
    return c < ':' ? c - 48 : c - 55;
}

// Maps type characters '0'..'9' and 'A'..'F' to names padded with spaces; anything else, lower
// case included, gives DESCONHECIDO.
const char* NomeTipoBomba(char tipo) {
    switch (tipo) {
        case '0':
            return " NAO UTILIZADO ";
        case '1':
            return " BOMBA GILBARCO ";
        case '2':
            return " BOMBA WAYNE DUPLEX ";
        case '3':
            return " Bomba WAYNE RIFRAN ";
        case '4':
            return " BOMBA ASPRO DEVELCO ";
        case '5':
            return " BOMBA SIMULADOR TARVO ";
        case '6':
            return " BOMBA MECANICA BOLACHAO ";
        case '7':
            return " BOMBA WAYNE MINNOW ";
        case '8':
            return " BOMBA WAYNE 3G ";
        case '9':
            return " BOMBA WAYNE DUPLEX-MINNOW ";
        case 'A':
            return " BOMBA MECANICA VEEDER ";
        case 'B':
            return " BOMBA RESERVADO ";
        case 'C':
            return " BOMBA WAYNE 3G-MINNOW ";
        case 'D':
            return " BOMBA ASPRO METROVAL ";
        case 'E':
            return " BOMBA MEC POLIPETRO ";
        case 'F':
            return " BOMBA STRATEMA ";
        default:
            return " DESCONHECIDO ";
    }
}

uint8_t XorBytes(const uint8_t* data, size_t size) {
    uint8_t x = 0;
    for (size_t i = 0; i < size; ++i) x ^= data[i];
    return x;
}

// Writes two bytes into out, high nibble first: 0x3C gives '3','C'.
void HexByte(uint8_t value, uint8_t* out) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out[0] = static_cast<uint8_t>(kDigits[value >> 4]);
    out[1] = static_cast<uint8_t>(kDigits[value & 0x0F]);
}

// Only upper-case hex digits are accepted; 'a' gives -1.
int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Uses the first ETX from index 1 that still has four bytes of room after it. It XORs bytes
// 1..etx, writes the LRC as two hex digits, then two zero bytes. With ETX at 3, the LRC goes at 4
// and 5, zeros at 6 and 7, and 8 is returned. It returns 0 when no ETX fits.
size_t CalculaLrc(uint8_t* buf, size_t capacity) {
    for (size_t etx = 1; etx + 5 <= capacity; ++etx) {
        if (buf[etx] != ETX) continue;
        HexByte(XorBytes(buf + 1, etx), buf + etx + 1);
        buf[etx + 3] = 0;
        buf[etx + 4] = 0;
        return etx + 5;
    }
    return 0;
}

// The command code is written as two decimal digits: 7 gives '0','7'.
RequestBuilder::RequestBuilder(uint8_t* buf, size_t capacity, ComandoQevSlave code)
    : buf_(buf), capacity_(capacity) {
    Byte(STX);
    Byte(static_cast<uint8_t>('0' + code / 10));
    Byte(static_cast<uint8_t>('0' + code % 10));
}

// Once set, overflow stays set, and every later byte is dropped.
RequestBuilder& RequestBuilder::Byte(uint8_t b) {
    if (at_ < capacity_) {
        buf_[at_++] = b;
    } else {
        overflow_ = true;
    }
    return *this;
}

// Pads with zeros to width and keeps only the first width characters. 42 at width 6 gives
// "000042", 1234567 at width 6 gives "123456", and -5 at width 3 gives "-05".
RequestBuilder& RequestBuilder::Numero(long long value, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*lld", width, value);
    for (int i = 0; i < width && text[i] != '\0'; ++i) Byte(static_cast<uint8_t>(text[i]));
    return *this;
}

// No LRC is written here; CalculaLrc can add it after the ETX. The result is the length including
// ETX, or 0 after overflow.
size_t RequestBuilder::Fim() {
    Byte(ETX);
    return overflow_ ? 0 : at_;
}

// Six two-digit fields; the year is reduced to its last two digits by % 100.
size_t MontaPolling(uint8_t* buf, size_t capacity, const plat::LocalTime& t) {
    RequestBuilder b(buf, capacity, CMD_POLLING);
    for (int v : {t.hour, t.minute, t.second, t.day, t.month, t.year % 100}) b.Numero(v, 2);
    return b.Fim();
}

namespace {
uint8_t C(int c) {
    return static_cast<uint8_t>(c);
}
}  // namespace

// After the code come p, n, a six-digit price, tipo as one digit ('0'+tipo) and a fixed '1'.
size_t MontaTrocaPreco(uint8_t* buf, size_t capacity, char p, char n, long long preco, int tipo) {
    return RequestBuilder(buf, capacity, CMD_TROCA_PRECO)
        .Byte(C(p))
        .Byte(C(n))
        .Numero(preco, 6)
        .Byte(C('0' + tipo))
        .Byte('1')
        .Fim();
}

size_t MontaObtemPreco(uint8_t* buf, size_t capacity, char p, char n) {
    return RequestBuilder(buf, capacity, CMD_OBTEM_PRECO).Byte(C(p)).Byte(C(n)).Byte('1').Fim();
}

size_t MontaSolicitaTotalizador(uint8_t* buf, size_t capacity, char p, char n) {
    return RequestBuilder(buf, capacity, CMD_SOLICITA_TOTALIZADOR).Byte(C(p)).Byte(C(n)).Fim();
}

size_t MontaAutorizaAbastecimento(uint8_t* buf, size_t capacity, char p, char n) {
    return RequestBuilder(buf, capacity, CMD_AUTORIZA_ABASTECIMENTO).Byte(C(p)).Byte(C(n)).Fim();
}

size_t MontaProgramaPrePago(uint8_t* buf, size_t capacity, char p, char n, long long volume,
                            int tipo) {
    return RequestBuilder(buf, capacity, CMD_PROGRAMA_PRE_PAGO)
        .Byte(C(p))
        .Byte(C(n))
        .Numero(volume, 6)
        .Byte(C('0' + tipo))
        .Byte('1')
        .Fim();
}

size_t MontaTravaBomba(uint8_t* buf, size_t capacity, char p, bool destrava) {
    return RequestBuilder(buf, capacity, CMD_TRAVA_BOMBA)
        .Byte(C(p))
        .Byte('1')
        .Byte(destrava ? '1' : '0')
        .Fim();
}

size_t MontaUltimoVolume(uint8_t* buf, size_t capacity, char p, char n) {
    return RequestBuilder(buf, capacity, CMD_ULTIMO_VOLUME).Byte(C(p)).Byte(C(n)).Fim();
}

// bombas and slave become one digit each; modo is written as the raw byte.
size_t MontaConfiguraSlave(uint8_t* buf, size_t capacity, int bombas, uint8_t modo, int slave) {
    return RequestBuilder(buf, capacity, CMD_CONFIGURA_QEVSLAVE)
        .Byte(C('0' + bombas))
        .Byte(modo)
        .Byte(C('0' + slave))
        .Fim();
}

size_t MontaVersao(uint8_t* buf, size_t capacity) {
    return RequestBuilder(buf, capacity, CMD_VERSAO).Byte('1').Byte('1').Fim();
}

size_t MontaConfiguraNumSlave(uint8_t* buf, size_t capacity, int slave) {
    return RequestBuilder(buf, capacity, CMD_CONFIGURA_NUM_QEVSLAVE).Byte(C('0' + slave)).Fim();
}

// The total takes eight digits, keeping the leftmost ones when wider.
size_t MontaConfigTotalizador(uint8_t* buf, size_t capacity, char p, char n, long long total) {
    return RequestBuilder(buf, capacity, CMD_CONFIGURA_TOTALIZADOR_MEC)
        .Byte(C(p))
        .Byte(C(n))
        .Numero(total, 8)
        .Fim();
}

size_t MontaObtemStatusBomba(uint8_t* buf, size_t capacity, char p) {
    return RequestBuilder(buf, capacity, CMD_OBTEM_STATUS_BO).Byte(C(p)).Fim();
}

size_t MontaEspecial1(uint8_t* buf, size_t capacity, char p, int valor) {
    return RequestBuilder(buf, capacity, CMD_ESPECIAL)
        .Byte(C(p))
        .Byte('0')
        .Byte('1')
        .Byte(C('0' + valor))
        .Fim();
}

size_t MontaEspecial2(uint8_t* buf, size_t capacity) {
    return RequestBuilder(buf, capacity, CMD_ESPECIAL).Byte('1').Byte('0').Byte('2').Fim();
}

// Parses leniently: leading spaces are skipped, one sign is allowed, and parsing stops at the
// first non-digit. So "  -0042x" gives -42, and text without digits gives 0.
long long LeNumero(std::string_view campo) {
    size_t at = 0;
    while (at < campo.size() && campo[at] == ' ') ++at;
    bool negativo = false;
    if (at < campo.size() && (campo[at] == '+' || campo[at] == '-')) negativo = campo[at++] == '-';
    long long v = 0;
    for (; at < campo.size() && campo[at] >= '0' && campo[at] <= '9'; ++at)
        v = v * 10 + (campo[at] - '0');
    return negativo ? -v : v;
}

Quadro LeQuadroPedido(const uint8_t* dados, size_t n, uint8_t* quadro, size_t capacidade,
                      size_t& tamanho) {
    // States are: seeking STX, copying the body, expecting the high LRC digit, then the low LRC
    // digit.
    enum { kStx, kCorpo, kLrc1, kLrc2 } estado = kStx;
    uint8_t lrc = 0;
    size_t tam = 0;
    // A zero byte ends the input just as reaching n does.
    for (size_t i = 0; i < n && dados[i] != 0; ++i) {
        const uint8_t c = dados[i];
        switch (estado) {
            case kStx:
                // Bytes before the first STX are skipped.
                if (c != STX) break;
                if (capacidade == 0) return Quadro::Incompleto;
                quadro[0] = STX;
                tam = 1;
                lrc = 0;
                estado = kCorpo;
                break;
            case kCorpo:
                if (tam >= capacidade) return Quadro::Incompleto;
                // The body is copied up to and including ETX, and ETX is XORed in too. A second
                // STX inside the body is copied as data.
                quadro[tam++] = c;
                lrc ^= c;
                if (c == ETX) estado = kLrc1;
                break;
            case kLrc1:
                // tamanho is the frame length through ETX, without the LRC digits. It is set
                // before the check, so it holds for Ok and both LRC errors.
                tamanho = tam;
                if (HexValue(c) != (lrc >> 4)) return Quadro::ErroLrc1;
                estado = kLrc2;
                break;
            case kLrc2:
                return HexValue(c) == (lrc & 0x0F) ? Quadro::Ok : Quadro::ErroLrc2;
        }
    }
    // Data or capacity ran out before the second LRC digit.
    return Quadro::Incompleto;
}

LeitorPedido::LeitorPedido(const uint8_t* quadro, size_t tamanho, Variante v)
    : quadro_(quadro), tamanho_(tamanho), v_(v) {}

uint8_t LeitorPedido::Endereco() const {
    // Only the Enderecada variant carries an address, at byte 1; the others give 0.
    return v_ == Variante::Enderecada ? ByteEm(1) : 0;
}

// Lenient parse through LeNumero; Digitos is the strict form.
long long LeitorPedido::Numero(Campo c) const {
    std::string texto;
    for (size_t i = 0; i < c.largura; ++i) texto += static_cast<char>(ByteEm(Pos(c) + i));
    return LeNumero(texto);
}

// Every byte must be a digit, otherwise it returns false and leaves valor untouched. Digits
// accumulate in 64 bits and are then cut to 32.
bool LeitorPedido::Digitos(Campo c, uint32_t& valor) const {
    uint64_t v = 0;
    for (size_t i = 0; i < c.largura; ++i) {
        const uint8_t d = ByteEm(Pos(c) + i);
        if (d < '0' || d > '9') return false;
        v = v * 10 + static_cast<uint64_t>(d - '0');
    }
    valor = static_cast<uint32_t>(v);
    return true;
}

int CodigoResposta(uint8_t c1, uint8_t c2) {
    // Two ASCII digits give 0..99, so "07" gives 7; anything else gives -1.
    if (c1 < '0' || c1 > '9' || c2 < '0' || c2 > '9') return -1;
    return (c1 - '0') * 10 + (c2 - '0');
}

bool Abastecimento(int codigo) {
    return codigo == RESP_ABASTECEU || codigo == RESP_ABASTECEU_OFF;
}

bool PosicaoBruta(int codigo, size_t pos) {
    // True only for the kStatus position with RESP_ABASTECEU, or for the kModoOperacao position
    // with either fueling code.
    return (codigo == RESP_ABASTECEU && pos == abast::kStatus.pos) ||
           (Abastecimento(codigo) && pos == abast_longo::kModoOperacao.pos);
}

LeitorResposta::LeitorResposta(const uint8_t* dados, size_t tamanho, size_t inicio)
    : dados_(dados), tamanho_(tamanho), inicio_(inicio) {}

uint8_t LeitorResposta::Byte(size_t pos) const {
    // pos is a frame position and dados_ starts at frame position inicio_. With inicio_ 4, pos 4
    // reads dados_[0]; positions before inicio_ or past the data give 0.
    return pos >= inicio_ && pos - inicio_ < tamanho_ ? dados_[pos - inicio_] : 0;
}

std::string LeitorResposta::Texto(Campo c) const {
    std::string texto;
    // Out-of-range positions put zero bytes into the string.
    for (size_t i = 0; i < c.largura; ++i) texto += static_cast<char>(Byte(c.pos + i));
    return texto;
}

EscritorResposta::EscritorResposta(uint8_t* buf, size_t capacity)
    : buf_(buf), capacity_(capacity) {}

// Once set, overflow stays set; Fim then returns 0.
void EscritorResposta::Poe(size_t pos, uint8_t b) {
    if (pos < capacity_) {
        buf_[pos] = b;
    } else {
        overflow_ = true;
    }
}

// Writes STX at 0, then slave, pump and nozzle at their field positions, then the code as decimal
// digits across the kCodigo width.
EscritorResposta& EscritorResposta::Inicio(uint8_t slave, uint8_t bomba, uint8_t bico, int codigo) {
    Poe(0, STX);
    Poe(resp::kSlave.pos, slave);
    Poe(resp::kBomba.pos, bomba);
    Poe(resp::kBico.pos, bico);
    return Numero(resp::kCodigo, static_cast<uint64_t>(codigo));
}

EscritorResposta& EscritorResposta::Byte(Campo c, uint8_t b) {
    Poe(c.pos, b);
    return *this;
}

// Fills from the right: 7 at width 3 gives "007", and 1234 gives "234". The leftmost digits are
// dropped, unlike RequestBuilder::Numero.
EscritorResposta& EscritorResposta::Numero(Campo c, uint64_t valor) {
    for (size_t i = c.largura; i-- > 0;) {
        Poe(c.pos + i, static_cast<uint8_t>('0' + valor % 10));
        valor /= 10;
    }
    return *this;
}

// Left-justified and padded with spaces; text longer than the field is cut.
EscritorResposta& EscritorResposta::Texto(Campo c, std::string_view texto) {
    for (size_t i = 0; i < c.largura; ++i) {
        Poe(c.pos + i,
            i < texto.size() ? static_cast<uint8_t>(texto[i]) : static_cast<uint8_t>(' '));
    }
    return *this;
}

// Fields are written by position, so bytes never written keep whatever the buffer held. ETX goes
// at etx, with no LRC, and the result is etx+1, or 0 after overflow.
size_t EscritorResposta::Fim(size_t etx) {
    Poe(etx, ETX);
    return overflow_ ? 0 : etx + 1;
}

}  // namespace qev
