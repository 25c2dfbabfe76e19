/*
 * Tests the request builders, LRC completion, the numeric-field rule, the pump-character mapping
 * and the readers and writer for requests and answers, mostly as byte-exact tables. Each builder
 * fills a buffer up to its capacity and returns the length written, or 0 if the request does not
 * fit. CalculaLrc then adds the check characters and zero bytes after ETX and returns the new
 * length, or 0. LeQuadroPedido takes one request out of received bytes. LeitorPedido,
 * LeitorResposta and EscritorResposta find fields through the named Campo constants in ped and
 * resp.
 */
#include "common/qev_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using namespace std::string_literals;

// Builds with the given builder into a buffer of that size and completes the check.
std::string Send(const std::function<size_t(uint8_t*, size_t)>& build, size_t capacity = 50) {
    // Larger than the default capacity of 50, and zero-filled, so any byte past the frame reads as
    // zero.
    uint8_t buf[64] = {};
    // A builder that returns 0 did not fit; the marker text makes that visible in the failure
    // message.
    if (build(buf, capacity) == 0) return "(too small)";
    // CalculaLrc is given the whole capacity, not the built length, so it must find ETX by itself;
    // it returns the length through the two zero bytes.
    const size_t n = qev::CalculaLrc(buf, capacity);
    return std::string(reinterpret_cast<const char*>(buf), n);
}

TEST(QevFrames, EveryRequestByteForByte) {
    using namespace qev;
    plat::LocalTime t;
    // The poll request carries hour, minute, second, day, month and the year's last two digits,
    // two characters each, as in "140509030225".
    t.year = 2025, t.month = 2, t.day = 3, t.hour = 14, t.minute = 5, t.second = 9;
    struct Case {
        const char* what;
        std::function<size_t(uint8_t*, size_t)> build;
        std::string sent;
    };
    // Price fields that are too wide keep their leading digits, so 1234567 becomes "123456". In
    // request 09 the pump count is sent as '0' plus the count: 12 gives '<' and 16 gives '@',
    // while the mode byte is copied as given.
    const Case cases[] = {
        {"01 poll", [&](uint8_t* b, size_t c) { return MontaPolling(b, c, t); },
         "\x02"
         "01140509030225\x03"
         "0D\0\0"s},
        {"02 price cut to six",
         [](uint8_t* b, size_t c) { return MontaTrocaPreco(b, c, 'A', '2', 1234567, 3); },
         "\x02"
         "02A212345631\x03"
         "77\0\0"s},
        {"02 price zero-filled",
         [](uint8_t* b, size_t c) { return MontaTrocaPreco(b, c, '1', '1', 42, 1); },
         "\x02"
         "021100004211\x03"
         "07\0\0"s},
        {"03", [](uint8_t* b, size_t c) { return MontaObtemPreco(b, c, 'G', '4'); },
         "\x02"
         "03G41\x03"
         "42\0\0"s},
        {"04", [](uint8_t* b, size_t c) { return MontaSolicitaTotalizador(b, c, '5', '2'); },
         "\x02"
         "0452\x03"
         "00\0\0"s},
        {"05", [](uint8_t* b, size_t c) { return MontaAutorizaAbastecimento(b, c, 'G', '1'); },
         "\x02"
         "05G1\x03"
         "70\0\0"s},
        {"06", [](uint8_t* b, size_t c) { return MontaProgramaPrePago(b, c, '3', '4', 1500, 2); },
         "\x02"
         "063400150021\x03"
         "05\0\0"s},
        {"07 lock", [](uint8_t* b, size_t c) { return MontaTravaBomba(b, c, '1', false); },
         "\x02"
         "07110\x03"
         "34\0\0"s},
        {"07 unlock", [](uint8_t* b, size_t c) { return MontaTravaBomba(b, c, 'F', true); },
         "\x02"
         "07F11\x03"
         "42\0\0"s},
        {"08", [](uint8_t* b, size_t c) { return MontaUltimoVolume(b, c, '9', '3'); },
         "\x02"
         "0893\x03"
         "01\0\0"s},
        {"09 twelve pumps, mode B",
         [](uint8_t* b, size_t c) { return MontaConfiguraSlave(b, c, 12, 0xB1, 2); },
         "\x02"
         "09<\xB1"
         "2\x03"
         "B5\0\0"s},
        {"09 sixteen pumps, bad mode",
         [](uint8_t* b, size_t c) { return MontaConfiguraSlave(b, c, 16, 0x01, 4); },
         "\x02"
         "09@\x01"
         "4\x03"
         "7F\0\0"s},
        {"10", [](uint8_t* b, size_t c) { return MontaVersao(b, c); },
         "\x02"
         "1011\x03"
         "02\0\0"s},
        {"11", [](uint8_t* b, size_t c) { return MontaConfiguraNumSlave(b, c, 1); },
         "\x02"
         "111\x03"
         "32\0\0"s},
        {"12", [](uint8_t* b, size_t c) { return MontaConfigTotalizador(b, c, '2', '1', 123456); },
         "\x02"
         "122100123456\x03"
         "04\0\0"s},
        {"13 all pumps", [](uint8_t* b, size_t c) { return MontaObtemStatusBomba(b, c, '0'); },
         "\x02"
         "130\x03"
         "31\0\0"s},
        {"14 code 1", [](uint8_t* b, size_t c) { return MontaEspecial1(b, c, '7', 3); },
         "\x02"
         "147013\x03"
         "03\0\0"s},
        {"14 code 2", [](uint8_t* b, size_t c) { return MontaEspecial2(b, c); },
         "\x02"
         "14102\x03"
         "35\0\0"s},
    };
    for (const auto& c : cases) EXPECT_EQ(Send(c.build), c.sent) << c.what;
}

