// Every request and the poll answer it leads to, through the engine's UDP socket.
#include <gtest/gtest.h>

#include <vector>

#include "bancada.h"

namespace simtest {
namespace {

// Pins the frame helpers to literal bytes: STX, the body, ETX, then the check as two upper-case
// hex characters, so every other test comparing against Resp, Poll or Resp00 compares against wire
// frames.
TEST(Quadros, CheckCharactersOfTheHelperAreTheWireOnes) {
    // Worked by hand: '1'^'1'^'1'^'1'^'4'^ETX = 0x37; the answer's check covers the address.
    EXPECT_EQ(Resp('1', '1', '1', "14"),
              "\x02"
              "11114\x03"
              "37"s);
    // A poll is the address followed by a fixed body; here address '2' gives check 3F.
    EXPECT_EQ(Poll('2'),
              "\x02"
              "201140509030225\x03"
              "3F"s);
}

// One row: slave 0 is switched on with the given model, each request goes to address '1' in order,
// then the poll that follows must give the expected answer.
struct Caso {
    const char* nome;
    int modelo;                        // 0 Gilbarco, 1 Wayne, 2 Mecanica
    std::vector<std::string> pedidos;  // request fields after the address
    std::string resposta;              // the next poll's answer
};

// Each row gets a fresh bench, so no report or record left by one row reaches the next.
TEST(Respostas, EachRequestIsReportedByTheNextPoll) {
    const Caso casos[] = {
        {"02 price change",
         0,
         {"0211001234"
          "11"},
         Resp('1', '1', '1', "14")},
        {"02 on a Wayne slave names its nozzle",
         1,
         {"0213001234"
          "11"},
         Resp('1', '1', '3', "14")},
        {"02 on a Mecanica slave repeats the last report",
         2,
         {"0211001234"
          "11"},
         Resp('1', '1', '1', "19")},
        {"03 price", 0, {"03121"}, Resp('1', '1', '2', "10", "0010003")},
        {"03 after a 02 gives the new price",
         0,
         {"0214000899"
          "11",
          "03141"},
         Resp('1', '1', '4', "10", "0008993")},
        {"03 on a Mecanica slave", 2, {"03121"}, Resp('1', '1', '1', "19")},
        {"04 totaliser", 0, {"0412"}, Resp('1', '1', '2', "11", "000000002")},
        {"05 in mode A with no nozzle lifted does nothing", 0, {"0511"}, Resp00('1')},
        {"05 in mode B stores a pre-authorisation and reports 02",
         0,
         {"092\xB1"
          "1",
          "0511"},
         Resp('1', '1', '1', "02")},
        {"06 preset",
         0,
         {"0611005000"
          "11"},
         Resp('1', '1', '1', "09")},
        {"07 twice blocks and unblocks", 0, {"07110", "07110"}, Resp('1', '1', '1', "08")},
        {"08 last volume", 0, {"0811"}, Resp('1', '1', '1', "12", "0000003")},
        {"08 with a preset armed cancels it",
         0,
         {"0611005000"
          "11",
          "0811"},
         Resp('1', '1', '1', "13", "0000003")},
        {"09 short",
         0,
         {"093\xC1"
          "1"},
         Resp('1', '1', '1', "15")},
        {"09 long",
         0,
         {"093\xA1"
          "1\x0B"
          "2"},
         Resp('1', '1', '1', "15")},
        {"10 version", 0, {"1011"}, Resp('1', '1', '1', "17", "1301")},
        {"10 version of a Mecanica slave", 2, {"1011"}, Resp('1', '1', '1', "17", "6301")},
        {"11", 0, {"111"}, Resp('1', '1', '1', "15")},
        {"12 on a Mecanica slave", 2, {"121100012345"}, Resp('1', '1', '1', "15")},
        {"12 elsewhere does nothing", 0, {"121100012345"}, Resp00('1')},
        {"13 all pumps repeat their last report", 0, {"130"}, Resp('1', '1', '1', "19")},
        {"13 one pump", 0, {"131"}, Resp('1', '1', '1', "19")},
        {"14 has no handler", 0, {"141012"}, Resp00('1')},
        {"nothing: answer 00 of a Wayne slave", 1, {}, Resp00('1', '2')},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Bancada b;
        // Slave index 0 answers to address '1'; in the tests below, index 1 answers to '2'.
        b.Liga(0, c.modelo);
        // No request is answered directly: the reply is empty, and what the request did shows only
        // in the next poll's answer.
        for (const std::string& p : c.pedidos) EXPECT_EQ(Mostra(b.Troca(Req('1', p))), "");
        EXPECT_EQ(Mostra(b.Troca(Poll('1'))), Mostra(c.resposta));
        // Acknowledged, the report is gone.
        EXPECT_EQ(b.Troca(Ack('1')), "");
        const std::string depois = b.Troca(Poll('1'));
        // Only the first six characters are compared, so nothing after them in the idle answer is
        // pinned here.
        EXPECT_EQ(depois.substr(0, 6), Resp00('1').substr(0, 6)) << Mostra(depois);
    }
}

TEST(Respostas, RequestsChangeTheRecords) {
    Bancada b;
    // Model 2 is the Mecanica slave, where the 12 request writes a totaliser (in the table above,
    // 12 does nothing elsewhere).
    b.Liga(0, 2);
    b.Troca(Req('1',
                "093\xB1"
                "1\x0C"
                "2"));
    // Pump and nozzle digits are one-based: pump '3', nozzle '1' land in Bombas[2].Bicos[0], as
    // pump '2' of the 06 below lands in Bombas[1].
    b.Troca(Req('1', "123100054321"));
    b.Troca(Req('1',
                "0621004500"
                "11"));
    // This is read once after all three requests; the later checks call Slave(0) again to see the
    // newer state.
    const sim::DadosSlave s = b.Slave(0);
    EXPECT_EQ(s.NumBombas, 3);
    EXPECT_EQ(s.ModoOperacao, 12);
    EXPECT_EQ(s.TipoMsgAbast, '2');
    EXPECT_EQ(s.Bombas[2].Bicos[0].Totalizador, 543210u);
    EXPECT_EQ(s.Bombas[1].LimitePrePago, 4500u);
    EXPECT_EQ(s.Bombas[1].PrePagoAtivo, 1);

    // A short 09 keeps the long layout; a long one with another type digit gives '1'; a
    // mode outside 10-12 leaves the mode.
    b.Troca(Req('1',
                "092\xA1"
                "1"));
    EXPECT_EQ(b.Slave(0).TipoMsgAbast, '2');
    EXPECT_EQ(b.Slave(0).ModoOperacao, 10);
    b.Troca(Req('1',
                "092\xA1"
                "1\x07"
                "7"));
    EXPECT_EQ(b.Slave(0).TipoMsgAbast, '1');
    EXPECT_EQ(b.Slave(0).ModoOperacao, 10);
    // Sixteen pumps: '@'.
    b.Troca(Req('1',
                "09@\xA1"
                "1"));
    // '@' is '0' + 16 in ASCII, so the count character reads as an offset from '0'; '5' in the
    // next test gives five pumps.
    EXPECT_EQ(b.Slave(0).NumBombas, 16);
}

TEST(Respostas, ThePriceChangeAndTheConfigurationReachTheWindow) {
    Bancada b;
    // Slave index 1 on the Gilbarco model, addressed as '2'.
    b.Liga(1, 0);
    // Drains what switching on queued, so only the two requests' notifications are checked.
    b.fila.Retira();
    b.Troca(Req('2',
                "0223000899"
                "11"));
    b.Troca(Req('2',
                "095\xB1"
                "2\x0B"
                "2"));
    std::vector<std::string> vistos;
    for (const sim::Notificacao& n : b.fila.Retira()) {
        // Pump '2' of the request arrives as bomba 1 while nozzle 3 stays 3, and slave index 1
        // matches address '2'.
        if (n.tipo == sim::Notificacao::AtualizaBico && n.slave == 1 && n.bomba == 1 &&
            n.bico == 3 && n.preco == 899)
            vistos.push_back("bico " + std::to_string(n.preco));
        if (n.tipo == sim::Notificacao::LblNumBombas) vistos.push_back("bombas " + n.texto);
        if (n.tipo == sim::Notificacao::LblModoOp) vistos.push_back("modo " + n.texto);
        if (n.tipo == sim::Notificacao::LblTipoMsgAbast) vistos.push_back("tipo " + n.texto);
        if (n.tipo == sim::Notificacao::ConfiguraNumBombas)
            vistos.push_back("layout " + std::to_string(n.numero));
    }
    // The order matters: the first nozzle update comes from the 02, then the 09's labels and
    // layout, and after the layout change the nozzle is shown again with its stored price 899.
    EXPECT_EQ(vistos, (std::vector<std::string>{"bico 899", "bombas 5", "modo B", "tipo 2",
                                                "layout 5", "bico 899"}));
}

TEST(Respostas, TheMonitorShowsWhatCameAndWhatWent) {
    Bancada b;
    b.Liga(0);
    b.Troca(Poll('1'));
    const auto linhas = b.engine->MemoLog();
    // Exactly one RX line for the poll and one TX line for its answer, each holding the frame
    // after its prefix.
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0], "RX: " + Poll('1'));
    EXPECT_EQ(linhas[1], "TX: " + Resp00('1'));
}

