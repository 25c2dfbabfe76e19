#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "check.h"
#include "jex_codec.h"

namespace {

using jex::Frame;
using jex_test::ComCheck;

std::string Texto(const Frame& f, size_t n) {
    return std::string(reinterpret_cast<const char*>(f), n);
}

// ---- Characters

TEST(JexCaracteres, NumParaCaracAndBack) {
    struct Caso {
        int v;
        uint8_t c;
    };
    const Caso casos[] = {{0, '0'},  {1, '1'},  {7, '7'},       {9, '9'},       {10, 'A'},
                          {15, 'F'}, {16, 'G'}, {256 + 3, '3'}, {256 + 16, 'G'}};
    for (const Caso& k : casos) {
        EXPECT_EQ(jex::NumParaCarac(k.v), k.c) << k.v;
        EXPECT_EQ(jex::CaracParaNum(k.c), static_cast<uint8_t>(k.v)) << k.v;
    }
    // 8-bit arithmetic below '0'.
    EXPECT_EQ(jex::CaracParaNum(' '), static_cast<uint8_t>(' ' - 48));
    EXPECT_EQ(jex::CaracParaNum(0), static_cast<uint8_t>(256 - 48));
}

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
    uint8_t f[12] = {0x02, '3', 0xF9, '1', '7', 0xF0, 'x', 'x', 0xF0, 0, 0, 0};
    EXPECT_EQ(jex::CalculaLrc(f, sizeof f), 5u);
    const std::string esperado =
        ComCheck(std::string("\x02"
                             "3\xF9"
                             "17\xF0",
                             6));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f), 8), esperado.substr(0, 8));
    EXPECT_EQ(f[8], 0xF0);  // untouched
}

TEST(JexLrc, NothingWrittenWithoutRoom) {
    uint8_t sem_f0[6] = {0x02, '1', 0xF9, '0', '1', '9'};
    EXPECT_EQ(jex::CalculaLrc(sem_f0, sizeof sem_f0), 0u);
    uint8_t curto[7] = {0x02, '1', 0xF9, '0', '1', 0xF0, 'z'};
    EXPECT_EQ(jex::CalculaLrc(curto, sizeof curto), 0u);
    EXPECT_EQ(curto[6], 'z');
    uint8_t justo[8] = {0x02, '1', 0xF9, '0', '1', 0xF0, 0, 0};
    EXPECT_EQ(jex::CalculaLrc(justo, sizeof justo), 5u);
    EXPECT_NE(justo[7], 0);
}

TEST(JexLrc, TamanhoFrameStopsAtTheFirstZeroOrTheEnd) {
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
    plat::LocalTime t;
    t.year = 2026;
    t.month = 12;
    t.day = 14;
    t.hour = 7;
    t.minute = 30;
    t.second = 5;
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
    EXPECT_EQ(jex::MontaFrameAckNak(f, 10, jex::ACK), 10u);
    EXPECT_EQ(Texto(f, 10), ComCheck(std::string("\x02"
                                                 "A\xF9"
                                                 "23\x06\xF0",
                                                 7)));
    // A zero byte ends the frame where it stands.
    EXPECT_EQ(jex::MontaFrameAckNak(f, 1, 0), 5u);
    EXPECT_EQ(Texto(f, 5), std::string("\x02"
                                       "1\xF9"
                                       "23",
                                       5));
}

// ---- Answers: the module peer's writer against the driver's reader

TEST(JexRespostas, WrittenAnswersReadBackByField) {
    struct Caso {
        int codigo;
        std::string campos;
        jex::Campo campo;
        long numero;
    };
    const Caso casos[] = {
        {1,
         "\xF4"
         "0123",
         jex::resp::kVersao, 123},
        {2,
         "\xF7"
         "12\xF8"
         "08",
         jex::resp::kStatus, 8},
        {3,
         "\xF7"
         "34\xFA"
         "0012345",
         jex::resp::kVolume, 12345},
        {4,
         "\xF7"
         "21\xFB"
         "123456789",
         jex::resp::kTotal, 123456789},
        {5,
         "\xF7"
         "11\xFC"
         "0004990",
         jex::resp::kPreco, 4990},
        {8,
         "\xFE"
         "0042",
         jex::resp::kNumAbastOff, 42},
        {10,
         "\xF7"
         "11\xF8"
         "37",
         jex::resp::kEvento, 37},
        {14,
         "\xF7"
         "43\xFA"
         "9999999",
         jex::resp::kValor, 9999999},
        {15,
         "\xFF"
         "45",
         jex::resp::kEspecial, 45},
    };
    for (const Caso& k : casos) {
        const std::string r = jex::EscreveResposta(7, k.codigo, k.campos);
        // The check characters as computed here.
        const std::string corpo = r.substr(0, r.size() - 3);
        EXPECT_EQ(r, ComCheck(corpo)) << k.codigo;
        jex::LeitorResposta l(reinterpret_cast<const uint8_t*>(corpo.data()), corpo.size());
        EXPECT_TRUE(l.EhResposta());
        EXPECT_EQ(l.Codigo(), k.codigo);
        EXPECT_EQ(l.Modulo(), 7);
        EXPECT_EQ(l.Numero(k.campo), k.numero) << k.codigo;
    }
}

TEST(JexRespostas, ReadsOutsideTheFrameGiveNothing) {
    const std::string r = jex::EscreveResposta(1, 2,
                                               "\xF7"
                                               "1");
    const std::string corpo = r.substr(0, r.size() - 3);
    jex::LeitorResposta l(reinterpret_cast<const uint8_t*>(corpo.data()), corpo.size());
    EXPECT_EQ(l.Texto(jex::resp::kBomba), "1");
    // Position 7 is the 0xF0; 8 on lie past the frame.
    EXPECT_EQ(l.Texto(jex::resp::kBico), "\xF0");
    EXPECT_EQ(l.Texto(jex::resp::kStatus), "");
    EXPECT_EQ(l.Numero(jex::resp::kStatus), -1);
    EXPECT_EQ(l.Numero(jex::resp::kBico), -1);
    EXPECT_EQ(l.Texto(jex::Campo{SIZE_MAX, 2}), "");
    EXPECT_EQ(l.Texto(jex::Campo{2, SIZE_MAX}), "");

    jex::LeitorResposta vazio(nullptr, 40);
    EXPECT_FALSE(vazio.EhResposta());
    EXPECT_EQ(vazio.Codigo(), -1);
    EXPECT_EQ(vazio.Modulo(), -1);
}

}  // namespace
