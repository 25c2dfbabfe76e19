// The answer receiver fed byte by byte.
#include "receiver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testsupport/fakes.h"

namespace {

using testsupport::AnswerFrame;
using Passo = qev::ReceptorResposta::Passo;
using namespace std::string_literals;

// Feeds bytes to a new receiver until it ends (or they run out).
struct Rx {
    Rx(uint8_t (&buf)[qev::kTamBufMsg], int slave, const std::string& bytes)
        : rx(buf, slave, [this](std::string_view t) { log.emplace_back(t); }) {
        for (char c : bytes) {
            fim = rx.Recebe(static_cast<uint8_t>(c));
            if (fim != Passo::Continua) break;
        }
    }
    std::vector<std::string> log;
    qev::ReceptorResposta rx;
    Passo fim = Passo::Continua;
};

// Answer 04 of pump P and a nozzle: V, total, price, V-mode, status byte, ETX.
std::string Answer04(char pump, const std::string& price, char status = '\xA1', char nozzle = '1') {
    return std::string{pump, nozzle} + "04" + "001500" + "2" + "00012345" + "2" + price + "3" +
           "2" + status;
}

TEST(Receiver, OutcomesByCase) {
    struct Case {
        const char* what;
        std::string bytes;
        Passo fim;
        std::vector<std::string> log;
    };
    const std::string ok = AnswerFrame('1', "1100");
    const Case cases[] = {
        {"plain answer", ok, Passo::Aceita, {}},
        {"fifteen bytes of noise first", std::string(15, 'x') + ok, Passo::Aceita, {}},
        {"sixteen bytes of noise",
         std::string(16, 'x') + ok,
         Passo::MaxStx,
         {"ERRO MAX PROCURA_STX QEVSLAVE 1"}},
        {"another slave's digit",
         AnswerFrame('2', "1100"),
         Passo::Recusa,
         {"ERRO_NUM_SLAVE_CARAC_QEVSLAVE_1_CARAC_2"}},
        {"a zero byte for the slave digit ends its line",
         AnswerFrame('\0', "1100"),
         Passo::Recusa,
         {"ERRO_NUM_SLAVE_CARAC_QEVSLAVE_1_CARAC_"}},
        {"check over the slave digit too",
         "\x02"
         "1"
         "1100\x03" +
             std::string("00"),
         Passo::Recusa,
         {}},
        {"non-hex bytes before the check are skipped",
         ok.substr(0, ok.size() - 2) + "\r\n zz" + ok.substr(ok.size() - 2),
         Passo::Aceita,
         {}},
        {"a second STX restarts the body",
         "\x02"
         "1"
         "99\x02" +
             ok.substr(2),
         Passo::Aceita,
         {}},
        {"damaged byte",
         "\x02"
         "1"
         "11x",
         Passo::Danificado,
         {}},
        {"too short to be an answer",
         AnswerFrame('1', "1"),
         Passo::Tamanho,
         {"ERRO MENSAGEM MENOR QUE O MINIMO QEVSLAVE 1"}},
        {"longer than the buffer",
         "\x02"
         "1" +
             std::string(61, '5'),
         Passo::Tamanho,
         {"ERRO MENSAGEM MAIOR QUE O BUFFER QEVSLAVE 1"}},
        {"status byte of answer 04", AnswerFrame('1', Answer04('3', "004999")), Passo::Aceita, {}},
        {"raw byte where no answer carries one",
         AnswerFrame('1',
                     "3104001500200012345"
                     "\xA1"
                     "004999"),
         Passo::Danificado,
         {}},
    };
    for (const auto& c : cases) {
        uint8_t buf[qev::kTamBufMsg] = {};
        const Rx r(buf, 1, c.bytes);
        EXPECT_EQ(r.fim, c.fim) << c.what;
        EXPECT_EQ(r.log, c.log) << c.what;
    }
}

TEST(Receiver, LowerCaseCheckCharactersAreNoise) {
    uint8_t buf[qev::kTamBufMsg] = {};
    std::string f = AnswerFrame('1', "1100");
    // Lower-case hexadecimal digits are skipped: the check is still awaited.
    const Rx r(buf, 1, f.substr(0, f.size() - 2) + "ab");
    EXPECT_EQ(r.fim, Passo::Continua);
    EXPECT_EQ(r.rx.estado(), qev::ReceptorResposta::kLrc1);
}

TEST(Receiver, AcceptedAnswerLeavesItsBodyInTheBuffer) {
    uint8_t buf[qev::kTamBufMsg];
    std::memset(buf, 'z', sizeof buf);
    Rx r(buf, 1,
         AnswerFrame('1',
                     "A1100012345"
                     "3"));
    ASSERT_EQ(r.fim, Passo::Aceita);
    qev::CopiaResposta copia;
    r.rx.Conclui(copia);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 12), "A1100012345"s + "3"s);
    EXPECT_EQ(buf[12], 0);
    EXPECT_EQ(buf[13], 'z');  // the rest is as it was
    EXPECT_EQ(r.rx.tamanho(), 13u);
    EXPECT_EQ(copia.tamanho[1][10][1], 0u);  // only answers ending in '4' are kept
}