// Fields are zero-filled to their width, a minus sign takes the first place, and values too wide
// keep their leading digits.
TEST(QevFrames, NumericFieldRule) {
    uint8_t buf[32];
    struct Case {
        long long value;
        int width;
        const char* field;
    };
    const Case cases[] = {{42, 6, "000042"},         {1234567, 6, "123456"},
                          {-5, 6, "-00005"},         {0, 8, "00000000"},
                          {99999999, 8, "99999999"}, {123456789, 8, "12345678"}};
    for (const auto& c : cases) {
        const size_t n = qev::RequestBuilder(buf, sizeof buf, qev::CMD_TROCA_PRECO)
                             .Numero(c.value, c.width)
                             .Fim();
        // STX and the two code characters come before the field and ETX after it, which gives 4
        // plus the width.
        ASSERT_EQ(n, 4u + c.width);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf) + 3, c.width), c.field) << c.value;
    }
}

TEST(QevFrames, BuffersAreNeverOverrun) {
    uint8_t buf[16];
    // The poll request is 16 bytes through ETX, so a capacity of 15 yields 0 and leaves the buffer
    // unwritten.
    EXPECT_EQ(qev::MontaPolling(buf, 15, plat::LocalTime{}), 0u);  // needs 16
    EXPECT_EQ(qev::MontaPolling(buf, 16, plat::LocalTime{}), 16u);
    // The check characters and zero bytes need five more after ETX.
    uint8_t frame[20];
    std::copy(buf, buf + 16, frame);
    // CalculaLrc needs four bytes after the 16, so 19 fails and 20 returns 20.
    EXPECT_EQ(qev::CalculaLrc(frame, 19), 0u);
    EXPECT_EQ(qev::CalculaLrc(frame, 20), 20u);
    uint8_t none[8] = {2, '0', '1', '1', '1', '1', '1', '1'};
    // With no ETX in the eight bytes there is nothing to complete, and the result is 0.
    EXPECT_EQ(qev::CalculaLrc(none, sizeof none), 0u);
}

