// Datagrams a driver never sends: each is dropped without an answer and without touching
// a record; none crashes the engine.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bancada.h"

namespace simtest {
namespace {

// Slave 1 Gilbarco awaiting the ACK of a report of pump 1, slave 2 Mecanica, both with
// their watchdogs at 0 (a valid request would not change them).
void Prepara(Bancada& b) {
    b.Liga(0, 0);
    b.Liga(1, 2);
    b.Troca(Req('1',
                "094\xA1"
                "1"));
    b.Troca(Req('2',
                "094\xA1"
                "1"));
    b.PollAck('2');
    b.Troca(Poll('2'));
    b.Troca(Ack('2'));
    b.Troca(Poll('1'));  // 15 of pump 1, not acknowledged
    ASSERT_EQ(b.Slave(0).AguardaAck, 1);
}

TEST(Hostis, DroppedWithoutAnswerAndWithoutChange) {
    const std::string grande = Poll('1') + std::string(5000 - Poll('1').size(), 'x');
    const std::vector<std::string> datagramas = {
        // Addresses that name no slave, on requests (right and wrong checks), ACK and NAK.
        Req('0', "01140509030225"),
        Req('5', "01140509030225"),
        Req('A',
            "0211001234"
            "11"),
        Quadro("\xFF"
               "0511"),
        Quadro("\x31"s.substr(0, 0) + "0511"),
        Req('0', "01140509030225").substr(0, 17) + "ZZ",
        Req('9', "0511").substr(0, 7) + "00",
        "0\x06"s,
        "5\x06"s,
        "\xFF\x06"s,
        "\x00\x06"s,
        "0\x15"s,
        "\xFF\x15"s,
        // Pump characters and nozzle digits out of range.
        Req('1',
            "02H1001234"
            "11"),
        Req('1',
            "0201001234"
            "11"),
        Req('1',
            "02:1001234"
            "11"),
        Req('1',
            "02\xFF"
            "1001234"
            "11"),
        Req('1', "03101"),
        Req('1', "03151"),
        Req('1', "0315"),
        Req('1', "0410"),
        Req('1', "0415"),
        Req('1', "05H1"),
        Req('1', "0510"),
        Req('1',
            "0619005000"
            "11"),
        Req('1', "07H10"),
        Req('1',
            "070"
            "10"),
        Req('1', "08H1"),
        Req('1', "0810"),
        Req('1', "13H"),
        Req('1', "13\xFF"),
        Req('2', "12H100001234"),
        Req('2', "121500001234"),
        // Pump counts of 09 outside 1-16.
        Req('1',
            "090\xA1"
            "1"),
        Req('1',
            "09A\xA1"
            "1"),
        Req('1',
            "09\xFF\xA1"
            "1"),
        Req('1',
            "09\x01\xA1"
            "1"),
        // Number fields with a sign, a blank or a letter.
        Req('1',
            "0211-01234"
            "11"),
        Req('1',
            "0211 01234"
            "11"),
        Req('1',
            "021112a456"
            "11"),
        Req('1',
            "0611-05000"
            "11"),
        Req('1',
            "0611+05000"
            "11"),
        Req('2', "1211-0001234"),
        Req('2', "1211 0001234"),
        Req('2', "12110000123x"),
        // Frames that end too early, or carry a NUL.
        Req('1', "021100"),
        "\x02"
        "101"s,
        "\x02"
        "101\x03"s,
        Poll('1').substr(0, Poll('1').size() - 1),
        "\x02\x03"
        "03"s,
        "\x02"
        "1"
        "02\x00"
        "1001234"
        "11\x03"
        "00"s,
        "\x06"s,
        "1"s,
        // A frame larger than the buffer is dropped whole, the poll in it too.
        grande,
    };
    Bancada b;
    Prepara(b);
    const sim::DadosSimulador antes = b.engine->Dados();
    for (size_t i = 0; i < datagramas.size(); ++i) {
        SCOPED_TRACE(std::to_string(i) + ": " + Mostra(datagramas[i].substr(0, 40)));
        EXPECT_EQ(Mostra(b.Troca(datagramas[i])), "");
        EXPECT_TRUE(b.engine->Dados() == antes);
    }
    EXPECT_EQ(b.engine->MemoLog().back(), "ERRO DATAGRAMA MAIOR QUE 4096 BYTES - DESCARTADO");
    // Still serving: the pending report is acknowledged and the slave answers.
    EXPECT_EQ(b.Troca(Ack('1')), "");
    EXPECT_EQ(b.Troca(Poll('1')), Resp00('1'));
}

TEST(Hostis, ABlockedPumpWithAFuellingWaitingDropsItsRequests) {
    Bancada b;
    b.Liga(0);
    b.AbastecimentoFechado();
    ASSERT_EQ(b.Bomba(0, 0).RespostaPendente, 4);
    sim::DadosSimulador antes = b.engine->Dados();
    antes.Slaves[0].ContadorWatchdog = 0;  // any valid request is traffic
    for (const std::string& p : {"0211001234"
                                 "11"s,
                                 "03111"s, "07110"s, "130"s,
                                 "091\xA1"
                                 "1"s,
                                 "1011"s}) {
        b.Troca(Req('1', p));
        EXPECT_TRUE(b.engine->Dados() == antes) << p;
    }
}

TEST(Hostis, RandomDatagramsNeverCrash) {
    Bancada b;
    Prepara(b);
    std::mt19937 gerador(20250203);
    std::uniform_int_distribution<int> byte(0, 255), tam(0, 70);
    const auto nada = [](const uint8_t*, size_t) { return true; };
    for (int i = 0; i < 20000; ++i) {
        std::string d(static_cast<size_t>(tam(gerador)), '\0');
        for (char& c : d) c = static_cast<char>(byte(gerador));
        // Often shaped like a frame, so that the parse goes deep.
        if (d.size() > 4 && i % 2 == 0) {
            d[0] = '\x02';
            d[1] = static_cast<char>('1' + i % 4);
            d = Quadro(d.substr(1, d.size() - 4));
        }
        b.engine->TrataDatagrama(reinterpret_cast<const uint8_t*>(d.data()), d.size(), false, nada);
        if (i % 500 == 0) {
            b.engine->AvancaSegundo();
            b.engine->AcionaBico(i % 3, 1 + i % 16, 1 + i % 4);
            b.engine->AvancaAbastecimento(i % 3, i % 16);
        }
    }
    b.engine->LimpaMonitor();
    b.engine->MarcaOffLine(0, false);
    const std::string r = b.Troca(Poll('1'));
    ASSERT_GE(r.size(), 9u);
    EXPECT_EQ(r.substr(0, 2),
              "\x02"
              "1");
    EXPECT_EQ(Quadro(r.substr(1, r.size() - 4)), r);  // a well-formed answer with its check
}

}  // namespace
}  // namespace simtest
