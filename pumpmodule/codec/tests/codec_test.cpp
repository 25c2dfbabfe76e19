/*
 * Checks the codec against expectations built apart from it: the character conversions, the check
 * characters and frame length, every command builder byte for byte, and the decimal fields. It
 * also recomputes the tag CRC from its rule, checks the name tables, and follows the answer path
 * in which EscreveResposta writes a frame, ReceptorJex takes it byte by byte and LeitorResposta
 * reads its fields. Expected frames come from bodies passed through ComCheck, whose check
 * characters are the test support's own. Buffers are pre-filled with 0xEE or 'x', so any byte
 * written, or left uncleared, shows.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "jex_codec.h"
#include "jex_receptor.h"

namespace {

using jex::Frame;
using jex_test::ComCheck;

// The first n bytes as a string, zero bytes included, so a stray zero inside a frame fails the
// comparison instead of cutting it short.
std::string Texto(const Frame& f, size_t n) {
    return std::string(reinterpret_cast<const char*>(f), n);
}

// ---- Characters

TEST(JexCaracteres, NumParaCaracAndBack) {
    struct Caso {
        int v;
        uint8_t c;
    };
    // Values map to '0'-'9' and then to letters from 'A', so 16 gives 'G'. Only the low 8 bits
    // count: 256 + 3 gives '3'. CaracParaNum returns the matching 8-bit value.
    const Caso casos[] = {{0, '0'},  {1, '1'},  {7, '7'},       {9, '9'},       {10, 'A'},
                          {15, 'F'}, {16, 'G'}, {256 + 3, '3'}, {256 + 16, 'G'}};
    for (const Caso& k : casos) {
        EXPECT_EQ(jex::NumParaCarac(k.v), k.c) << k.v;
        EXPECT_EQ(jex::CaracParaNum(k.c), static_cast<uint8_t>(k.v)) << k.v;
    }
    // 8-bit arithmetic below '0'.
    EXPECT_EQ(jex::CaracParaNum(' '), static_cast<uint8_t>(' ' - 48));
    // A zero byte gives 0 - 48 wrapped to 208, just as ' ' (32) gives 240 above.
    EXPECT_EQ(jex::CaracParaNum(0), static_cast<uint8_t>(256 - 48));
}

// Letters are taken as their code minus 55 whatever their case, so 'a' (97) gives 42, not 10.
TEST(JexCaracteres, ValorDigitoHex) {
    EXPECT_EQ(jex::ValorDigitoHex('0'), 0);
    EXPECT_EQ(jex::ValorDigitoHex('9'), 9);
    EXPECT_EQ(jex::ValorDigitoHex('A'), 10);
    EXPECT_EQ(jex::ValorDigitoHex('F'), 15);
    EXPECT_EQ(jex::ValorDigitoHex('a'), 'a' - 55);
    EXPECT_EQ(jex::ValorDigitoHex(0), static_cast<uint8_t>(256 - 48));
}

// ---- Check characters and length

TEST(JexLrc, CoversStxThroughTheFirstF0) {
    // CalculaLrc stops at the first 0xF0 (index 5), writes the two check characters into indexes 6
    // and 7, and returns 5. The bytes after them, the second 0xF0 included, are not part of the
    // check.
    uint8_t f[12] = {0x02, '3', 0xF9, '1', '7', 0xF0, 'x', 'x', 0xF0, 0, 0, 0};
    EXPECT_EQ(jex::CalculaLrc(f, sizeof f), 5u);
    const std::string esperado =
        ComCheck(std::string("\x02"
                             "3\xF9"
                             "17\xF0",
                             6));
    // Only the body and its two check characters are compared, because no ETX is written.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f), 8), esperado.substr(0, 8));
    EXPECT_EQ(f[8], 0xF0);  // untouched
}

TEST(JexLrc, NothingWrittenWithoutRoom) {
    // Without any 0xF0 the result is 0.
    uint8_t sem_f0[6] = {0x02, '1', 0xF9, '0', '1', '9'};
    EXPECT_EQ(jex::CalculaLrc(sem_f0, sizeof sem_f0), 0u);
    // One byte after the 0xF0 is not room for two check characters, so 0 is returned and the 'z'
    // stays.
    uint8_t curto[7] = {0x02, '1', 0xF9, '0', '1', 0xF0, 'z'};
    EXPECT_EQ(jex::CalculaLrc(curto, sizeof curto), 0u);
    EXPECT_EQ(curto[6], 'z');
    // Exactly two bytes after the 0xF0 are enough; index 7 then holds the second check character.
    uint8_t justo[8] = {0x02, '1', 0xF9, '0', '1', 0xF0, 0, 0};
    EXPECT_EQ(jex::CalculaLrc(justo, sizeof justo), 5u);
    EXPECT_NE(justo[7], 0);
}

TEST(JexLrc, TamanhoFrameStopsAtTheFirstZeroOrTheEnd) {
    // The length stops at the first zero (2 here), at the given size when there is no zero (3),
    // and is 0 for size 0.
    const uint8_t f[5] = {'a', 'b', 0, 'c', 0};
    EXPECT_EQ(jex::TamanhoFrame(f, sizeof f), 2u);
    const uint8_t cheio[3] = {'a', 'b', 'c'};
    EXPECT_EQ(jex::TamanhoFrame(cheio, sizeof cheio), 3u);
    EXPECT_EQ(jex::TamanhoFrame(f, 0), 0u);
}

// ---- Builders

TEST(JexBuilders, PollCarriesTimeFlagAndCrc) {
    Frame f;
    std::memset(f, 0xEE, sizeof f);  // the builder clears what it does not write
    // The body below carries the time as two-digit hour, minute, second, day and month, followed
    // by the year's last two digits.
    plat::LocalTime t{2026, 12, 14, 7, 30, 5};
    // Module 1 becomes '1' and the command is "01". Flag 0 follows 0xF3 as '0', and CRC 0xFFFF
    // follows 0xF2 as four hex digits. The 25-byte body plus two check characters and ETX gives
    // 28, and a zero must follow it over the 0xEE fill.
    const size_t n = jex::MontaFramePolling(f, 1, t, 0xFFFF, 0);
    const std::string corpo(
        "\x02"
        "1\xF9"
        "01"
        "073005141226"
        "\xF3"
        "0"
        "\xF2"
        "FFFF"
        "\xF0",
        25);
    EXPECT_EQ(n, 28u);
    EXPECT_EQ(Texto(f, n), ComCheck(corpo));
    EXPECT_EQ(f[28], 0);

    std::memset(f, 0, sizeof f);
    t.hour = 23;
    t.year = 2009;
    // Module 16 becomes 'G'. Only the low 16 bits of 0x12A3CB are written, as "A3CB", and flag 9
    // becomes '9'.
    EXPECT_EQ(jex::MontaFramePolling(f, 16, t, 0x12A3CB, 9), 28u);
    EXPECT_EQ(Texto(f, 28), ComCheck(std::string("\x02"
                                                 "G\xF9"
                                                 "01"
                                                 "233005141209"
                                                 "\xF3"
                                                 "9"
                                                 "\xF2"
                                                 "A3CB"
                                                 "\xF0",
                                                 25)));
}

TEST(JexBuilders, AckNak) {
    Frame f = {};
    // Module 10 becomes 'A', and the ACK byte is written as it is after command "23": 7 body bytes
    // plus 3 give 10.
    EXPECT_EQ(jex::MontaFrameAckNak(f, 10, jex::ACK), 10u);
    EXPECT_EQ(Texto(f, 10), ComCheck(std::string("\x02"
                                                 "A\xF9"
                                                 "23\x06\xF0",
                                                 7)));
    // A zero byte ends the frame where it stands.
    EXPECT_EQ(jex::MontaFrameAckNak(f, 1, 0), 5u);
    // The zero in place of the ACK byte leaves STX, module, 0xF9 and "23": 5 bytes, with no 0xF0,
    // check characters or ETX.
    EXPECT_EQ(Texto(f, 5), std::string("\x02"
                                       "1\xF9"
                                       "23",
                                       5));
}

// Every command of the table: the frame as built against its body (STX through 0xF0) with
// the check characters worked out here; `cortado` cases end early at a zero byte and carry
// no 0xF0, check or ETX.
struct CasoBuilder {
    const char* nome;
    size_t (*monta)(Frame&);
    std::string corpo;
    bool cortado = false;
};

// The same tag in UTF-16, as the builders take it, and in 8-bit bytes for building the expected
// bodies.
const std::u16string kTag = u"0123456789ABCDEF";
const std::string kTag8 = "0123456789ABCDEF";

// Exactly n bytes of s, so each expected piece has a fixed byte count.
std::string B(const char* s, size_t n) {
    return std::string(s, n);
}

// This variant has the base name tables and false as its third member. With it, command 16 writes
// the pump count and the mode as raw bytes, as the ConfiguraJexRawVariant cases show, unlike
// kVormic, whose configura_em_caracteres is true.
const jex::Variante kCru{jex::NomeTipoBomba, jex::NomeEventoJex, false};

class JexBuilderTest : public ::testing::TestWithParam<CasoBuilder> {};

TEST_P(JexBuilderTest, BuildsTheFrameByteForByte) {
    const CasoBuilder& c = GetParam();
    Frame f;
    std::memset(f, 0xEE, sizeof f);
    // The 0xEE fill exposes any byte the builder leaves uncleared: each frame must be followed by
    // a zero at f[n], and its length must match the expected text.
    const size_t n = c.monta(f);
    const std::string esperado = c.cortado ? c.corpo : ComCheck(c.corpo);
    EXPECT_EQ(Texto(f, n), esperado);
    EXPECT_EQ(n, esperado.size());
    EXPECT_EQ(f[n], 0) << "the text ends at the first zero";
}

// The edge cases pin down each builder's limits. A tag is cut to its first 16 units, and a shorter
// one ends the text after its 15th character. A zero flag, a TestaTag number too long for four
// digits, or a zero pump in the raw variant leaves a zero that ends the frame. TrocaPreco writes
// 1234567 one byte early, over its 0xFC marker, and -5 as "0000-5". SetaLoop keeps two characters
// ("123" gives "12"), ArmazenaCrcTab keeps 16 bits (0x12345 gives "2345") and ObtemAbastFlash
// keeps 12 bits (4096 gives "000").
INSTANTIATE_TEST_SUITE_P(
    Comandos, JexBuilderTest,
    ::testing::Values(
        CasoBuilder{"SalvaTag",
                    [](Frame& f) { return jex::MontaFrameSalvaTag(f, 1, kTag, 0x01, 12); },
                    "\x02"
                    "1\xF9"
                    "02" +
                        kTag8 +
                        B("\xF5\x01\xF1"
                          "0012\xF0",
                          8)},
        CasoBuilder{"SalvaTagRawF0Flag",
                    [](Frame& f) { return jex::MontaFrameSalvaTag(f, 2, kTag, 0xF0, 1); },
                    "\x02"
                    "2\xF9"
                    "02" +
                        kTag8 +
                        B("\xF5\xF0\xF1"
                          "0001\xF0",
                          8)},
        CasoBuilder{"SalvaTagFlagZero",
                    [](Frame& f) { return jex::MontaFrameSalvaTag(f, 1, kTag, 0, 12); },
                    "\x02"
                    "1\xF9"
                    "02" +
                        kTag8 + "\xF5",
                    true},
        CasoBuilder{
            "SalvaTagShortTag",
            [](Frame& f) { return jex::MontaFrameSalvaTag(f, 1, kTag.substr(0, 15), 1, 12); },
            "\x02"
            "1\xF9"
            "02" +
                kTag8.substr(0, 15),
            true},
        CasoBuilder{"SalvaTagLongTagUsesSixteen",
                    [](Frame& f) { return jex::MontaFrameSalvaTag(f, 1, kTag + u"99", 1, 9999); },
                    "\x02"
                    "1\xF9"
                    "02" +
                        kTag8 +
                        B("\xF5\x01\xF1"
                          "9999\xF0",
                          8)},
        CasoBuilder{"TestaTagLowBytes",
                    [](Frame& f) {
                        // Only the low byte of each UTF-16 unit is written: U+0130 gives 0x30
                        // ('0') and U+0141 gives 0x41 ('A'), so the body reads "0A" followed by
                        // the rest of the tag.
                        return jex::MontaFrameTestaTag(f, 16, u"\u0130\u0141" + kTag.substr(2), 7);
                    },
                    "\x02"
                    "G\xF9"
                    "03"
                    "0A" +
                        kTag8.substr(2) +
                        B("\xF1"
                          "0007\xF0",
                          6)},
        CasoBuilder{"TestaTagNumberTooLong",
                    [](Frame& f) { return jex::MontaFrameTestaTag(f, 3, kTag, 12345); },
                    "\x02"
                    "3\xF9"
                    "03" +
                        kTag8 + "\xF1",
                    true},
        CasoBuilder{"ProcuraTag", [](Frame& f) { return jex::MontaFrameProcuraTag(f, 3, kTag); },
                    "\x02"
                    "3\xF9"
                    "04" +
                        kTag8 + "\xF0"},
        CasoBuilder{"ObtemUltimoVolume",
                    [](Frame& f) { return jex::MontaFrameObtemUltimoVolume(f, 4, 1, 2); },
                    "\x02"
                    "4\xF9"
                    "05\xF7"
                    "12\xF0"},
        CasoBuilder{"ObtemTotalizador",
                    [](Frame& f) { return jex::MontaFrameObtemTotalizador(f, 9, 4, 4); },
                    "\x02"
                    "9\xF9"
                    "06\xF7"
                    "44\xF0"},
        CasoBuilder{"ObtemPrecoPorLitro",
                    [](Frame& f) { return jex::MontaFrameObtemPrecoPorLitro(f, 10, 3, 1); },
                    "\x02"
                    "A\xF9"
                    "07\xF7"
                    "31\xF0"},
        CasoBuilder{"TrocaPreco",
                    [](Frame& f) { return jex::MontaFrameTrocaPreco(f, 5, 2, 3, 4990, 1); },
                    "\x02"
                    "5\xF9"
                    "08\xF7"
                    "23\xFC"
                    "004990"
                    "1\xF0"},
        CasoBuilder{"TrocaPrecoTooLongCoversTheMarker",
                    [](Frame& f) { return jex::MontaFrameTrocaPreco(f, 5, 2, 3, 1234567, 3); },
                    "\x02"
                    "5\xF9"
                    "08\xF7"
                    "23"
                    "1234567"
                    "3\xF0"},
        CasoBuilder{"TrocaPrecoNegative",
                    [](Frame& f) { return jex::MontaFrameTrocaPreco(f, 5, 2, 3, -5, 0); },
                    "\x02"
                    "5\xF9"
                    "08\xF7"
                    "23\xFC"
                    "0000-5"
                    "0\xF0"},
        CasoBuilder{"PrePago",
                    [](Frame& f) { return jex::MontaFramePrePago(f, 6, 4, 4, 150000, 2); },
                    "\x02"
                    "6\xF9"
                    "09\xF7"
                    "44\xFA"
                    "150000"
                    "2\xF0"},
        CasoBuilder{"PrePagoZero",
                    [](Frame& f) { return jex::MontaFramePrePago(f, 6, 1, 1, 0, 0); },
                    "\x02"
                    "6\xF9"
                    "09\xF7"
                    "11\xFA"
                    "000000"
                    "0\xF0"},
        CasoBuilder{"Autoriza", [](Frame& f) { return jex::MontaFrameAutoriza(f, 11, 2, 1); },
                    "\x02"
                    "B\xF9"
                    "10\xF7"
                    "21\xF0"},
        CasoBuilder{"TravaBomba", [](Frame& f) { return jex::MontaFrameTravaBomba(f, 12, 1, 3); },
                    "\x02"
                    "C\xF9"
                    "11\xF7"
                    "13\xF0"},
        CasoBuilder{"DestravaBomba",
                    [](Frame& f) { return jex::MontaFrameDestravaBomba(f, 13, 4, 2); },
                    "\x02"
                    "D\xF9"
                    "12\xF7"
                    "42\xF0"},
        CasoBuilder{"ObtemStatusBomba",
                    [](Frame& f) { return jex::MontaFrameObtemStatusBomba(f, 1, 3); },
                    "\x02"
                    "1\xF9"
                    "13\xF7"
                    "31\xF0"},
        CasoBuilder{"ObtemStatusBombaPumpZero",
                    [](Frame& f) { return jex::MontaFrameObtemStatusBomba(f, 1, 0); },
                    "\x02"
                    "1\xF9"
                    "13\xF7"
                    "01\xF0"},
        CasoBuilder{"ConfiguraJex",
                    [](Frame& f) { return jex::MontaFrameConfiguraJex(f, 1, 4, 10, 'C'); },
                    "\x02"
                    "1\xF9"
                    "16\xFD"
                    "4AC\xF0"},
        CasoBuilder{"ConfiguraJexModeC",
                    [](Frame& f) { return jex::MontaFrameConfiguraJex(f, 14, 1, 12, '5'); },
                    "\x02"
                    "E\xF9"
                    "16\xFD"
                    "1C5\xF0"},
        CasoBuilder{"ConfiguraJexRawVariant",
                    [](Frame& f) { return jex::MontaFrameConfiguraJex(f, 1, 4, 10, '5', kCru); },
                    B("\x02"
                      "1\xF9"
                      "16\xFD\x04\x0A"
                      "5\xF0",
                      10)},
        CasoBuilder{"ConfiguraJexRawVariantPumpZero",
                    [](Frame& f) { return jex::MontaFrameConfiguraJex(f, 1, 0, 10, '5', kCru); },
                    "\x02"
                    "1\xF9"
                    "16\xFD",
                    true},
        CasoBuilder{"ObtemConfiguracaoJex",
                    [](Frame& f) { return jex::MontaFrameObtemConfiguracaoJex(f, 15); },
                    "\x02"
                    "F\xF9"
                    "17\xF0"},
        CasoBuilder{"ObtemNumAbastOff",
                    [](Frame& f) { return jex::MontaFrameObtemNumAbastOff(f, 16); },
                    "\x02"
                    "G\xF9"
                    "18\xF0"},
        CasoBuilder{"LimpaAbastFlash",
                    [](Frame& f) { return jex::MontaFrameLimpaAbastFlash(f, 2); },
                    "\x02"
                    "2\xF9"
                    "19\xF0"},
        CasoBuilder{"ArmazenaCrcTab",
                    [](Frame& f) { return jex::MontaFrameArmazenaCrcTab(f, 1, 0x1A); },
                    "\x02"
                    "1\xF9"
                    "20\xF2"
                    "001A\xF0"},
        CasoBuilder{"ArmazenaCrcTabLowSixteenBits",
                    [](Frame& f) { return jex::MontaFrameArmazenaCrcTab(f, 1, 0x12345); },
                    "\x02"
                    "1\xF9"
                    "20\xF2"
                    "2345\xF0"},
        CasoBuilder{"EspecialObtemLoop",
                    [](Frame& f) { return jex::MontaFrameEspecialObtemLoop(f, 3); },
                    "\x02"
                    "3\xF9"
                    "21\xF0"},
        CasoBuilder{"EspecialSetaLoop",
                    [](Frame& f) { return jex::MontaFrameEspecialSetaLoop(f, 1, 45); },
                    "\x02"
                    "1\xF9"
                    "22\xFF"
                    "45\xF0"},
        CasoBuilder{"EspecialSetaLoopNegative",
                    [](Frame& f) { return jex::MontaFrameEspecialSetaLoop(f, 1, -5); },
                    "\x02"
                    "1\xF9"
                    "22\xFF"
                    "-5\xF0"},
        CasoBuilder{"EspecialSetaLoopOneDigit",
                    [](Frame& f) { return jex::MontaFrameEspecialSetaLoop(f, 1, 7); },
                    "\x02"
                    "1\xF9"
                    "22\xFF"
                    "07\xF0"},
        CasoBuilder{"EspecialSetaLoopZero",
                    [](Frame& f) { return jex::MontaFrameEspecialSetaLoop(f, 1, 0); },
                    "\x02"
                    "1\xF9"
                    "22\xFF"
                    "00\xF0"},
        CasoBuilder{"EspecialSetaLoopLongTextKeepsTwo",
                    [](Frame& f) { return jex::MontaFrameEspecialSetaLoop(f, 1, 123); },
                    "\x02"
                    "1\xF9"
                    "22\xFF"
                    "12\xF0"},
        CasoBuilder{"AckNak", [](Frame& f) { return jex::MontaFrameAckNak(f, 5, jex::NAK); },
                    "\x02"
                    "5\xF9"
                    "23\x15\xF0"},
        CasoBuilder{"ObtemAbastFlash",
                    [](Frame& f) { return jex::MontaFrameObtemAbastFlash(f, 1, 0x1A3); },
                    "\x02"
                    "1\xF9"
                    "24\xFE"
                    "1A3\xF0"},
        CasoBuilder{"ObtemAbastFlashTwelveBits",
                    [](Frame& f) { return jex::MontaFrameObtemAbastFlash(f, 1, 4096); },
                    "\x02"
                    "1\xF9"
                    "24\xFE"
                    "000\xF0"},
        CasoBuilder{"ApagaTabFrentista",
                    [](Frame& f) { return jex::MontaFrameApagaTabFrentista(f, 8); },
                    "\x02"
                    "8\xF9"
                    "25\xF0"},
        CasoBuilder{"EspecialInfoHdwLoop",
                    [](Frame& f) { return jex::MontaFrameEspecialInfoHdwLoop(f, 1, 0x33); },
                    "\x02"
                    "1\xF9"
                    "26\xFD"
                    "3\xF0"},
        CasoBuilder{"EspecialInfoHdwLoopZero",
                    [](Frame& f) { return jex::MontaFrameEspecialInfoHdwLoop(f, 1, 0); },
                    "\x02"
                    "1\xF9"
                    "26\xFD",
                    true}),
    [](const ::testing::TestParamInfo<CasoBuilder>& i) { return std::string(i.param.nome); });

TEST(JexBuilders, LongestFrameFitsWithItsTerminator) {
    Frame f;
    // The longest body is 29 bytes: STX, module, 0xF9, two code digits, 16 tag characters, 0xF5,
    // flag, 0xF1, four digits and 0xF0. With two check characters and ETX that makes 32, and
    // kTamFrame must exceed it so the terminating zero fits.
    EXPECT_EQ(jex::MontaFrameSalvaTag(f, 16, kTag, 0x7F, 9999), 32u);
    EXPECT_LT(32u, jex::kTamFrame);
}

// ---- Decimal fields

TEST(JexDecimal, FormataDecimal4) {
    struct Caso {
        long v;
        const char* campo;
    };
    // The field is four characters, right-aligned and zero-padded, with a minus sign after the
    // padding ("00-7"). A value needing five characters, such as 12345 or -1000, leaves the field
    // untouched.
    const Caso casos[] = {{7, "0007"},     {1234, "1234"}, {9999, "9999"}, {0, "0000"},
                          {12345, "xxxx"}, {-7, "00-7"},   {-999, "-999"}, {-1000, "xxxx"}};
    for (const Caso& c : casos) {
        uint8_t b[8];
        std::memset(b, 'x', sizeof b);
        jex::FormataDecimal4(b, sizeof b, 2, c.v);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 8), std::string("xx") + c.campo + "xx")
            << c.v;
    }
    // A field that does not fit the buffer is not written at all.
    uint8_t b[6];
    std::memset(b, 'x', sizeof b);
    // Position 3 needs bytes 3 to 6 of a 6-byte buffer, one past its end; position 99 lies far
    // outside it.
    jex::FormataDecimal4(b, sizeof b, 3, 7);
    jex::FormataDecimal4(b, sizeof b, 99, 7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 6), "xxxxxx");
}

TEST(JexDecimal, FormataDecimal) {
    struct Caso {
        long v;
        size_t pos, n;
        const char* buffer;  // 10 bytes, 'x' before
    };
    // Clipping keeps the digits nearest the inside of the buffer. At the start, 123456789 would
    // begin at position -3 and keeps its last six, "456789". At the end, 123456 over positions 6
    // to 11 keeps its first four, "1234", and 0 at position 8 keeps "00".
    const Caso casos[] = {
        {0, 2, 6, "xx000000xx"},
        {1234, 2, 6, "xx001234xx"},
        {999999, 2, 6, "xx999999xx"},
        {-5, 2, 6, "xx0000-5xx"},
        // A longer text runs into the bytes before the field...
        {1234567, 2, 6, "x1234567xx"},
        // ...but never before the buffer's start.
        {123456789, 0, 6, "456789xxxx"},
        // Nor past its end (capacity 10 here).
        {123456, 6, 6, "xxxxxx1234"},
        {0, 8, 6, "xxxxxxxx00"},
    };
    for (const Caso& c : casos) {
        uint8_t b[12];
        // The two bytes past the capacity of 10 must stay 'x', showing nothing is written beyond
        // it.
        std::memset(b, 'x', sizeof b);
        jex::FormataDecimal(c.v, b, 10, c.pos, c.n);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 10), c.buffer) << c.v;
        EXPECT_EQ(b[10], 'x');
        EXPECT_EQ(b[11], 'x');
    }
    uint8_t b[4] = {'x', 'x', 'x', 'x'};
    // A field starting at or past the capacity writes nothing.
    jex::FormataDecimal(5, b, 4, 4, 2);
    jex::FormataDecimal(5, b, 4, 100, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), "xxxx");
}

// ---- Tag CRC

// The CRC worked out here from the rule: 16 hexadecimal characters make 8 bytes (character
// value: up to '9' minus 48, else minus 55, in 8 bits); CRC-16 from 0xFFFF, bit 0 first,
// 0xD005.
uint32_t CrcDaTag(const std::string& tag) {
    // Digits give their code minus 48 and every other character its code minus 55, in 8 bits: 'A'
    // gives 10, 'a' gives 42 and a zero byte gives 208.
    auto valor = [](char ch) {
        const uint8_t c = static_cast<uint8_t>(ch);
        return static_cast<uint8_t>(c <= '9' ? c - 48 : c - 55);
    };
    uint32_t crc = 0xFFFF;
    for (size_t i = 0; i < 8; ++i) {
        // Two characters make one byte, high then low: "1A" gives 1 * 16 + 10 = 26. For a short
        // tag, the zero standing in for the 16th character makes, after 'E', 14 * 16 + 208 = 432,
        // kept as 176.
        const uint8_t byte = static_cast<uint8_t>(valor(tag[2 * i]) * 16 + valor(tag[2 * i + 1]));
        crc ^= byte;
        // For each bit, shift right, and if the bit shifted out was 1, XOR in 0xD005.
        for (int bit = 0; bit < 8; ++bit) {
            const bool um = (crc & 1) != 0;
            crc >>= 1;
            if (um) crc ^= 0xD005;
        }
    }
    return crc;
}

TEST(JexCrcTag, MatchesTheRule) {
    struct Caso {
        std::u16string tag;
        std::string tag8;
        uint32_t conhecido;  // worked out once by hand-written code elsewhere
    };
    const Caso casos[] = {
        {u"0000000000000000", "0000000000000000", 0x7421},
        {u"0123456789ABCDEF", "0123456789ABCDEF", 0x5959},
        {u"0123456789abcdef", "0123456789abcdef", 0xC83D},
    };
    for (const Caso& c : casos) {
        const uint32_t crc = CrcDaTag(c.tag8);
        EXPECT_EQ(crc, c.conhecido) << c.tag8;
        EXPECT_TRUE(jex::blConfereCrcTag(c.tag, crc)) << c.tag8;
        // Changing bit 0 or setting bit 16 both fail, so the whole value is compared, not only its
        // low 16 bits.
        EXPECT_FALSE(jex::blConfereCrcTag(c.tag, crc ^ 1)) << c.tag8;
        EXPECT_FALSE(jex::blConfereCrcTag(c.tag, crc | 0x10000)) << c.tag8;
    }
    // Lower-case letters make other bytes, so another CRC.
    EXPECT_FALSE(jex::blConfereCrcTag(u"0123456789abcdef", 0x5959));
    // Only the first 16 characters count.
    EXPECT_TRUE(jex::blConfereCrcTag(u"0123456789ABCDEF77", 0x5959));
    // A short tag counts its missing characters as zero bytes.
    EXPECT_TRUE(
        jex::blConfereCrcTag(u"0123456789ABCDE", CrcDaTag(std::string("0123456789ABCDE\0", 16))));
}

// ---- Name tables

TEST(JexNomes, TipoBomba) {
    // '1'-'9' and 'A'-'C' are named; '0', 'D', lower-case 'c', and control or high bytes all give
    // the undefined name.
    const std::pair<uint8_t, const char*> casos[] = {
        {'1', "BOMBA WAYNE 3G"},
        {'2', "BOMBA WAYNE DUPLEX"},
        {'3', "BOMBA WAYNEMINNOW"},
        {'4', "BOMBA WAYNE RIFRAN"},
        {'5', "BOMBA GILBARCO"},
        {'6', "BOMBA STRATEMA LOOP"},
        {'7', "BOMBA STRATEMA RS485"},
        {'8', "BOMBA STRATEMA RS485 4800"},
        {'9', "BOMBA ASPRO DEVELCO"},
        {'A', "BOMBA ASPRO METROVAL"},
        {'B', "BOMBA TOKHEIM"},
        {'C', "BOMBA TARVO"},
        {'0', "TIPO BOMBA INDEFINIDO !!!"},
        {'D', "TIPO BOMBA INDEFINIDO !!!"},
        {'c', "TIPO BOMBA INDEFINIDO !!!"},
        {0, "TIPO BOMBA INDEFINIDO !!!"},
        {12, "TIPO BOMBA INDEFINIDO !!!"},
        {0xFF, "TIPO BOMBA INDEFINIDO !!!"},
    };
    for (const auto& [tipo, nome] : casos) {
        EXPECT_STREQ(jex::NomeTipoBomba(tipo), nome) << int{tipo};
        // kVormic's table must give the same names.
        EXPECT_STREQ(jex::kVormic.NomeTipoBomba(tipo), nome) << int{tipo};
    }
}

TEST(JexNomes, EventoJex) {
    const char* const nomes[] = {
        "***NAO_ENCONTRADO",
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
    for (int codigo = 0; codigo < 256; ++codigo) {
        // Codes 1 to 37 index the list in order; 0 and 38 to 255 give "***NAO_ENCONTRADO".
        const char* esperado = codigo < 38 ? nomes[codigo] : "***NAO_ENCONTRADO";
        EXPECT_STREQ(jex::NomeEventoJex(static_cast<uint8_t>(codigo)), esperado) << codigo;
        EXPECT_STREQ(jex::kVormic.NomeEventoJex(static_cast<uint8_t>(codigo)), esperado);
    }
    EXPECT_TRUE(jex::kVormic.configura_em_caracteres);
}

// ---- Answers: the module peer's writer against the driver's reader

// The module peer writes each answer, the driver's receiver takes it off the line and the
// reader finds every field by name.
TEST(JexRespostas, WrittenAnswersReceivedAndReadByField) {
    using namespace jex::resp;
    struct Leitura {
        jex::Campo campo;
        std::string texto;
        long numero;  // Numero, or Hex for the hexadecimal fields; -2: not checked
        bool hex = false;
    };
    // modulo and codigo make the header, and campos are the bytes written between the code and the
    // 0xF0.
    struct Caso {
        int modulo;
        int codigo;
        std::string campos;
        std::vector<Leitura> leituras;
    };
    // Case 8 reads the configuration whole, as hex 0x4AC, and also by character: pump 4, mode 'A'
    // as 10 and type 'C' as 12.
    const Caso casos[] = {
        {1, 1, "", {}},
        {2,
         1,
         "\xF4"
         "0123",
         {{kMarcaVersao, "\xF4", -2}, {kVersao, "0123", 123}}},
        {3,
         2,
         "\xF7"
         "12\xF8"
         "08",
         {{kMarcaBoBi, "\xF7", -2},
          {kBomba, "1", 1},
          {kBico, "2", 2},
          {kMarcaDado, "\xF8", -2},
          {kStatus, "08", 8}}},
        {4,
         3,
         "\xF7"
         "34\xFA"
         "0012345",
         {{kMarcaDado, "\xFA", -2}, {kVolume, "0012345", 12345}}},
        {5,
         4,
         "\xF7"
         "21\xFB"
         "123456789",
         {{kMarcaDado, "\xFB", -2}, {kTotal, "123456789", 123456789}}},
        {6,
         5,
         "\xF7"
         "11\xFC"
         "0004990",
         {{kMarcaDado, "\xFC", -2}, {kPreco, "0004990", 4990}}},
        {7, 6, "", {}},
        {8,
         7,
         "\xFD"
         "4AC",
         {{kMarcaConfig, "\xFD", -2},
          {kConfig, "4AC", 0x4AC, true},
          {kNumBo, "4", 4},
          {kModoOp, "A", 10, true},
          {kTipoBo, "C", 12, true}}},
        {9,
         8,
         "\xFE"
         "0042",
         {{kMarcaNum, "\xFE", -2}, {kNumAbastOff, "0042", 42}}},
        {10,
         10,
         "\xF7"
         "11\xF8"
         "37",
         {{kEvento, "37", 37}}},
        {11,
         11,
         "\xF2"
         "A3CB",
         {{kMarcaCrc, "\xF2", -2}, {kCrcTab, "A3CB", 0xA3CB, true}}},
        {12, 12, "\x06", {{kAckNak, "\x06", -2}}},
        {13, 12, "\x15", {{kAckNak, "\x15", -2}}},
        {14,
         14,
         "\xF7"
         "43\xFA"
         "9999999",
         {{kValor, "9999999", 9999999}}},
        {16,
         15,
         "\xFF"
         "45",
         {{kMarcaEspecial, "\xFF", -2}, {kEspecial, "45", 45}}},
    };
    for (const Caso& c : casos) {
        const std::string r = jex::EscreveResposta(c.modulo, c.codigo, c.campos);
        // Dropping the last three bytes (two check characters and ETX) leaves the body, which
        // ComCheck must turn back into the same answer.
        EXPECT_EQ(r, ComCheck(r.substr(0, r.size() - 3))) << c.codigo;
        jex::ReceptorJex rx;
        jex::ReceptorJex::Evento e = jex::ReceptorJex::Evento::Continua;
        // Only the last event is checked; Completo there means the answer went through the machine
        // from STX to ETX.
        for (unsigned char b : r) e = rx.Alimenta(b);
        ASSERT_EQ(e, jex::ReceptorJex::Evento::Completo) << c.codigo;
        // The reader gets BUF_RX and Tamanho, the bytes from STX through 0xF0.
        jex::LeitorResposta l(rx.BUF_RX(), rx.Tamanho());
        EXPECT_TRUE(l.EhResposta());
        EXPECT_EQ(l.Codigo(), c.codigo);
        EXPECT_EQ(l.Modulo(), c.modulo);
        for (const Leitura& x : c.leituras) {
            EXPECT_EQ(l.Texto(x.campo), x.texto) << c.codigo << " at " << x.campo.pos;
            if (x.numero != -2) {
                EXPECT_EQ(x.hex ? l.Hex(x.campo) : l.Numero(x.campo), x.numero)
                    << c.codigo << " at " << x.campo.pos;
            }
        }
    }
}

TEST(JexRespostas, NotAnAnswerOrNotANumber) {
    const std::string cmd(
        "\x02"
        "1\xF9"
        "1x\xFE"
        "00a1"
        "A3cB\xF0",
        15);
    jex::LeitorResposta l(reinterpret_cast<const uint8_t*>(cmd.data()), cmd.size());
    // This command frame is not taken as an answer, and its code "1x" reads as -1.
    EXPECT_FALSE(l.EhResposta());
    EXPECT_EQ(l.Codigo(), -1);
    // Campo is position then length. {6, 4} is "00a1", where 'a' is neither a decimal nor an
    // upper-case hex digit; {10, 4} is "A3cB"; {6, 2} is "00", which reads 0.
    EXPECT_EQ(l.Numero({6, 4}), -1);
    EXPECT_EQ(l.Hex({6, 4}), -1);  // lower case is not a digit here
    EXPECT_EQ(l.Hex({10, 4}), -1);
    EXPECT_EQ(l.Hex({6, 2}), 0);
    // A number too long for a long is refused, not wrapped.
    const std::string longo =
        "\x02"
        "1\xF6"
        "15" +
        std::string(30, '9') + "FFFFFFFFFFFFFFFFFFFF\xF0";
    // Thirty nines from position 5, and twenty 'F's (80 bits) from position 35, both overflow a
    // long; nine nines fit.
    jex::LeitorResposta ll(reinterpret_cast<const uint8_t*>(longo.data()), longo.size());
    EXPECT_EQ(ll.Numero({5, 30}), -1);
    EXPECT_EQ(ll.Hex({35, 20}), -1);
    EXPECT_EQ(ll.Numero({5, 9}), 999999999);
    // Codes outside the defined answers are written and read back as they are.
    const std::string r = jex::EscreveResposta(1, 99, "");
    // The last three bytes are left out, so the reader sees STX through 0xF0 as the receiver would
    // hold it.
    jex::LeitorResposta l99(reinterpret_cast<const uint8_t*>(r.data()), r.size() - 3);
    EXPECT_EQ(l99.Codigo(), 99);
}

TEST(JexRespostas, ReadsOutsideTheFrameGiveNothing) {
    const std::string r = jex::EscreveResposta(1, 2,
                                               "\xF7"
                                               "1");
    const std::string corpo = r.substr(0, r.size() - 3);
    jex::LeitorResposta l(reinterpret_cast<const uint8_t*>(corpo.data()), corpo.size());
    // The answer is STX, module, one byte at position 2, code "02", 0xF7, '1' and 0xF0, so kBomba
    // is position 6.
    EXPECT_EQ(l.Texto(jex::resp::kBomba), "1");
    // Position 7 is the 0xF0; 8 on lie past the frame.
    EXPECT_EQ(l.Texto(jex::resp::kBico), "\xF0");
    EXPECT_EQ(l.Texto(jex::resp::kStatus), "");
    EXPECT_EQ(l.Numero(jex::resp::kStatus), -1);
    EXPECT_EQ(l.Numero(jex::resp::kBico), -1);
    // A position or length of SIZE_MAX gives nothing rather than wrapping. A field that starts
    // inside the frame but runs past its end is refused whole, not clipped.
    EXPECT_EQ(l.Texto(jex::Campo{SIZE_MAX, 2}), "");
    EXPECT_EQ(l.Texto(jex::Campo{2, SIZE_MAX}), "");

    // A null frame with a nonzero size reads as empty: it is not an answer, and code and module
    // read as -1.
    jex::LeitorResposta vazio(nullptr, 40);
    EXPECT_FALSE(vazio.EhResposta());
    EXPECT_EQ(vazio.Codigo(), -1);
    EXPECT_EQ(vazio.Modulo(), -1);
}

}  // namespace