TEST(QevFrames, PumpCharactersAndTypeNames) {
    // Pumps 0 to 9 are digits, and from 10 on they are letters counted from 'A', so 16 is 'G'.
    const std::pair<int, char> pumps[] = {{0, '0'}, {1, '1'}, {9, '9'}, {10, 'A'}, {16, 'G'}};
    for (auto [n, c] : pumps) {
        EXPECT_EQ(qev::NumParaCarac(n), c);
        EXPECT_EQ(qev::CaracParaNum(c), n);
    }
    // No other check: 'J' is 19, a byte above 0x7F reads as negative minus 48.
    EXPECT_EQ(qev::CaracParaNum('J'), 19);
    // As a signed char, 0xA1 is -95; that is below 'A', so the digit rule applies and gives -95 -
    // 48 = -143.
    EXPECT_EQ(qev::CaracParaNum(static_cast<char>(0xA1)), -95 - 48);
    EXPECT_STREQ(qev::NomeTipoBomba('3'), " Bomba WAYNE RIFRAN ");
    EXPECT_STREQ(qev::NomeTipoBomba('F'), " BOMBA STRATEMA ");
    // A character with no known type gets the padded DESCONHECIDO text.
    EXPECT_STREQ(qev::NomeTipoBomba('G'), " DESCONHECIDO ");
    EXPECT_STREQ(qev::NomeTipoBomba('5'), " BOMBA SIMULADOR TARVO ");
}

// ---- The request reader

TEST(QevFrames, RequestsTakenOutOfReceivedBytes) {
    struct Case {
        const char* what;
        std::string bytes;
        qev::Quadro result;
        std::string kept;  // STX through ETX
    };
    // Addressed poll: STX, address '1', 14 characters, then ETX make 17 bytes, followed by the two
    // check characters.
    const std::string poll =
        "\x02"
        "101140509030225\x03"
        "3C"s;
    // Check failures still return the frame through ETX; only Incompleto leaves the kept frame
    // unchecked. A zero byte stops the scan before ETX, and a body longer than the 32-byte buffer
    // never completes.
    const Case cases[] = {
        {"a request", poll, qev::Quadro::Ok, poll.substr(0, 17)},
        {"bytes before STX are skipped", "xy" + poll, qev::Quadro::Ok, poll.substr(0, 17)},
        {"a second STX is a byte of the frame",
         "\x02"
         "1\x02"
         "\x03"
         "30"s,
         qev::Quadro::Ok,
         "\x02"
         "1\x02\x03"s},
        {"first check character wrong", poll.substr(0, 17) + "4C", qev::Quadro::ErroLrc1,
         poll.substr(0, 17)},
        {"lower case is wrong",
         "\x02"
         "1:\x03"
         "0a"s,
         qev::Quadro::ErroLrc2,
         "\x02"
         "1:\x03"s},
        {"second check character wrong", poll.substr(0, 17) + "3D", qev::Quadro::ErroLrc2,
         poll.substr(0, 17)},
        {"no check characters", poll.substr(0, 18), qev::Quadro::Incompleto, ""},
        {"a zero byte ends the bytes",
         "\x02"
         "1\0\x03"
         "31"s,
         qev::Quadro::Incompleto, ""},
        {"longer than the buffer",
         "\x02" + std::string(40, '1') +
             "\x03"
             "00",
         qev::Quadro::Incompleto, ""},
    };
    for (const auto& c : cases) {
        // 32 bytes, so the 42-byte case above cannot fit.
        uint8_t quadro[32] = {};
        size_t n = 0;
        const qev::Quadro r = qev::LeQuadroPedido(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                                  c.bytes.size(), quadro, sizeof quadro, n);
        EXPECT_EQ(r, c.result) << c.what;
        if (r != qev::Quadro::Incompleto) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(quadro), n), c.kept) << c.what;
        }
    }
}

