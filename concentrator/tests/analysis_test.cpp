// The answer analysis and the fuelling records, fed answers as the receiver leaves them.
#include <cstring>

#include "driver_fixture.h"

namespace {

using LineList = std::vector<std::string>;
using Msg = testsupport::CaptureWindow::Message;

// Each answer is loaded into the polling buffer and analysed directly through AnalisaRxQevSlave.
// Only the log lines and window messages produced since that call are compared.
class AnalysisTest : public DriverTest {
  protected:
    AnalysisTest() {
        D().WindowHandle(kHwnd);
        // The clock is fixed at 2025-02-01 09:05:07. This is where the 90507 and 10225 that type 2
        // records send come from.
        fp.clock.Set(2025, 2, 1, 9, 5, 7);
    }
    // An accepted answer of slave s: its body from the pump character, before the ETX.
    void Answer(int s, const std::string& body) {
        // The counts are taken before the analysis so that SentNow and LinesNow return this
        // answer's output only. A failing ASSERT here returns only from this helper, not from the
        // test.
        ASSERT_TRUE(D().polling.CarregaResposta(body));
        before_ = Lines().size();
        sent_before_ = fp.window.Messages().size();
        D().AnalisaRxQevSlave(s, ctx);
    }
    // Every message since the mark must have been sent, not posted, and sent to the fixture's
    // window.
    std::vector<Sent> SentNow() {
        std::vector<Sent> out;
        const auto all = fp.window.Messages();
        for (size_t i = sent_before_; i < all.size(); ++i) {
            EXPECT_FALSE(all[i].posted);
            EXPECT_EQ(all[i].hwnd, kHwnd);
            out.push_back({all[i].msg, all[i].wparam, all[i].lparam});
        }
        return out;
    }
    LineList LinesNow() {
        const LineList all = Lines();
        return LineList(all.begin() + static_cast<long>(before_), all.end());
    }