TEST(Respostas, CheckCharacterErrorsAreAnsweredInPlainText) {
    Bancada b;
    b.Liga(0);
    const std::string bom = Poll('1');
    std::string primeiro = bom, segundo = bom;
    // Flipping the low bit of the first or of the second check character gives a different error
    // text, so each character is checked on its own.
    primeiro[primeiro.size() - 2] ^= 1;
    segundo[segundo.size() - 1] ^= 1;
    EXPECT_EQ(b.Troca(primeiro), "Erro LRC1");
    EXPECT_EQ(b.Troca(segundo), "Erro LRC2");
    // A check with a letter for its high nibble, written in lower case, is refused.
    std::string minusculo = Req('1',
                                "092\xC1"
                                "1");
    // Guards the premise: this frame's check must start with a letter, or the lower-case swap
    // would test nothing.
    ASSERT_EQ(minusculo.substr(minusculo.size() - 2), "F9");
    minusculo[minusculo.size() - 2] = 'f';
    EXPECT_EQ(b.Troca(minusculo), "Erro LRC1");
    // Bytes before STX are skipped.
    EXPECT_EQ(b.Troca("xx" + bom), Resp00('1'));
    // A switched-off slave: errors answered, a good frame not.
    EXPECT_EQ(b.Troca(Req('3',
                          "01"
                          "000000000000")
                          .substr(0, 17) +
                      "ZZ"),
              "Erro LRC1");
    EXPECT_EQ(b.Troca(Poll('3')), "");
    // Check errors do not count as traffic for the watchdog.
    b.engine->AvancaSegundo();
    b.Troca(primeiro);
    EXPECT_EQ(b.Slave(0).ContadorWatchdog, 1);
}