TEST(QevFrames, RequestFieldsByNameInBothVariants) {
    using namespace qev;
    // What the builders write, the reader reads back; the addressed variant is the same
    // request with the address after STX.
    uint8_t usb[32] = {};
    // The Usb request is 14 bytes through ETX: STX, "02", pump, nozzle, six price digits, the type
    // and a trailing '1', then ETX at index 13.
    ASSERT_GT(MontaTrocaPreco(usb, sizeof usb, 'B', '3', 4599, 2), 0u);
    const std::string addressed =
        "\x02"
        "4" +
        std::string(reinterpret_cast<char*>(usb) + 1, 13);
    // A Usb frame has no address byte, and Endereco() returns 0 for it; the addressed copy is one
    // byte longer, yet fields are looked up by the same names.
    const LeitorPedido a(usb, 14, Variante::Usb);
    const LeitorPedido b(reinterpret_cast<const uint8_t*>(addressed.data()), addressed.size(),
                         Variante::Enderecada);
    for (const LeitorPedido* r : {&a, &b}) {
        EXPECT_EQ(r->Byte(ped::kCodigo), '0');
        EXPECT_EQ(r->Byte(ped::kBomba), 'B');
        EXPECT_EQ(r->Byte(ped::kBico), '3');
        EXPECT_EQ(r->Numero(ped::kPreco), 4599);
        uint32_t v = 0;
        EXPECT_TRUE(r->Digitos(ped::kPreco, v));
        EXPECT_EQ(v, 4599u);
        EXPECT_EQ(r->Byte(ped::kTipo), '2');
        // ETX positions are given in Usb terms, so the addressed reader shifts them by the address
        // byte.
        EXPECT_TRUE(r->EtxEm(13));
        // Asking for a field past the frame returns 0 rather than reading beyond it.
        EXPECT_EQ(r->Byte({40, 1}), 0);  // past the frame
    }
    EXPECT_EQ(a.Endereco(), 0);
    EXPECT_EQ(b.Endereco(), '4');
    // A field with a blank or a sign is a number, but not all digits.
    const std::string signed_field =
        "\x02"
        "1"
        "0211 -0042"
        "11\x03"s;
    const LeitorPedido c(reinterpret_cast<const uint8_t*>(signed_field.data()), signed_field.size(),
                         Variante::Enderecada);
    // Numero skips the leading blank and takes the sign, giving -42. Digits refuses the field,
    // because it is not all digits, and leaves v at its old value of 7.
    EXPECT_EQ(c.Numero(ped::kPreco), -42);
    uint32_t v = 7;
    EXPECT_FALSE(c.Digitos(ped::kPreco, v));
    EXPECT_EQ(v, 7u);
}

TEST(QevFrames, EveryBuiltRequestReadsBackByName) {
    using namespace qev;
    struct Case {
        const char* what;
        std::function<size_t(uint8_t*, size_t)> build;
        Campo field;
        long long value;
    };
    const Case cases[] = {
        {"02 price", [](uint8_t* b, size_t c) { return MontaTrocaPreco(b, c, '1', '2', 42, 3); },
         ped::kPreco, 42},
        {"02 type", [](uint8_t* b, size_t c) { return MontaTrocaPreco(b, c, '1', '2', 42, 3); },
         ped::kTipo, 3},
        {"06 volume",
         [](uint8_t* b, size_t c) { return MontaProgramaPrePago(b, c, 'C', '4', 1500, 1); },
         ped::kVolume, 1500},
        {"07 unlock", [](uint8_t* b, size_t c) { return MontaTravaBomba(b, c, '2', true); },
         ped::kTrava, 1},
        {"09 pumps", [](uint8_t* b, size_t c) { return MontaConfiguraSlave(b, c, 7, 0xC1, 3); },
         ped::kNumBombas, 7},
        {"09 slave", [](uint8_t* b, size_t c) { return MontaConfiguraSlave(b, c, 7, 0xC1, 3); },
         ped::kSlave, 3},
        {"11 slave", [](uint8_t* b, size_t c) { return MontaConfiguraNumSlave(b, c, 4); },
         ped::kSlave11, 4},
        {"12 total",
         [](uint8_t* b, size_t c) { return MontaConfigTotalizador(b, c, '5', '1', 1234567); },
         ped::kTotal, 1234567},
    };
    for (const auto& c : cases) {
        uint8_t buf[32] = {};
        const size_t n = c.build(buf, sizeof buf);
        ASSERT_GT(n, 0u) << c.what;
        // Every builder's field reads back through the Usb reader with the value that was passed
        // in; 1234567 fits because the total field is eight digits.
        EXPECT_EQ(LeitorPedido(buf, n, Variante::Usb).Numero(c.field), c.value) << c.what;
    }
    uint8_t buf[32] = {};
    const size_t n = MontaConfiguraSlave(buf, sizeof buf, 7, 0xC1, 3);
    // The mode field is a raw byte, so 0xC1 comes back unchanged.
    EXPECT_EQ(LeitorPedido(buf, n, Variante::Usb).Byte(ped::kModo), 0xC1);
}

// ---- Answer fields