    qev::MainThreadCtx ctx;
    size_t before_ = 0;
    size_t sent_before_ = 0;
};

// The expected wparam is slave × 1000 + pump × 10 + nozzle, with letters continuing the digits.
// For example, slave 1 with "G4" gives 1000 + 16 × 10 + 4 = 1164, and slave 2 with "B3" gives 2000
// + 110 + 3 = 2113. Codes 13, 22 with these fields, 23 and 2A send and log nothing.
TEST_F(AnalysisTest, EveryAnswerCode) {
    struct Case {
        int s;  // the slave the answer is read for
        std::string body;
        std::vector<Sent> sent;
        LineList lines;
    };
    const Case cases[] = {
        {1,
         "1101",
         {{0xC000, 1011, 0}},
         {"MM_EVENTO_BOMBA_ERRO_INDEFINIDO  SL_BO_BI 1011 RX 1101"}},
        {1,
         "G402",
         {{0xC004, 1164, 0}},
         {"MM_EVENTO_BOMBA_LIBERADA         SL_BO_BI 1164 RX G402"}},
        {1,
         "1103",
         {{0xC005, 1011, 0}},
         {"MM_EVENTO_BOMBA_ABASTECENDO      SL_BO_BI 1011 RX 1103"}},
        {3,
         "1105",
         {{0xC002, 3011, 0}},
         {"MM_EVENTO_BOMBA_NAO_RESPONDE     SL_BO_BI 3011 RX 1105"}},
        {1,
         "2306",
         {{0xC003, 1023, 0}},
         {"MM_EVENTO_BOMBA_PEDE_AUTORIZACAO SL_BO_BI 1023 RX 2306"}},
        {1,
         "1107",
         {{0xC007, 1011, 0}},
         {"MM_EVENTO_BOMBA_BLOQUEADA        SL_BO_BI 1011 RX 1107"}},
        {1,
         "1108",
         {{0xC008, 1011, 0}},
         {"MM_EVENTO_BOMBA_DESBLOQUEADA     SL_BO_BI 1011 RX 1108"}},
        {1,
         "1109",
         {{0xC009, 1011, 0}},
         {"MM_EVENTO_BOMBA_RESERVADA_PREPAG SL_BO_BI 1011 RX 1109"}},
        {1,
         "110A",
         {{0xC015, 1011, 0}},
         {"MM_EVENTO_MENSAGEM_INDEFINIDA 1  SL_BO_BI 1011 RX 110A"}},
        {2,
         "B3100045993",
         {{0xC00B, 2113, 45993}},
         {"MM_EVENTO_BOMBA_ENVIOU_PRECO     SL_BO_BI 2113 LPARAM 45993 RX B3100045993"}},
        {1,
         "1111001234562",
         {{0xC00D, 1011, 1234562}},
         {"MM_EVENTO_BOMBA_ENVIOU_TOTAL     SL_BO_BI 1011 LPARAM 1234562 RX 1111001234562"}},
        {1,
         "11120012343",
         {{0xC00C, 1011, 12343}},
         {"MM_EVENTO_BOMBA_ENVIOU_VOLUME    SL_BO_BI 1011 LPARAM 12343 RX 11120012343"}},
        {1, "1113", {}, {}},
        {1,
         "1114",
         {{0xC00A, 1011, 0}},
         {"MM_EVENTO_BOMBA_TROCOU_PRECO     SL_BO_BI 1011 RX 1114"}},
        {1,
         "1115",
         {{0xC012, 1011, 0}},
         {"MM_EVENTO_SLAVE_CONFIG           SL_BO_BI 1011 RX 1115"}},
        {1,
         "1116",
         {{0xC015, 1011, 0}},
         {"MM_EVENTO_MENSAGEM_INDEFINIDA 2  SL_BO_BI 1011 RX 1116"}},
        {1,
         "111A",
         {{0xC015, 1011, 0}},
         {"MM_EVENTO_MENSAGEM_INDEFINIDA 2  SL_BO_BI 1011 RX 111A"}},
        {1,
         "1117A301",
         {{0xC013, 1011, 10301}},
         {"MM_EVENTO_SLAVE_VERSAO           SL_BO_BI 1011 LPARAM 10301 RX 1117A301"}},
        {1,
         "11171301",
         {{0xC013, 1011, 1301}},
         {"MM_EVENTO_SLAVE_VERSAO           SL_BO_BI 1011 LPARAM 1301 RX 11171301"}},
        {1,
         "1117J999",
         {{0xC013, 1011, 19999}},
         {"MM_EVENTO_SLAVE_VERSAO           SL_BO_BI 1011 LPARAM 19999 RX 1117J999"}},
        // The version text is read as any number field: leading blanks, one sign.
        {1,
         "1117 301",
         {{0xC013, 1011, 301}},
         {"MM_EVENTO_SLAVE_VERSAO           SL_BO_BI 1011 LPARAM 301 RX 1117 301"}},
        {1,
         "1117-301",
         {{0xC013, 1011, -301}},
         {"MM_EVENTO_SLAVE_VERSAO           SL_BO_BI 1011 LPARAM -301 RX 1117-301"}},
        {1,
         "1117A 30",
         {{0xC013, 1011, 10}},
         {"MM_EVENTO_SLAVE_VERSAO           SL_BO_BI 1011 LPARAM 10 RX 1117A 30"}},
        {4,
         "1118",
         {{0xC001, 4011, 0}},
         {"MM_EVENTO_BOMBA_PRONTA           SL_BO_BI 4011 RX 1118"}},
        {1,
         "1119",
         {{0xC017, 1011, 0}},
         {"MM_EVENTO_RESET_SLAVE            SL_BO_BI 1011 RX 1119"}},
        {1,
         "11210045",
         {{0xC01E, 1011, 45}},
         {"***QEV_SLAVE_INFORMOU_EVENTO   SL_BO_BI 1011 EVENTO 045 RX 11210045"}},
        {1,
         "11210007",
         {{0xC01E, 1011, 7}},
         {"***QEV_SLAVE_INFORMOU_EVENTO   SL_BO_BI 1011 EVENTO 07 RX 11210007"}},
        {1,
         "11211234",
         {{0xC01E, 1011, 1234}},
         {"***QEV_SLAVE_INFORMOU_EVENTO   SL_BO_BI 1011 EVENTO 1234 RX 11211234"}},
        {1, "1122017", {}, {}},
        {1, "1123", {}, {}},
        {1, "112A", {}, {}},
        {1,
         "1135",
         {{0xC015, 1011, 0}},
         {"MM_EVENTO_MENSAGEM_INDEFINIDA 3  SL_BO_BI 1011 RX 1135"}},
        {1,
         "11A0",
         {{0xC015, 1011, 0}},
         {"MM_EVENTO_MENSAGEM_INDEFINIDA 3  SL_BO_BI 1011 RX 11A0"}},
        // Pump and nozzle characters are not checked: 'J' is pump 19.
        {1,
         "J502",
         {{0xC004, 1195, 0}},
         {"MM_EVENTO_BOMBA_LIBERADA         SL_BO_BI 1195 RX J502"}},
        // A field read up to its first non-digit.
        {1,
         "1110004x993",
         {{0xC00B, 1011, 4}},
         {"MM_EVENTO_BOMBA_ENVIOU_PRECO     SL_BO_BI 1011 LPARAM 4 RX 1110004x993"}},
    };
    // Each case first leaves failure and reset counts on its slave. It then checks that any
    // accepted answer clears all three counts.
    for (const auto& c : cases) {
        const int s = c.s;
        // Counters an earlier failure and resets left behind.
        for (int i = 0; i < 2; ++i) D().polling.ContaFalha(s);
        for (int i = 0; i < 5; ++i) D().polling.ContaReset(s);
        for (int i = 0; i < 7; ++i) D().polling.ContaNumReset(s);
        // This releases the polling suspended by the previous case's message. The final check then
        // shows only whether this answer suspended polling: it does so exactly when it sent
        // something.
        D().PostRecebido();
        Answer(s, c.body);
        EXPECT_EQ(SentNow(), c.sent) << c.body;
        EXPECT_EQ(LinesNow(), c.lines) << c.body;
        EXPECT_EQ(D().host.PollingLiberado(), c.sent.empty()) << c.body;
        EXPECT_EQ(D().polling.ContaFalhaDe(s), 0);
        EXPECT_EQ(D().polling.ContaResetDe(s), 0);
        EXPECT_EQ(D().polling.NumContaReset(s), 0u);
    }
}

// Answer 06 writes its log line before the host receives its message. Answer 02 sends first and
// logs afterwards.
TEST_F(AnalysisTest, PedeAutorizacaoIsLoggedBeforeTheHostHearsOfIt) {
    size_t lines_at_send = 0;
    fp.window.on_send = [&](const Msg&) {
        lines_at_send = Lines().size();
        return 0;
    };
    Answer(1, "1106");
    EXPECT_EQ(lines_at_send, before_ + 1);
    Answer(1, "1102");
    EXPECT_EQ(lines_at_send, before_);  // answer 02 sends first, then logs
}

// The version lines come at the first answer 00 and then once every 3600 analyses, counted over
// all slaves. The 3597 calls in between reuse the answer still held in the buffer.
TEST_F(AnalysisTest, VersionLinesArePacedOverAllSlaves) {
    const std::string a00 =
        "0000"
        "5"
        "123"
        "00004567"
        "rest";
    Answer(3, a00);
    EXPECT_EQ(LinesNow(), (LineList{"QEVSLAVE SL 3 VERSAO 1.2.3 BOMBA SIMULADOR TARVO RX " + a00,
                                    "QEVSLAVE SL 3 SERIE 00004567", "QEVMASTER VERSAO 1.4.0.5"}));
    EXPECT_EQ(D().polling.ContaMostraVersaoAtual(), 2u);
    EXPECT_TRUE(SentNow().empty());
    // After the first answer the count stands at 2, and these calls raise it to 3599.
    for (int i = 0; i < 3597; ++i) D().AnalisaRxQevSlave(1 + i % 4, ctx);
    EXPECT_EQ(D().polling.ContaMostraVersaoAtual(), 3599u);
    Answer(2, a00);  // the 3599th: still nothing
    EXPECT_TRUE(LinesNow().empty());
    Answer(1, a00);  // the 3600th
    EXPECT_EQ(LinesNow().size(), 3u);
    EXPECT_EQ(LinesNow()[0].rfind("QEVSLAVE SL 1 VERSAO 1.2.3", 0), 0u);
}

// A short answer 00 reads zero bytes past its end: each version line ends at the first.
TEST_F(AnalysisTest, VersionLinesOfAShortAnswerEndAtItsEnd) {
    struct Case {
        std::string body;
        LineList lines;
    };
    const Case cases[] = {
        {"00005", {"QEVSLAVE SL 3 VERSAO ", "QEVSLAVE SL 3 SERIE "}},
        {"0000512", {"QEVSLAVE SL 3 VERSAO 1.2.", "QEVSLAVE SL 3 SERIE "}},
        {"00005123000045",
         {"QEVSLAVE SL 3 VERSAO 1.2.3 BOMBA SIMULADOR TARVO RX 00005123000045",
          "QEVSLAVE SL 3 SERIE 000045"}},
    };
    for (const auto& c : cases) {
        // Ending the session makes each case an answer 00 that logs its version lines.
        D().polling.FimDaSessao();  // the version lines come at the first answer 00
        Answer(3, c.body);
        LineList expected = c.lines;
        expected.push_back("QEVMASTER VERSAO 1.4.0.5");
        EXPECT_EQ(LinesNow(), expected) << c.body;
    }
}

// Answer 22 sends four messages. Each waits for PostRecebido before the next is sent, and polling
// stays suspended while each one is sent. In the second half, a separate thread acknowledges each
// message only after it has appeared. The analysis returns only once all four have gone out.
TEST_F(AnalysisTest, SpecialCodeWaitsForPostRecebidoBetweenItsMessages) {
    std::vector<std::pair<uint32_t, uint8_t>> seen;  // message, FLAG_POLLING when it came
    fp.window.on_send = [&](const Msg& m) {
        seen.emplace_back(m.msg, D().host.PollingLiberado());
        D().PostRecebido();  // the window procedure acknowledges at once
        return 0;
    };
    Answer(1, "1122027");
    EXPECT_EQ(SentNow(),
              (std::vector<Sent>{
                  {0xC01F, 1011, 2}, {0xC020, 1011, 7}, {0xC021, 1011, 0}, {0xC022, 1011, 0}}));
    for (const auto& [msg, flag] : seen) EXPECT_EQ(flag, 0) << msg;
    EXPECT_TRUE(LinesNow().empty());

    // Acknowledged later, from another thread.
    fp.window.on_send = nullptr;
    sent_before_ = fp.window.Messages().size();
    const size_t base = sent_before_;
    std::thread host([&, base] {
        for (size_t n = 1; n <= 4; ++n) {
            while (fp.window.Messages().size() < base + n) fp.window.WaitFor(0xFFFF, 5);
            D().PostRecebido();
        }
    });
    EXPECT_TRUE(D().polling.CarregaResposta("1122020"));
    D().AnalisaRxQevSlave(1, ctx);
    host.join();
    EXPECT_EQ(SentNow().size(), 4u);
}

// Once the first message of answer 22 has been seen, the thread is told to stop. The wait for the
// acknowledgement then ends, and no further message is sent.
TEST_F(AnalysisTest, SpecialCodeWaitEndsWhenTheThreadIsStopped) {
    std::thread stopper([&] {
        fp.window.WaitFor(0xC01F, 5000);
        D().host.Interrompe(ctx.FLAG_TERMINAR_THREAD);
    });
    Answer(1, "1122023");
    stopper.join();
    EXPECT_EQ(SentNow(), (std::vector<Sent>{{0xC01F, 1011, 2}}));
}

// ---- Fuelling records

// Answer 04 body of pump 3, nozzle 2 with the worked values.
const std::string k04 =
    "3204"
    "012345"
    "3"
    "00123456"
    "2"
    "004599"
    "3"
    "2"
    "\xA1";

// The record's messages wait for the host one by one; what the buffer holds meanwhile (a
// run started from inside the first message) changes none of them.
TEST_F(AnalysisTest, ARecordsValuesAreItsOwnWhileItsMessagesWait) {
    // The six characters at offset 4 are the volume field, so outro differs from k04 only in its
    // volume.
    std::string outro = k04;
    outro.replace(4, 6, "777777");  // another record's volume
    // Another answer is loaded while the record's total message is being sent. The volume sent
    // third must still come from k04.
    fp.window.on_send = [&](const Msg& m) {
        if (m.msg == MM_EVENTO_BOMBA_ENVIOU_TOTAL_FA || m.msg == MM_EVENTO_BOMBA_ENVIOU_TOTAL_2) {
            EXPECT_TRUE(D().polling.CarregaResposta(outro));
        }
        return 0;
    };
    for (const char tipo : {'1', '2'}) {
        D().polling.DefineTipoMsgAbast(static_cast<uint8_t>(tipo));
        Answer(1, k04);
        const std::vector<Sent> sent = SentNow();
        ASSERT_GE(sent.size(), 3u) << tipo;
        EXPECT_EQ(sent[2].lparam, 123453) << tipo;  // the volume, worked out after the price
        for (const auto& l : LinesNow()) EXPECT_EQ(l.find("777777"), std::string::npos) << l;
        // The stored total is cleared so that the next type's record is not dropped as a repeat.
        D().polling.NovoTotal(1, 3, 2, 0);  // not a repeat the next time
    }
}

// A type 1 on-line record sends total, price and volume, then the fuelling message, and logs the
// slave's status lines. The identical record sent next is dropped with a "***" line, and it leaves
// polling released.
TEST_F(AnalysisTest, Type1OnLineRecordAndItsRepeat) {
    D().polling.DefineTipoMsgAbast('1');
    Answer(1, k04);
    EXPECT_EQ(SentNow(), (std::vector<Sent>{{0xC010, 1032, 1234562},
                                            {0xC00E, 1032, 45993},
                                            {0xC00F, 1032, 123453},
                                            {0xC006, 1032, 0}}));
    EXPECT_EQ(LinesNow(), (LineList{"MM_EVENTO_BOMBA_ENVIOU_TOTAL_FA  SL_BO_BI 1032 LPARAM 1234562",
                                    "MM_EVENTO_BOMBA_ENVIOU_PRECO_FA  SL_BO_BI 1032 LPARAM 45993",
                                    "MM_EVENTO_BOMBA_ENVIOU_VOLUME_FA SL_BO_BI 1032 LPARAM 123453",
                                    "MM_EVENTO_BOMBA_ABASTECEU        SL_BO_BI 1032 RX " + k04,
                                    "CONTA_SLAVE_ON                   1",
                                    "MODO_OPERACAO_SLAVE              0A"}));
    EXPECT_FALSE(D().host.PollingLiberado());

    D().PostRecebido();
    Answer(1, k04);
    EXPECT_TRUE(SentNow().empty());
    EXPECT_EQ(LinesNow(), (LineList{"*** 1032 LPARAM 1234562 RX " + k04}));
    EXPECT_TRUE(D().host.PollingLiberado());
}

// Polling is suspended once, at the start of the record. An acknowledgement received during the
// first message releases it, and the three later messages do not suspend it again.
TEST_F(AnalysisTest, PollingIsClearedOnceForARecord) {
    D().polling.DefineTipoMsgAbast('1');
    int sends = 0;
    fp.window.on_send = [&](const Msg&) {
        if (++sends == 1) D().PostRecebido();  // the host acknowledges the first message
        return 0;
    };
    Answer(1, k04);
    EXPECT_EQ(sends, 4);
    EXPECT_TRUE(D().host.PollingLiberado());
}

// A zero total with decimals digit 2 is never filtered. A zero total with decimals digit 0 matches
// the initial value and is filtered even the first time. Each slave keeps its own last totals.
TEST_F(AnalysisTest, RepeatFilterEdges) {
    D().polling.DefineTipoMsgAbast('1');
    // A total of zero with two decimals is reported every time.
    const std::string zero2 =
        "1104"
        "000100"
        "3"
        "00000000"
        "2"
        "001000"
        "3"
        "2"
        "\xA1";
    Answer(1, zero2);
    EXPECT_EQ(SentNow().size(), 4u);
    Answer(1, zero2);
    EXPECT_EQ(SentNow().size(), 4u);
    // The first record of a nozzle whose total is 000000000 repeats the initial 0.
    const std::string zero0 =
        "1204"
        "000100"
        "3"
        "00000000"
        "0"
        "001000"
        "3"
        "2"
        "\xA1";
    Answer(1, zero0);
    EXPECT_TRUE(SentNow().empty());
    EXPECT_EQ(LinesNow(), (LineList{"*** 1012 LPARAM 0 RX " + zero0}));
    // Slaves keep their own totals.
    Answer(2, k04);
    EXPECT_EQ(SentNow().size(), 4u);
    Answer(1, k04);
    EXPECT_EQ(SentNow().size(), 4u);
}

TEST_F(AnalysisTest, RepeatFilterCoversPumpAndNozzleZeroButNotBeyondTheTable) {
    D().polling.DefineTipoMsgAbast('1');
    struct Case {
        char pump, nozzle;
        uint32_t wparam;
        bool filtered;  // the second identical record is dropped
    };
    // Repeat entries exist for pumps '0' to 'G' and nozzles '0' to '4'. Outside that range, a line
    // is logged and every record is reported.
    const Case cases[] = {
        {'0', '2', 1002, true},   // pump 0 has entries
        {'3', '0', 1030, true},   // nozzle 0 too
        {'G', '4', 1164, true},   // the last entry
        {'H', '2', 1172, false},  // pump 17: no entry
        {'3', '5', 1035, false},  // nozzle 5: no entry
    };
    for (const auto& c : cases) {
        std::string body = k04;
        body[0] = c.pump;
        body[1] = c.nozzle;
        const std::string w = std::to_string(c.wparam);
        Answer(1, body);
        ASSERT_EQ(SentNow().size(), 4u) << body;
        const std::string fora =
            "*** ERRO BOMBA OU BICO FORA DA FAIXA - SEM FILTRO DE REPETICAO SL_BO_BI " + w +
            " RX " + body;
        EXPECT_EQ(LinesNow()[0] == fora, !c.filtered) << body;
        Answer(1, body);
        if (c.filtered) {
            EXPECT_TRUE(SentNow().empty()) << body;
            EXPECT_EQ(LinesNow(), (LineList{"*** " + w + " LPARAM 1234562 RX " + body}));
        } else {
            EXPECT_EQ(SentNow().size(), 4u) << body;
            EXPECT_EQ(LinesNow()[0], fora);
        }
    }
}

// Mode 1 derives the volume from the value and the price, mode 2 sends the volume field itself,
// and mode 3 derives it from the pulses and the k-factor field appended after the record. An
// invalid price or k-factor, or an unknown mode, still sends four messages, but with volume 0, and
// logs its error line.
TEST_F(AnalysisTest, VolumeByItsMode) {
    D().polling.DefineTipoMsgAbast('1');
    struct Case {
        std::string v, price, mode, k;  // V field (6 + decimals), price (6 + decimals), V-mode
        int32_t volume;
        const char* error;
    };
    const Case cases[] = {
        {"0045993", "0045993", "1", "", 100003, nullptr},
        {"1234567", "0010003", "1", "", 1234562, nullptr},  // m = 1,234,567: two decimals
        // q * 10000 = 9,999,989,760 in single precision; m wraps past 2^32: 1,410,055,168.
        {"9999990", "0000013", "1", "", 1410055162, nullptr},
        {"0123453", "0045993", "2", "", 123453, nullptr},
        {"0010000", "0045993", "3", "000100", 1000001, nullptr},
        {"9999990", "0045993", "3", "000100", 999999001, nullptr},  // above 2^24, exact
        {"0045993", "0000003", "1", "", 0, "*** ERRO PRECO INVALIDO PARA CALCULO DO VOLUME"},
        {"0045993", "0045992", "1", "", 0, "*** ERRO PRECO INVALIDO PARA CALCULO DO VOLUME"},
        {"0010000", "0045993", "3", "000000", 0,
         "*** ERRO KFACTOR INVALIDO PARA CALCULO DO VOLUME"},
        {"0010000", "0045993", "9", "", 0, "*** ERRO MODO DO VALOR DESCONHECIDO"},
    };
    // Each case gets a new total, 00000101, 00000102 and so on, so the repeat filter never drops a
    // case.
    int total = 100;
    for (const auto& c : cases) {
        char t[16];
        std::snprintf(t, sizeof t, "%08d", ++total);
        const std::string body = "1104" + c.v + t + "2" + c.price + c.mode + "\xA1" + c.k;
        Answer(1, body);
        const auto sent = SentNow();
        ASSERT_EQ(sent.size(), 4u) << body;
        EXPECT_EQ(sent[2].lparam, c.volume) << body;
        const LineList lines = LinesNow();
        const bool has_error = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return c.error && l.rfind(c.error, 0) == 0;
        });
        EXPECT_EQ(has_error, c.error != nullptr) << body;
    }
}