TEST(Respostas, AnOffLineSlaveGetsNothingUntilAValidRequest) {
    Bancada b;
    b.Liga(1);
    // Three silent seconds are enough to put slave index 1 off-line.
    for (int i = 0; i < 3; ++i) b.engine->AvancaSegundo();
    ASSERT_EQ(b.Slave(1).OffLine, 1);
    std::string errado = Poll('2');
    errado[errado.size() - 1] ^= 1;
    // While off-line, even a check error gets no text, unlike the on-line slave in the test above.
    EXPECT_EQ(b.Troca(errado), "");
    EXPECT_EQ(b.Slave(1).OffLine, 1);
    // A valid request is answered at once and clears OffLine in the same exchange.
    EXPECT_EQ(b.Troca(Poll('2')).substr(0, 6), Resp00('2').substr(0, 6));
    EXPECT_EQ(b.Slave(1).OffLine, 0);

    // The "Off-Line" box: the next request puts the slave off-line and is not answered.
    b.engine->MarcaOffLine(1, true);
    EXPECT_EQ(b.Troca(Poll('2')), "");
    EXPECT_EQ(b.Slave(1).OffLine, 1);
    b.engine->MarcaOffLine(1, false);
    // Once the box is cleared, the slave answers again straight away with the plain idle answer.
    EXPECT_EQ(b.Troca(Poll('2')), Resp00('2'));
}

TEST(Respostas, TheLowestPumpIsReportedFirstAndHidesTheRing) {
    Bancada b;
    b.Liga(0);
    b.Troca(Req('1',
                "094\xA1"
                "1"));
    b.PollAck('1');  // the 15 of the configuration
    // Pump 4 is asked first and pump 3 second, yet pump 3's report comes out first; each call
    // returns the next report until only the idle answer is left.
    b.Troca(Req('1', "0441"));
    b.Troca(Req('1', "0432"));
    EXPECT_EQ(b.PollAck('1'), Resp('1', '3', '2', "11", "000000002"));
    EXPECT_EQ(b.PollAck('1'), Resp('1', '4', '1', "11", "000000002"));
    EXPECT_EQ(b.PollAck('1'), Resp00('1'));
}

TEST(Respostas, ServerOpenFailuresGiveTheirCodes) {
    testsupport::FakeClock clock;
    struct Caso {
        bool startup, open, bind;
        int codigo;
        const char* erro;
    } casos[] = {
        {false, true, true, 1, "Could not open Windows connection."},
        {true, false, true, 2, "Could not create socket."},
        {true, true, false, 3, "Could not bind name to socket."},
    };
    // A fresh fake for each row, so one row's failure flags do not carry into the next.
    for (const Caso& c : casos) {
        testsupport::FakeUdp udp;
        udp.startup_ok = c.startup;
        udp.open_ok = c.open;
        udp.bind_ok = c.bind;
        sim::Server server(udp);
        EXPECT_FALSE(server.Open(20000));
        EXPECT_EQ(server.CodigoErro(), c.codigo);
        EXPECT_EQ(server.lastError(), c.erro);
        // The code is written after a 0: for code 2 the text ends in "02".
        EXPECT_EQ(server.MensagemErro(),
                  "Ocorreu um Erro - C\xF3"
                  "digo: 0" +
                      std::to_string(c.codigo));
    }
    // A port in use: the real bind fails.
    Bancada b;
    // A second engine with the real socket layer on the port the bench already holds: its bind
    // fails with code 3, the same as the faked bind failure.
    sim::Simulador outro(clock, plat::SystemUdp(), nullptr, b.engine->Porta(),
                         (b.pasta.root() / "x.txt").string());
    EXPECT_FALSE(outro.Inicia());
    EXPECT_EQ(outro.Servidor().CodigoErro(), 3);
}

}  // namespace
}  // namespace simtest