// Accepts a whole answer and keeps it as the driver does.
void Accept(uint8_t (&buf)[qev::kTamBufMsg], qev::CopiaResposta& copia, int slave,
            const std::string& frame) {
    Rx r(buf, slave, frame);
    ASSERT_EQ(r.fim, Passo::Aceita);
    r.rx.Conclui(copia);
}

TEST(Receiver, RepairUsesTheSameSlavesAndPumpsKeptAnswer) {
    qev::CopiaResposta copia;
    uint8_t buf[qev::kTamBufMsg] = {};
    // Slave 2's pump 3 answered first; slave 1's pump 3 later.
    Accept(buf, copia, 2, AnswerFrame('2', Answer04('3', "002222")));
    Accept(buf, copia, 1, AnswerFrame('1', Answer04('3', "001111")));
    EXPECT_EQ(copia.tamanho[1][3][1], 30u);

    // Slave 1, pump 3: a bad byte in the price area (frame position 24).
    std::memset(buf, 'z', sizeof buf);
    std::string damaged = AnswerFrame('1', Answer04('3', "009999"));
    damaged[24] = '\x7F';
    Rx r(buf, 1, damaged);
    ASSERT_EQ(r.fim, Passo::Danificado);
    EXPECT_EQ(r.rx.byte_danificado(), 0x7F);
    EXPECT_EQ(r.rx.TextoRecebido(), "3104001500200012345200\x7F");
    ASSERT_TRUE(r.rx.Repara(copia));
    // Positions 21 on come from slave 1's own kept answer, up to its end.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 29), "3104001500200012345200111132\xA1");
    EXPECT_EQ(buf[29], 0);
    EXPECT_EQ(r.rx.tamanho(), 30u);

    // Slave 3 kept nothing for pump 3: no repair, whatever other slaves kept.
    damaged = AnswerFrame('3', Answer04('3', "009999"));
    damaged[24] = '\x7F';
    Rx other(buf, 3, damaged);
    ASSERT_EQ(other.fim, Passo::Danificado);
    EXPECT_FALSE(other.rx.Repara(copia));
}

TEST(Receiver, RepairNeverTakesAnotherNozzlesFields) {
    qev::CopiaResposta copia;
    uint8_t buf[qev::kTamBufMsg] = {};
    Accept(buf, copia, 1, AnswerFrame('1', Answer04('3', "001111", '\xA1', '1')));
    // Nozzle 2 of the same pump: nozzle 1's price must not be acknowledged for it.
    std::string damaged = AnswerFrame('1', Answer04('3', "002222", '\xA1', '2'));
    damaged[24] = '\x7F';
    Rx r(buf, 1, damaged);
    ASSERT_EQ(r.fim, Passo::Danificado);
    EXPECT_FALSE(r.rx.Repara(copia));

    // Once nozzle 2 has an answer of its own, that one repairs it.
    Accept(buf, copia, 1, AnswerFrame('1', Answer04('3', "002222", '\xA1', '2')));
    Rx again(buf, 1, damaged);
    ASSERT_EQ(again.fim, Passo::Danificado);
    ASSERT_TRUE(again.rx.Repara(copia));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 29), "3204001500200012345200222232\xA1");
    // Nozzle 1's copy is still its own.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(copia.dados[1][3][1]), 29),
              "3104001500200012345200111132\xA1");
}

TEST(Receiver, NoRepairBeforePosition21OrForOtherCodes) {
    qev::CopiaResposta copia;
    uint8_t buf[qev::kTamBufMsg] = {};
    Accept(buf, copia, 1, AnswerFrame('1', Answer04('5', "001111")));
    std::string early = AnswerFrame('1', Answer04('5', "009999"));
    early[15] = '\x7F';  // frame position 15: only 13 body bytes arrived
    Rx r1(buf, 1, early);
    ASSERT_EQ(r1.fim, Passo::Danificado);
    EXPECT_FALSE(r1.rx.Repara(copia));
    std::string other = AnswerFrame('1',
                                    "5111"
                                    "001234"
                                    "5"
                                    "00000000"
                                    "2"
                                    "001111"
                                    "3");
    other[24] = '\x7F';
    Rx r2(buf, 1, other);
    ASSERT_EQ(r2.fim, Passo::Danificado);
    EXPECT_FALSE(r2.rx.Repara(copia));
}

}  // namespace