// Four log lines must already exist when the volume message is sent: the pulses line and the
// k-factor line come before it.
TEST_F(AnalysisTest, PulsesAreLoggedBeforeTheVolumeMessage) {
    D().polling.DefineTipoMsgAbast('1');
    const std::string body =
        "1104"
        "0010000"
        "00000555"
        "2"
        "0045993"
        "3"
        "\xA1"
        "000100";
    size_t lines_at_volume = 0;
    fp.window.on_send = [&](const Msg& m) {
        if (m.msg == 0xC00F) lines_at_volume = Lines().size() - before_;
        return 0;
    };
    Answer(1, body);
    const LineList lines = LinesNow();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], "MM_EVENTO_BOMBA_ENVIOU_PULSOS  SL_BO_BI 1011 PULSOS  1000 RX " + body);
    EXPECT_EQ(lines[3], "MM_EVENTO_BOMBA_ENVIOU_KFACTOR SL_BO_BI 1011 KFACTOR 100 RX " + body);
    EXPECT_EQ(lines_at_volume, 4u);
}

// Answer 20 carries its own time (143000) and date (311224). These are sent as two extra messages
// before the off-line fuelling message. A repeat is logged with "OFF".
TEST_F(AnalysisTest, Type1OffLineRecord) {
    D().polling.DefineTipoMsgAbast('1');
    const std::string a20 =
        "3220"
        "012345"
        "3"
        "00123456"
        "2"
        "004599"
        "3"
        "2"
        "143000"
        "311224";
    Answer(1, a20);
    EXPECT_EQ(SentNow(), (std::vector<Sent>{{0xC01A, 1032, 1234562},
                                            {0xC018, 1032, 45993},
                                            {0xC019, 1032, 123453},
                                            {0xC01B, 1032, 143000},
                                            {0xC01C, 1032, 311224},
                                            {0xC01D, 1032, 0}}));
    const LineList lines = LinesNow();
    EXPECT_EQ(lines.back(), "MM_EVENTO_BOMBA_ABASTECEU_OFF      SL_BO_BI 1032 RX " + a20);
    EXPECT_EQ(lines[3], "MM_EVENTO_BOMBA_HORA_ABASTECEU_OFF SL_BO_BI 1032 LPARAM 143000");
    Answer(1, a20);
    EXPECT_EQ(LinesNow(), (LineList{"*** OFF 1032 LPARAM 1234562 RX " + a20}));
}

