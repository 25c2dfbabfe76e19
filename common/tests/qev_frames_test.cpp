#include "common/qev_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using namespace std::string_literals;

// Builds with the given builder into a buffer of that size and completes the check.
std::string Send(const std::function<size_t(uint8_t*, size_t)>& build, size_t capacity = 50) {
    uint8_t buf[64] = {};
    if (build(buf, capacity) == 0) return "(too small)";
    const size_t n = qev::CalculaLrc(buf, capacity);
    return std::string(reinterpret_cast<const char*>(buf), n);
}

TEST(QevFrames, EveryRequestByteForByte) {
    using namespace qev;
    plat::LocalTime t;
    t.year = 2025, t.month = 2, t.day = 3, t.hour = 14, t.minute = 5, t.second = 9;
    struct Case {
        const char* what;
        std::function<size_t(uint8_t*, size_t)> build;
        std::string sent;
    };
    const Case cases[] = {
        {"01 poll", [&](uint8_t* b, size_t c) { return MontaPolling(b, c, t); },
         "\x02" "01140509030225\x03" "0D\0\0"s},
        {"02 price cut to six", [](uint8_t* b, size_t c) { return MontaTrocaPreco(b, c, 'A', '2', 1234567, 3); },
         "\x02" "02A212345631\x03" "77\0\0"s},
        {"02 price zero-filled", [](uint8_t* b, size_t c) { return MontaTrocaPreco(b, c, '1', '1', 42, 1); },
         "\x02" "021100004211\x03" "07\0\0"s},
        {"03", [](uint8_t* b, size_t c) { return MontaObtemPreco(b, c, 'G', '4'); },
         "\x02" "03G41\x03" "42\0\0"s},
        {"04", [](uint8_t* b, size_t c) { return MontaSolicitaTotalizador(b, c, '5', '2'); },
         "\x02" "0452\x03" "00\0\0"s},
        {"05", [](uint8_t* b, size_t c) { return MontaAutorizaAbastecimento(b, c, 'G', '1'); },
         "\x02" "05G1\x03" "70\0\0"s},
        {"06", [](uint8_t* b, size_t c) { return MontaProgramaPrePago(b, c, '3', '4', 1500, 2); },
         "\x02" "063400150021\x03" "05\0\0"s},
        {"07 lock", [](uint8_t* b, size_t c) { return MontaTravaBomba(b, c, '1', false); },
         "\x02" "07110\x03" "34\0\0"s},
        {"07 unlock", [](uint8_t* b, size_t c) { return MontaTravaBomba(b, c, 'F', true); },
         "\x02" "07F11\x03" "42\0\0"s},
        {"08", [](uint8_t* b, size_t c) { return MontaUltimoVolume(b, c, '9', '3'); },
         "\x02" "0893\x03" "01\0\0"s},
        {"09 twelve pumps, mode B", [](uint8_t* b, size_t c) { return MontaConfiguraSlave(b, c, 12, 0xB1, 2); },
         "\x02" "09<\xB1" "2\x03" "B5\0\0"s},
        {"09 sixteen pumps, bad mode", [](uint8_t* b, size_t c) { return MontaConfiguraSlave(b, c, 16, 0x01, 4); },
         "\x02" "09@\x01" "4\x03" "7F\0\0"s},
        {"10", [](uint8_t* b, size_t c) { return MontaVersao(b, c); }, "\x02" "1011\x03" "02\0\0"s},
        {"11", [](uint8_t* b, size_t c) { return MontaConfiguraNumSlave(b, c, 1); },
         "\x02" "111\x03" "32\0\0"s},
        {"12", [](uint8_t* b, size_t c) { return MontaConfigTotalizador(b, c, '2', '1', 123456); },
         "\x02" "122100123456\x03" "04\0\0"s},
        {"13 all pumps", [](uint8_t* b, size_t c) { return MontaObtemStatusBomba(b, c, '0'); },
         "\x02" "130\x03" "31\0\0"s},
        {"14 code 1", [](uint8_t* b, size_t c) { return MontaEspecial1(b, c, '7', 3); },
         "\x02" "147013\x03" "03\0\0"s},
        {"14 code 2", [](uint8_t* b, size_t c) { return MontaEspecial2(b, c); },
         "\x02" "14102\x03" "35\0\0"s},
    };
    for (const auto& c : cases) EXPECT_EQ(Send(c.build), c.sent) << c.what;
}

TEST(QevFrames, NumericFieldRule) {
    uint8_t buf[32];
    struct Case {
        long long value;
        int width;
        const char* field;
    };
    const Case cases[] = {{42, 6, "000042"},      {1234567, 6, "123456"}, {-5, 6, "-00005"},
                          {0, 8, "00000000"},     {99999999, 8, "99999999"}, {123456789, 8, "12345678"}};
    for (const auto& c : cases) {
        const size_t n = qev::RequestBuilder(buf, sizeof buf, qev::CMD_TROCA_PRECO).Numero(c.value, c.width).Fim();
        ASSERT_EQ(n, 4u + c.width);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf) + 3, c.width), c.field) << c.value;
    }
}

TEST(QevFrames, BuffersAreNeverOverrun) {
    uint8_t buf[16];
    EXPECT_EQ(qev::MontaPolling(buf, 15, plat::LocalTime{}), 0u);  // needs 16
    EXPECT_EQ(qev::MontaPolling(buf, 16, plat::LocalTime{}), 16u);
    // The check characters and zero bytes need five more after ETX.
    uint8_t frame[20];
    std::copy(buf, buf + 16, frame);
    EXPECT_EQ(qev::CalculaLrc(frame, 19), 0u);
    EXPECT_EQ(qev::CalculaLrc(frame, 20), 20u);
    uint8_t none[8] = {2, '0', '1', '1', '1', '1', '1', '1'};
    EXPECT_EQ(qev::CalculaLrc(none, sizeof none), 0u);
}

TEST(QevFrames, PumpCharactersAndTypeNames) {
    const std::pair<int, char> pumps[] = {{0, '0'}, {1, '1'}, {9, '9'}, {10, 'A'}, {16, 'G'}};
    for (auto [n, c] : pumps) {
        EXPECT_EQ(qev::NumParaCarac(n), c);
        EXPECT_EQ(qev::CaracParaNum(c), n);
    }
    // No other check: 'J' is 19, a byte above 0x7F reads as negative minus 48.
    EXPECT_EQ(qev::CaracParaNum('J'), 19);
    EXPECT_EQ(qev::CaracParaNum(static_cast<char>(0xA1)), -95 - 48);
    EXPECT_STREQ(qev::NomeTipoBomba('3'), " Bomba WAYNE RIFRAN ");
    EXPECT_STREQ(qev::NomeTipoBomba('F'), " BOMBA STRATEMA ");
    EXPECT_STREQ(qev::NomeTipoBomba('G'), " DESCONHECIDO ");
    EXPECT_STREQ(qev::NomeTipoBomba('5'), " BOMBA SIMULADOR TARVO ");
}

}  // namespace