TEST(QevFrames, AnswerWrittenAndReadByField) {
    using namespace qev;
    uint8_t buf[64] = {};
    EscritorResposta w(buf, sizeof buf);
    // Unlike the request builder, the answer writer keeps the low digits of a value that is too
    // wide: 123456789012 becomes "456789012".
    w.Inicio('2', 'B', '3', RESP_ENVIOU_TOTAL).Numero(resp::kTotal, 123456789012ull);
    // 16 bytes: STX, five header characters, nine total digits and ETX.
    ASSERT_EQ(w.Fim(Apos(resp::kTotal)), 16u);
    // The low digits of a value wider than its field.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 16),
              "\x02"
              "2B311"
              "456789012"
              "\x03"s);
    // Read as the driver keeps it, from the pump character on.
    const LeitorResposta r(buf + 2, 14, resp::kBomba.pos);
    EXPECT_EQ(r.Codigo(), RESP_ENVIOU_TOTAL);
    EXPECT_EQ(r.Byte(resp::kBomba), 'B');
    EXPECT_EQ(r.Byte(resp::kSlave), 0);  // not kept
    EXPECT_EQ(r.Numero(resp::kTotal), 456789012);
    EXPECT_EQ(r.Texto(Digitos(resp::kTotal)), "45678901");
    // The total field's last character is its decimal digit; Digitos covers the eight characters
    // before it.
    EXPECT_EQ(r.Byte(Decimais(resp::kTotal)), '2');
    // The two kept bytes are followed by one past the end, which reads as zero.
    EXPECT_EQ(r.Texto({14, 3}), "2\x03"s + '\0');  // past the bytes: zero

    // A writer that runs out of room says so.
    uint8_t small[10] = {};
    EscritorResposta s(small, sizeof small);
    s.Inicio('1', '1', '1', RESP_ENVIOU_PRECO).Numero(resp::kPreco, 45993);
    // Ten bytes cannot hold the header and the price field, so Fim reports 0.
    EXPECT_EQ(s.Fim(Apos(resp::kPreco)), 0u);
}

TEST(QevFrames, AnswerCodesAndRawPositions) {
    using namespace qev;
    EXPECT_EQ(CodigoResposta('0', '4'), RESP_ABASTECEU);
    EXPECT_EQ(CodigoResposta('2', '2'), RESP_CODIGO_ESPECIAL);
    // Both characters must be digits; a letter or ':' in either place gives -1.
    EXPECT_EQ(CodigoResposta('1', 'A'), -1);
    EXPECT_EQ(CodigoResposta(':', '0'), -1);
    EXPECT_TRUE(Abastecimento(RESP_ABASTECEU));
    EXPECT_TRUE(Abastecimento(RESP_ABASTECEU_OFF));
    EXPECT_FALSE(Abastecimento(RESP_ENVIOU_PRECO));
    struct Case {
        int codigo;
        size_t pos;
        bool bruta;
    };
    // RESP_ABASTECEU is raw from position 30, RESP_ABASTECEU_OFF at 40 but not at 30, and any
    // other code never.
    const Case cases[] = {
        {RESP_ABASTECEU, 30, true},
        {RESP_ABASTECEU, 40, true},
        {RESP_ABASTECEU_OFF, 40, true},
        {RESP_ABASTECEU_OFF, 30, false},
        {RESP_ABASTECEU, 29, false},
        {RESP_ENVIOU_PRECO, 30, false},
        {-1, 40, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PosicaoBruta(c.codigo, c.pos), c.bruta) << c.codigo << " " << c.pos;
}

TEST(QevFrames, NumberFieldsAreReadByOneRule) {
    // Leading blanks are skipped, one sign is allowed, and digits are read up to the first
    // character that is not a digit. A blank after the sign, or a second sign, gives 0.
    const std::pair<const char*, long long> cases[] = {
        {"0045993", 45993}, {"  12", 12}, {"-0042", -42}, {"+7", 7},  {"12x4", 12},
        {"x12", 0},         {"", 0},      {" - 3", 0},    {"--3", 0}, {"1 2", 1},
    };
    for (const auto& [field, value] : cases) EXPECT_EQ(qev::LeNumero(field), value) << field;
}

}  // namespace