// A type 2 record sends seven messages, including the start total, and the clock's time and date:
// 09:05:07 becomes 90507, and 01/02/25 becomes 10225.
TEST_F(AnalysisTest, Type2RecordsAndTheirStartTotal) {
    D().polling.DefineTipoMsgAbast('2');
    struct Case {
        std::string total;  // 8 digits + decimals digit
        std::string v;      // V field with its decimals digit, V-mode '2'
        int32_t volume;
        uint32_t inicial;
    };
    const Case cases[] = {
        {"001000002", "0000120", 120, 988002},
        {"001000002", "0123453", 123453, 987642},  // v = 1235.53
        {"001000002", "0012342", 12342, 987652},
        {"000000502", "1000002", 1000002, 998999992},  // negative: 100,000,000 - v
    };
    int pump = 0;
    for (const auto& c : cases) {
        const char p = static_cast<char>('1' + pump++);
        const std::string body = std::string(1, p) + "104" + c.v.substr(0, 6) + c.v.substr(6) +
                                 c.total +
                                 "004599"
                                 "3"
                                 "2"
                                 "\xA1";
        Answer(1, body);
        const auto sent = SentNow();
        ASSERT_EQ(sent.size(), 7u) << body;
        // The second character of the body is always '1', so the nozzle is 1 and only the pump
        // varies from case to case.
        const uint32_t w = 1000 + (p - '0') * 10 + 1;
        EXPECT_EQ(sent[0], (Sent{0xC026, w, std::stoi(c.total)})) << body;
        EXPECT_EQ(sent[1], (Sent{0xC023, w, 45993}));
        EXPECT_EQ(sent[2], (Sent{0xC024, w, c.volume})) << body;
        EXPECT_EQ(sent[3], (Sent{0xC025, w, static_cast<int32_t>(c.inicial)})) << body;
        EXPECT_EQ(sent[4], (Sent{0xC027, w, 90507}));
        EXPECT_EQ(sent[5], (Sent{0xC028, w, 10225}));
        EXPECT_EQ(sent[6], (Sent{0xC029, w, 0}));
        EXPECT_EQ(LinesNow()[3], "MM_EVENTO_BOMBA_ENVIOU_TOTAL_INI_2  SL_BO_BI " +
                                     std::to_string(w) + " LPARAM " + std::to_string(c.inicial));
    }
}

// Unlike an on-line record, the time and date sent come from the answer, not from the fixed clock.
// Slave 4 with pump 3 and nozzle 2 gives 4032.
TEST_F(AnalysisTest, Type2OffLineRecordCarriesItsOwnTime) {
    D().polling.DefineTipoMsgAbast('2');
    Answer(4,
           "3220"
           "012345"
           "3"
           "00123456"
           "2"
           "004599"
           "3"
           "2"
           "143000"
           "311224");
    const auto sent = SentNow();
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_EQ(sent[4].lparam, 143000);
    EXPECT_EQ(sent[5].lparam, 311224);
    EXPECT_EQ(sent[0].wparam, 4032u);
    // No status lines for an answer 20.
    EXPECT_EQ(LinesNow().back().rfind("MM_EVENTO_BOMBA_ABASTECEU_2        SL_BO_BI 4032 RX", 0),
              0u);
}

// After the long answer 04, the price field of the short answer 10 ends where that answer ends.
// "0045" therefore gives 45, not a value read on into the older bytes.
TEST_F(AnalysisTest, ShortAnswerNeverReadsAnOlderFrame) {
    D().polling.DefineTipoMsgAbast('1');
    Answer(1, k04);
    // A shorter answer 10 left in the buffer after the long one: its fields end with it.
    Answer(1, "11100045");
    EXPECT_EQ(SentNow(), (std::vector<Sent>{{0xC00B, 1011, 45}}));
}

}  // namespace
