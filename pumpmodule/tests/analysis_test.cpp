// The answer analysis: each answer code in, its events, log lines, table and cache effects out.
#include <string>
#include <vector>

#include "analysis_fixture.h"

namespace {

using vormic::EntradaBico;

const std::string kF6 = "\xF6";

// Module 3, pump 2, nozzle 1: JEX_BO_BI 321.
constexpr int kM = 3;
constexpr uint32_t kW = 321;

TEST_F(JexAnalysisTest, AFrameThatIsNoAnswerIsRefusedSilentlyAndUnknownCodesAreAccepted) {
    std::string eco = Frame(kM, Module::Status(2, 1, 12));
    // Overwriting byte 2 with the command marker makes the frame read as a command rather than as
    // an answer of the module.
    eco[2] = static_cast<char>(jex::MARCA_CMD);
    // Both modules are marked failed first, so the end of the test can show that only the module
    // whose answer was accepted gets its flag cleared.
    D().polling.MarcaFalhaJex(kM);
    D().polling.MarcaFalhaJex(kM + 1);
    // The refused frame writes no line and, unlike an accepted answer, leaves module 3's failure
    // flag set.
    EXPECT_FALSE(Rx(eco));
    EXPECT_TRUE(Lines().empty());
    EXPECT_TRUE(D().polling.FALHA_JEX(kM));

    // Codes 0, 16 and 99 have no handling of their own, yet each is accepted (true), adds one
    // MSG_INDEFINIDA line and sends no event.
    for (int code : {0, 16, 99}) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(Rx(kM, {code, ""}));
        EXPECT_EQ(Last(), "blAnalisaRxJex - *** MSG_INDEFINIDA!");
    }
    EXPECT_EQ(CountOf("blAnalisaRxJex - *** MSG_INDEFINIDA!"), 3u);
    EXPECT_TRUE(Msgs().empty());
    // Any answer of the module clears its failure flag.
    EXPECT_FALSE(D().polling.FALHA_JEX(kM));
    EXPECT_TRUE(D().polling.FALHA_JEX(kM + 1));
}

// An address outside the tables is refused before anything is looked up or written.
TEST_F(JexAnalysisTest, AddressesOutsideTheTablesAreRefused) {
    Module::Record r = Module::SampleRecord();
    r.pump = 7;
    struct Case {
        const char* name;
        std::string frame;
        const char* line;
    };
    std::vector<Case> cases;
    // Byte 1 carries the module address; each of these four bytes falls outside the module table,
    // so the driver logs ENDERECO_JEX_INVALIDO followed by the whole frame.
    for (char end : {'0', 'H', 'Z', '\xF6'}) {
        std::string f = Frame(kM, Module::Status(2, 1, 6));
        f[1] = end;
        cases.push_back({"module", f, "AnalisaRxJex - *** ENDERECO_JEX_INVALIDO - RX "});
    }
    // Pump 5 and nozzle 9 lie beyond the pump and nozzle tables, so the line names the module as
    // JEX 3 and then the frame.
    cases.push_back({"pump 5", Frame(kM, Module::Status(5, 1, 6)),
                     "AnalisaRxJex - *** ENDERECO_BOMBA_BICO_INVALIDO - JEX 3 - RX "});
    cases.push_back({"nozzle 9", Frame(kM, Module::Value(jex::RESP_OBTEM_TOT, 1, 9, 12345)),
                     "AnalisaRxJex - *** ENDERECO_BOMBA_BICO_INVALIDO - JEX 3 - RX "});
    // Byte 6 is the pump digit; '/' is the character just below '0', so the pump reads as one less
    // than zero.
    std::string menos = Frame(kM, Module::Status(1, 1, 3));
    menos[6] = '/';
    cases.push_back(
        {"pump below 0", menos, "AnalisaRxJex - *** ENDERECO_BOMBA_BICO_INVALIDO - JEX 3 - RX "});
    // A record carries its own pump, here 7, and is checked the same way, before any event or ACK
    // is produced.
    cases.push_back({"record pump 7", Frame(kM, Module::MakeRecord(jex::RESP_ABAST_BO, r)),
                     "AnalisaRxJex - *** ENDERECO_BOMBA_BICO_INVALIDO - JEX 3 - RX "});
    // The file is read before the cases so the end can show that none of the refusals wrote to it.
    const std::string ini = Ini();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Rx(c.frame));
        EXPECT_EQ(Last(), c.line + c.frame);
    }
    EXPECT_TRUE(Msgs().empty());
    // No ACK went to the module and no nozzle of pumps 0 to 4 has its total marked as cached.
    EXPECT_EQ(Acks(kM), 0u);
    EXPECT_EQ(Ini(), ini);
    for (int p = 0; p <= 4; ++p) {
        EXPECT_EQ(D().bicos.Bico(kM, p, 1).TOT_EM_CACHE, 0);
    }
}

struct StatusCase {
    int status;
    uint32_t msg;  // 0: no event
    const char* line;
    // The value expected after "Est_Bo2=" in the file; status 14 keeps 0xC03C there rather than
    // its own event 0xC056.
    uint32_t cache;  // Est_Bo2 in the file; 0: none
};

// Every status: its event, its line and what the file keeps for the pump.
TEST_F(JexAnalysisTest, EachStatusSendsItsEventLogsItsLineAndCachesItsMessage) {
    const StatusCase cases[] = {
        {2, 0xC035, "MM_EVENTO_BOMBA_NAO_RESPONDE        JEX_BO_BI ", 0},
        {3, 0xC036, "MM_EVENTO_BOMBA_PEDE_AUTORIZACAO    JEX_BO_BI ", 0xC036},
        {4, 0xC037, "MM_EVENTO_BOMBA_LIBERADA            JEX_BO_BI ", 0},
        {5, 0xC038, "MM_EVENTO_BOMBA_RESERVADA_PREPAGO   JEX_BO_BI ", 0xC038},
        {6, 0xC039, "MM_EVENTO_BOMBA_ABASTECENDO         JEX_BO_BI ", 0xC039},
        {8, 0xC03A, "MM_EVENTO_BOMBA_BLOQUEADA           JEX_BO_BI ", 0xC03A},
        {9, 0xC03B, "MM_EVENTO_BOMBA_DESBLOQUEADA           JEX_BO_BI ", 0xC03B},
        {10, 0, "BOMBA_AGUARDANDO_DADOS              JEX_BO_BI ", 0},
        {11, 0, "BOMBA_TIME_OUT   \t\t\t\t\t JEX_BO_BI ", 0},
        {12, 0xC03C, "MM_EVENTO_BOMBA_PRONTA              JEX_BO_BI ", 0xC03C},
        {13, 0xC03D, "MM_EVENTO_BOMBA_TROCOU_PRECO         JEX_BO_BI ", 0},
        {14, 0xC056, "MM_EVENTO_BOMBA_AGUARDANDO_CARTAO   JEX_BO_BI ", 0xC03C},
        {0, 0xC034, "MM_EVENTO_BOMBA_ERRO_INDEFINIDO      JEX_BO_BI ", 0},
        {7, 0xC034, "MM_EVENTO_BOMBA_ERRO_INDEFINIDO      JEX_BO_BI ", 0},
        {99, 0xC034, "MM_EVENTO_BOMBA_ERRO_INDEFINIDO      JEX_BO_BI ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // A fresh file and a held polling flag for each.
        fp.drive.Write(kIni, "[Config_Ini]\r\nCRC=0x1A2B\r\n");
        // Freeing polling before each answer lets the test see an event hold it again
        // (PollingLiberado false), while a status without an event leaves it free.
        D().host.LiberaPolling();
        const size_t antes = Msgs().size();
        const std::string f = Frame(kM, Module::Status(2, 1, c.status));
        EXPECT_TRUE(Rx(f));
        EXPECT_EQ(Last(), c.line + std::to_string(kW) + " - RX " + f);
        const auto msgs = Msgs();
        if (c.msg == 0) {
            EXPECT_EQ(msgs.size(), antes);
            EXPECT_TRUE(D().host.PollingLiberado());
        } else {
            ASSERT_EQ(msgs.size(), antes + 1);
            EXPECT_EQ(msgs.back().msg, c.msg);
            EXPECT_EQ(msgs.back().wparam, kW);
            EXPECT_EQ(msgs.back().lparam, 0);
            // The events are sent into the capture window rather than posted.
            EXPECT_FALSE(msgs.back().posted);
            EXPECT_FALSE(D().host.PollingLiberado());
        }
        const std::string est = "Est_Bo2=" + std::to_string(c.cache);
        // The key must be present exactly when the case has a cache value; for status 6 that is
        // "Est_Bo2=49209", 0xC039 written in decimal.
        EXPECT_EQ(Ini().find(est) != std::string::npos, c.cache != 0) << Ini();
        if (c.cache == 0) {
            // With no cache value, no Est_Bo key for any pump may appear in the file.
            EXPECT_EQ(Ini().find("Est_Bo"), std::string::npos) << Ini();
        }
    }
}

TEST_F(JexAnalysisTest, AStatusAnswerWithoutAddressOrStatusMarkerIsRefused) {
    // A status answer lacking the pump-and-nozzle address is refused with ERRO_MSG_STATUS_BO.
    EXPECT_FALSE(Rx(kM, {jex::RESP_STATUS_BO,
                         "\xF8"
                         "06"}));
    EXPECT_EQ(Last(), "AnalisaRxJex - ERRO_MSG_STATUS_BO");
    const size_t linhas = Lines().size();
    // With the address present but another marker before the status, the answer is refused without
    // any new line.
    EXPECT_FALSE(Rx(kM, {jex::RESP_STATUS_BO,
                         "\xF7"
                         "21\xFA"
                         "06"}));
    EXPECT_EQ(Lines().size(), linhas);
    EXPECT_TRUE(Msgs().empty());
}

// The configuration file is read a second time at the first status answer after the open,
// unless the host set the flag itself.
TEST_F(JexAnalysisTest, TheFirstStatusAnswerReadsTheFileAgain) {
    // FlagAbast=1 and MaxJex=2 are not yet in effect here: they are taken from the file only when
    // the first status answer arrives.
    fp.drive.Write(kIni, "[Config_Ini]\r\nFlagAbast=1\r\nMaxJex=2\r\n");
    EXPECT_EQ(D().config.FLAG_OBTEM_ABAST(), 0);
    EXPECT_TRUE(Rx(kM, Module::Status(2, 1, 12)));
    EXPECT_TRUE(D().config.INI_RELIDO());
    EXPECT_EQ(D().config.FLAG_OBTEM_ABAST(), 1);
    EXPECT_EQ(D().polling.JEX_ATUAL(), 2);
    // Values written after that first reread stay unread, since INI_RELIDO keeps the second status
    // answer from reading the file again.
    fp.drive.Write(kIni, "[Config_Ini]\r\nFlagAbast=2\r\nMaxJex=4\r\n");
    EXPECT_TRUE(Rx(kM, Module::Status(2, 1, 12)));
    EXPECT_EQ(D().config.FLAG_OBTEM_ABAST(), 1);
    EXPECT_EQ(D().polling.JEX_ATUAL(), 2);
}

// A price change of the nozzle as the price thread takes it to send.
void EnviaTroca(vormic::Driver& d, int m, int p, int n, int32_t preco, int tipo) {
    // The change is queued and then taken off by Proxima, with a clock fixed at 1000 and a stop
    // flag never set, as the price thread would take it; ASSERT_TRUE here ends only this helper,
    // not the calling test.
    d.precos.Inclui({m, p, n, preco, tipo});
    vormic::FilaTrocaPreco::Troca t;
    std::atomic<bool> parar{false};
    ASSERT_TRUE(d.precos.Proxima(
        t, [] { return 1000u; }, parar));
}

TEST_F(JexAnalysisTest, Status6IsHeldWhileAPriceChangeAwaitsItsConfirmation) {
    // With a change of nozzle 1 taken to send and not yet confirmed, a status 6 of pump 2 is
    // logged but sends no event and leaves polling free.
    EnviaTroca(D(), kM, 2, 1, 4999, 1);
    D().host.LiberaPolling();
    const std::string f = Frame(kM, Module::Status(2, 1, 6));
    EXPECT_TRUE(Rx(f));
    EXPECT_TRUE(Msgs().empty());
    EXPECT_TRUE(D().host.PollingLiberado());
    EXPECT_EQ(Lines(), std::vector<std::string>{"MM_EVENTO_BOMBA_ABASTECENDO         JEX_BO_BI 321"
                                                " - RX " +
                                                f});
    // All four nozzles of pump 2 get TOT_EM_CACHE and PPL_EM_CACHE set to 2, while pump 1's stay
    // at 0.
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(D().bicos.Bico(kM, 2, n).TOT_EM_CACHE, 2);
        EXPECT_EQ(D().bicos.Bico(kM, 2, n).PPL_EM_CACHE, 2);
        EXPECT_EQ(D().bicos.Bico(kM, 1, n).TOT_EM_CACHE, 0);
    }
    // 49209 is 0xC039 in decimal, the value the status table caches for status 6, so the file is
    // written even though the event is held.
    EXPECT_NE(Ini().find("Est_Bo2=49209"), std::string::npos) << Ini();

    // Status 12 of nozzle 3 clears only that nozzle's marks and its pending unlock.
    D().bicos.DestravaPedida(kM, 2, 3);
    EXPECT_TRUE(Rx(kM, Module::Status(2, 3, 12)));
    EXPECT_EQ(D().bicos.Bico(kM, 2, 3).TOT_EM_CACHE, 0);
    EXPECT_EQ(D().bicos.Bico(kM, 2, 3).PPL_EM_CACHE, 0);
    EXPECT_EQ(D().bicos.Bico(kM, 2, 3).DESTRAVA_PENDENTE, 0);
    EXPECT_EQ(D().bicos.Bico(kM, 2, 1).TOT_EM_CACHE, 2);
    EXPECT_EQ(D().bicos.Bico(kM, 2, 4).PPL_EM_CACHE, 2);

    // The confirmation frees the next change: status 6 is reported again.
    EXPECT_TRUE(Rx(kM, Module::Status(2, 1, 13)));
    EXPECT_TRUE(D().precos.TROCA_PRECO_LIBERADA());
    EXPECT_TRUE(Rx(kM, Module::Status(2, 1, 6)));
    // Three events in all: status 12 of nozzle 3, status 13, then status 6 as 0xC039 at index 2.
    ASSERT_EQ(Msgs().size(), 3u);
    EXPECT_EQ(Msgs()[2].msg, 0xC039u);
}

TEST_F(JexAnalysisTest, StatusAnswersClearTheCacheMarksTheyStandFor) {
    // Every mark is set on all four nozzles of pump 2 first, so the test can show which ones
    // status 2 clears.
    for (int n = 1; n <= 4; ++n) {
        D().bicos.TotalGravado(kM, 2, n, true);
        D().bicos.PrecoGravado(kM, 2, n, true);
        D().bicos.PrecoInformado(kM, 2, n);
        D().bicos.DestravaPedida(kM, 2, n);
    }
    D().bicos.StatusGravado(kM, 2, true);
    // Pump 2 stops answering: all its nozzles' marks go, the pending unlocks stay.
    EXPECT_TRUE(Rx(kM, Module::Status(2, 4, 2)));
    for (int n = 1; n <= 4; ++n) {
        const EntradaBico e = D().bicos.Bico(kM, 2, n);
        // The three marks are summed so one check shows each of them back at 0.
        EXPECT_EQ(e.TOT_EM_CACHE + e.PPL_EM_CACHE + e.PPL_INFORMADO, 0);
        EXPECT_EQ(e.DESTRAVA_PENDENTE, 1);
    }
    EXPECT_EQ(D().bicos.Bico(kM, 2, 1).STATUS_EM_CACHE, 0);

    // Status 13 and the undefined status 77 each drop the pump's cached status as well.
    for (int status : {13, 77}) {
        SCOPED_TRACE(status);
        D().bicos.StatusGravado(kM, 2, true);
        EXPECT_TRUE(Rx(kM, Module::Status(2, 3, status)));
        EXPECT_EQ(D().bicos.Bico(kM, 2, 1).STATUS_EM_CACHE, 0);
    }
}

// Only a price that went out is cached when the module confirms it, a type 0 price too.
TEST_F(JexAnalysisTest, Status13CachesThePriceSent) {
    D().bicos.TrocaPedida(kM, 2, 2, 7777, 1);  // typed, but never sent out
    // The change only recorded by TrocaPedida was never taken by the price thread, so its
    // confirmation writes no price key.
    EXPECT_TRUE(Rx(kM, Module::Status(2, 2, 13)));
    EXPECT_EQ(Ini().find("Ppl_Bo2_Bi2"), std::string::npos) << Ini();

    EnviaTroca(D(), kM, 2, 1, 4999, 1);
    EXPECT_TRUE(Rx(kM, Module::Status(2, 1, 13)));
    EnviaTroca(D(), kM, 2, 3, 5123, 0);
    EXPECT_TRUE(Rx(kM, Module::Status(2, 3, 13)));
    // The file value is the price with its type as the last digit: 4999 of type 1 gives 49991,
    // 5123 of type 0 gives 51230.
    EXPECT_NE(Ini().find("Ppl_Bo2_Bi1=49991"), std::string::npos) << Ini();
    EXPECT_NE(Ini().find("Ppl_Bo2_Bi3=51230"), std::string::npos) << Ini();
    // Each confirmation removes its change from the queue, leaving it empty.
    EXPECT_TRUE(D().precos.Fila().empty());
}

// One value of a nozzle: its event, its line; a total is cached too.
TEST_F(JexAnalysisTest, ValueAnswersSendTheirValue) {
    struct Case {
        int code;
        long value;
        uint32_t msg;
        const char* line;
        const char* no_address;
        const char* no_marker;
    };
    // Codes 3, 4, 5 and 14 each report one value of pump 2, nozzle 1; the error lines differ
    // between a missing address and a wrong marker.
    const Case cases[] = {
        {3, 12345, 0xC03F, "MM_EVENTO_BOMBA_ENVIOU_VOLUME       JEX_BO_BI ",
         "AnalisaRxJex - ERRO_MSG_OBTEM_VOL", "AnalisaRxJex - ERRO_MSG_OBTEM_VOL   - JEX_BO_BI "},
        {4, 123456789, 0xC040, "MM_EVENTO_BOMBA_ENVIOU_TOTAL        JEX_BO_BI ",
         "AnalisaRxJex - ERRO_MSG_OBTEM_TOT", "AnalisaRxJex - ERRO_MSG_OBTEM_TOT    - JEX_BO_BI "},
        {5, 49991, 0xC03E, "MM_EVENTO_BOMBA_ENVIOU_PRECO        JEX_BO_BI ",
         "AnalisaRxJex - ERRO_MSG_OBTEM_PPL", "AnalisaRxJex - ERRO_MSG_OBTEM_PPL    - JEX_BO_BI "},
        {14, 5000, 0xC052, "MM_JEX_EVENTO_INFO_VALOR_ABAST      JEX_BO_BI ",
         "AnalisaRxJex - ERRO_JEX_INFO_VAL_BO_ABAST",
         "AnalisaRxJex - ERRO_INFO_VALOR_ABAST   - JEX_BO_BI "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The value is echoed unchanged, as lparam and after " LPARAM " in the line.
        const std::string f = Frame(kM, Module::Value(c.code, 2, 1, c.value));
        EXPECT_TRUE(Rx(f));
        EXPECT_EQ(Last(), c.line + std::to_string(kW) + " LPARAM " + std::to_string(c.value) +
                              " - RX " + f);
        ASSERT_FALSE(Msgs().empty());
        EXPECT_EQ(Msgs().back().msg, c.msg);
        EXPECT_EQ(Msgs().back().wparam, kW);
        EXPECT_EQ(Msgs().back().lparam, c.value);
        // Only code 4 writes the total, and the file keeps it for the cases after it, so the key
        // is there from code 4 onward; no case writes a price key.
        EXPECT_EQ(Ini().find("Tot_Bo2_Bi1=123456789") != std::string::npos, c.code >= 4);
        EXPECT_EQ(Ini().find("Ppl_Bo"), std::string::npos);

        const size_t n = Msgs().size();
        // Without the pump address, then with another marker.
        std::string sem = f;
        // Byte 5 replaced by the status marker removes the pump address; byte 8 replaced keeps the
        // address but changes the value's marker, which is why only that line ends with kW.
        sem[5] = static_cast<char>(jex::MARCA_STATUS);
        EXPECT_FALSE(Rx(sem));
        EXPECT_EQ(Last(), c.no_address);
        std::string outra = f;
        outra[8] = static_cast<char>(jex::MARCA_STATUS);
        EXPECT_FALSE(Rx(outra));
        EXPECT_EQ(Last(), c.no_marker + std::to_string(kW));
        // Neither refused frame adds an event.
        EXPECT_EQ(Msgs().size(), n);
    }
}

// A record was acknowledged and the module's ACK does not come: each poll answer sends the
// ACK again, five times; the sixth gives up (and tells the host when a command waited).
TEST_F(JexAnalysisTest, PollAnswersWhileAnAckIsAwaitedResendItFiveTimesThenGiveUp) {
    for (bool comando : {false, true}) {
        SCOPED_TRACE(comando);
        // The count starts at 0 and the wait for module 2's ACK is armed, once without and once
        // with a command pending.
        D().espera_ack.DefineTentativaAck(0);
        D().espera_ack.Arma(2, comando);
        const size_t acks = Acks(2);
        const size_t msgs = Msgs().size();
        for (int i = 1; i <= 5; ++i) {
            // Each poll answer during the wait logs the attempt number and writes the ACK to the
            // module again.
            EXPECT_TRUE(Rx(2, {jex::RESP_POLLING, ""}));
            EXPECT_EQ(Last(), "*** TENTATIVA_ESPERA_ACK - JEX: 2 NUM_TENT: " + std::to_string(i));
            EXPECT_TRUE(D().espera_ack.AGUARDA_ACK());
        }
        EXPECT_EQ(Acks(2), acks + 5);
        EXPECT_EQ(IndexOf("EnviaAckNakJex  - ENVIOU_ACK_NAK_JEX: 2 PARAM: 06", 4) >= 0, true);
        // The sixth poll answer gives up: it logs the maximum, writes no ACK, clears both wait
        // flags and resets the count to 0.
        EXPECT_TRUE(Rx(2, {jex::RESP_POLLING, ""}));
        EXPECT_EQ(Last(), "*** ERRO_MAX_TENTATIVA_ESPERA_ACK - JEX: 2 NUM_MAX: 4");
        EXPECT_FALSE(D().espera_ack.AGUARDA_ACK());
        EXPECT_FALSE(D().espera_ack.AGUARDA_ACK_CMD());
        EXPECT_EQ(Acks(2), acks + 5);
        EXPECT_EQ(D().espera_ack.CONTA_TENTATIVA_ACK(), 0);
        // Only when a command waited is the host told, with event 0xC058, wParam 200 and lparam 7.
        if (comando) {
            ASSERT_EQ(Msgs().size(), msgs + 1);
            EXPECT_EQ(Msgs().back().msg, 0xC058u);
            EXPECT_EQ(Msgs().back().wparam, 200u);
            EXPECT_EQ(Msgs().back().lparam, 7);
        } else {
            EXPECT_EQ(Msgs().size(), msgs);
        }
    }
}

// The version lines come at most every 900 s per module.
TEST_F(JexAnalysisTest, VersionLinesArePacedBy900Seconds) {
    const Answer versao{jex::RESP_POLLING,
                        "\xF4"
                        "1037"};
    const std::vector<std::string> par = {"JEX_VORMIC 2 - VERSAO 1.0.3.7",
                                          "VORMIC.DLL     VERSAO 1.8.1.2 R1"};
    // A stamp below 100 (never set) lets the lines out at once.
    EXPECT_TRUE(Rx(2, versao));
    EXPECT_EQ(Lines(), par);

    fp.clock.AdvanceMs(5000);
    // Setting the stamp to now, 5000 ms in, starts the 900 s window: the answer at once and the
    // one exactly 900000 ms later write nothing.
    D().polling.DefineTickVersao(2, D().relogio.Agora());
    EXPECT_TRUE(Rx(2, versao));
    fp.clock.AdvanceMs(900000);
    EXPECT_TRUE(Rx(2, versao));
    EXPECT_EQ(Lines().size(), 2u);
    // One more millisecond puts the elapsed time past 900 s, so the pair is written and the stamp
    // restarts, keeping the answer right after it silent.
    fp.clock.AdvanceMs(1);
    EXPECT_TRUE(Rx(2, versao));
    EXPECT_EQ(Lines().size(), 4u);
    EXPECT_TRUE(Rx(2, versao));
    EXPECT_EQ(Lines().size(), 4u);

    // A poll answer without a version field is still accepted, but logged as
    // ERRO_MSG_RESP_POLLING.
    EXPECT_TRUE(Rx(2, {jex::RESP_POLLING, ""}));
    EXPECT_EQ(Last(), "AnalisaRxJex - ERRO_MSG_RESP_POLLING");
    EXPECT_TRUE(Msgs().empty());
}

struct ModuleCase {
    const char* name;
    JexAnalysisTest::Answer answer;
    bool result;
    std::vector<std::pair<uint32_t, int32_t>> events;  // wParam 300
    std::vector<std::string> lines;                    // "RX" stands for the frame
};

// The module-wide answers and their refusals.
TEST_F(JexAnalysisTest, ModuleAnswersSendTheirEvents) {
    // Each case gives its result, its events with wParam 300 and its new lines; "4B1" becomes
    // NUM_BO 4, MODO_OP B, TIPO_BO 1 and lparam 0x4B1; "42" of answer 15 becomes four events, 1,
    // 42, 0 and 0; and a byte other than the NAK counts as an ACK.
    const ModuleCase cases[] = {
        {"06", {6, ""}, true, {}, {"AnalisaRxJex - NAO_IMPLEMENTADO - RESP_CMD_TIPO_BO"}},
        {"07",
         {7,
          "\xFD"
          "4B1"},
         true,
         {{0xC054, 0x4B1}},
         {"AnalisaRxJex - RESP_CMD_OBTEM_CONFIG_JEX - JEX 3 - NUM_BO: 4 - MODO_OP: B - TIPO_BO: 1 "
          "- RX RX"}},
        {"07 without marker",
         {7,
          "\xF7"
          "214B1"},
         false,
         {},
         {"AnalisaRxJex - RESP_CMD_OBTEM_CONFIG_JEX - JEX_BO_BI - 321 - RX RX"}},
        {"08",
         {8,
          "\xFE"
          "0012"},
         true,
         {{0xC050, 12}},
         {"MM_JEX_EVENTO_NUM_ABAST_OFF         JEX_BO_BI 300 LPARAM 12"}},
        {"08 without marker",
         {8,
          "\xFD"
          "0012"},
         false,
         {},
         {"AnalisaRxJex - RESP_CMD_OBTEM_NUM_ABAST_OFF - 0 - RX RX"}},
        {"11 without marker",
         {11, "1A2B"},
         false,
         {},
         {"AnalisaRxJex - ERRO_OBTEM_ERRO_CRC_TAB - JEX 3"}},
        {"12 NAK",
         Module::Ack(true),
         true,
         {},
         {"*** JEX_INFORMOU_NAK\t             JEX_BO_BI 300 RX RX"}},
        {"12 ACK unprompted",
         Module::Ack(),
         true,
         {{0xC058, 6}},
         {"JEX_RESPONDEU_ACK\t\t\t        JEX_BO_BI 300"}},
        {"12 other byte",
         {12, "x"},
         true,
         {{0xC058, 6}},
         {"JEX_RESPONDEU_ACK\t\t\t        JEX_BO_BI 300"}},
        {"15",
         {15,
          "\xFF"
          "42"},
         true,
         {{0xC01F, 1}, {0xC020, 42}, {0xC021, 0}, {0xC022, 0}},
         {"MM_EVENTO_CODIGO_ESPECIAL           JEX_BO_BI 300 LPARAM 1",
          "MM_EVENTO_RETORNO_ESPECIAL_1        JEX_BO_BI 300 LPARAM 42 - RX RX",
          "MM_EVENTO_RETORNO_ESPECIAL_2        JEX_BO_BI 300 LPARAM 0 - RX 0",
          "MM_EVENTO_RETORNO_ESPECIAL          JEX_BO_BI 300 LPARAM 0 - RX 0"}},
        {"15 without marker",
         {15,
          "\xFE"
          "42"},
         false,
         {},
         {"AnalisaRxJex - JEX_INFO_VAL_LOOP_CORRENTE   - JEX_BO_BI 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t msgs = Msgs().size();
        const size_t linhas = Lines().size();
        // Pauses are cleared per case so each count and position below belongs to that answer
        // alone.
        pausas.clear();
        pausas_antes.clear();
        const std::string f = Frame(kM, c.answer);
        EXPECT_EQ(Rx(f), c.result);
        const auto m = Msgs();
        ASSERT_EQ(m.size(), msgs + c.events.size());
        for (size_t i = 0; i < c.events.size(); ++i) {
            EXPECT_EQ(m[msgs + i].msg, c.events[i].first);
            EXPECT_EQ(m[msgs + i].wparam, 300u);
            EXPECT_EQ(m[msgs + i].lparam, c.events[i].second);
        }
        const auto l = Lines();
        ASSERT_EQ(l.size(), linhas + c.lines.size());
        for (size_t i = 0; i < c.lines.size(); ++i) {
            std::string esperada = c.lines[i];
            // rfind finds the last " RX RX"; rx + 4 is the second "RX", replaced by the frame, so
            // lines such as "- RX 0" stay as written.
            const size_t rx = esperada.rfind(" RX RX");
            if (rx != std::string::npos) esperada.replace(rx + 4, 2, f);
            EXPECT_EQ(l[linhas + i], esperada);
        }
        // Answer 08 waits once before its event, answer 15 before each of its four.
        const size_t esperadas = c.result && c.answer.code == 8    ? 1
                                 : c.result && c.answer.code == 15 ? 4
                                                                   : 0;
        EXPECT_EQ(pausas.size(), esperadas);
        for (size_t i = 0; i < pausas.size(); ++i) {
            EXPECT_EQ(pausas[i], 100u);
            // Each pause is 100 ms, and the i-th comes when msgs + i messages have gone, that is
            // just before the i-th event.
            EXPECT_EQ(pausas_antes[i], msgs + i);
        }
    }
}

TEST_F(JexAnalysisTest, AnAckAnswerEndsTheWaitAndResetsTheCountOnlyForACommand) {
    // Armed without a command, an ACK ends the wait but leaves the count at 3.
    D().espera_ack.Arma(kM, false);
    D().espera_ack.DefineTentativaAck(3);
    EXPECT_TRUE(Rx(kM, Module::Ack()));
    EXPECT_FALSE(D().espera_ack.AGUARDA_ACK());
    EXPECT_EQ(D().espera_ack.CONTA_TENTATIVA_ACK(), 3);
    D().espera_ack.Arma(kM, true);
    // While a command waits, a NAK keeps AGUARDA_ACK_CMD set; only the next ACK clears both flags
    // and resets the count to 0.
    EXPECT_TRUE(Rx(kM, Module::Ack(true)));
    EXPECT_TRUE(D().espera_ack.AGUARDA_ACK_CMD());
    EXPECT_TRUE(Rx(kM, Module::Ack()));
    EXPECT_FALSE(D().espera_ack.AGUARDA_ACK());
    EXPECT_FALSE(D().espera_ack.AGUARDA_ACK_CMD());
    EXPECT_EQ(D().espera_ack.CONTA_TENTATIVA_ACK(), 0);
}

// Answer 10: the module's event with its name; the loop adjustment is over.
TEST_F(JexAnalysisTest, ModuleEventsAreReportedWithTheirName) {
    // Nozzle 1's PPL_INFORMADO and the pump's cached status are set so the test can show answer 10
    // clearing them.
    D().bicos.PrecoInformado(kM, 2, 1);
    D().bicos.StatusGravado(kM, 2, true);
    struct Case {
        std::string digits;
        int32_t code;
        const char* text;
    };
    // Event 07 has a name after "=", while 36 has an empty name and is written with three digits
    // as 036.
    for (const Case& c :
         {Case{"07", 7, " EVENTO 07 = EVENTO_TAM_MAX_MSG_RX"}, Case{"36", 36, " EVENTO 036 = "}}) {
        // The frame carries address 21, pump 2 and nozzle 1 as in kW, then the event digits after
        // their marker.
        const std::string f = Frame(kM, {10,
                                         "\xF7"
                                         "21\xF8" +
                                             c.digits});
        EXPECT_TRUE(Rx(f));
        EXPECT_EQ(Msgs().back().msg, 0xC053u);
        EXPECT_EQ(Msgs().back().wparam, kW);
        EXPECT_EQ(Msgs().back().lparam, c.code);
        const std::string inicio =
            "*** JEX_INFORMOU_EVENTO             JEX_BO_BI 321" + std::string(c.text);
        EXPECT_EQ(Last().substr(0, inicio.size()), inicio);
        // The line ends with " RX " and the frame; what lies between the name and that tail is not
        // checked.
        EXPECT_EQ(Last().substr(Last().size() - f.size() - 4), " RX " + f);
    }
    EXPECT_EQ(D().bicos.Bico(kM, 2, 1).PPL_INFORMADO, 0);
    EXPECT_EQ(D().bicos.Bico(kM, 2, 1).STATUS_EM_CACHE, 0);

    const size_t n = Msgs().size();
    // Without the address the answer is refused with ERRO_MSG_INFO_EVENTO; with the address but
    // another marker it is refused silently; neither sends an event.
    EXPECT_FALSE(Rx(kM, {10,
                         "\xF8"
                         "07"}));
    EXPECT_EQ(Last(), "AnalisaRxJex - ERRO_MSG_INFO_EVENTO");
    const size_t linhas = Lines().size();
    EXPECT_FALSE(Rx(kM, {10,
                         "\xF7"
                         "21\xFA"
                         "07"}));
    EXPECT_EQ(Lines().size(), linhas);
    EXPECT_EQ(Msgs().size(), n);
}

// Answer 11: the host hears of the first table-CRC error after the open and of every fourth
// after it; each time the CRC is read from the file again.
TEST_F(JexAnalysisTest, TableCrcErrorsAreReportedOnTheFirstAndEveryFourth) {
    // The field 00FF reaches the host as lparam 255.
    const Answer erro{11,
                      "\xF2"
                      "00FF"};
    const std::string f = Frame(kM, erro);
    std::vector<int> eventos;
    for (int i = 1; i <= 6; ++i) {
        // A new CRC is written before each answer; CRC_TAB takes it only on the answers that are
        // reported, showing the file is reread just then.
        fp.drive.Write(kIni, "[Config_Ini]\r\nCRC=" + std::to_string(1000 + i) + "\r\n");
        const size_t n = Msgs().size();
        EXPECT_TRUE(Rx(f));
        if (Msgs().size() > n) {
            eventos.push_back(i);
            EXPECT_EQ(Msgs().back().msg, 0xC051u);
            EXPECT_EQ(Msgs().back().wparam, 300u);
            EXPECT_EQ(Msgs().back().lparam, 255);
            EXPECT_EQ(Last(), "MM_JEX_EVENTO_ERRO_CRC_TAB          JEX 3 LPARAM 255 - RX " + f);
            EXPECT_EQ(D().config.CRC_TAB(), 1000u + i);
        } else {
            EXPECT_NE(D().config.CRC_TAB(), 1000u + i);
        }
    }
    // Reported on answers 1 and 5: the first after the open, then the fourth one after it.
    EXPECT_EQ(eventos, (std::vector<int>{1, 5}));
    // The open starts the count again.
    D().analise.Zera();
    EXPECT_TRUE(Rx(f));
    EXPECT_EQ(Msgs().size(), 3u);
}

TEST_F(JexAnalysisTest, TheAckFrameAndItsLines) {
    // The ACK frame to module 11 starts with STX, the module byte, a marker, command "23" and the
    // ACK byte.
    D().EnviaAckNak(11, jex::ACK);
    ASSERT_EQ(L().Escritas().size(), 1u);
    EXPECT_EQ(L().Escritas()[0].frame.substr(0, 6),
              "\x02"
              "B\xF9"
              "23\x06");
    EXPECT_EQ(Last(), "EnviaAckNakJex  - ENVIOU_ACK_NAK_JEX: 11 PARAM: 06");
    // With the link closed, the same call writes an error line instead of the frame.
    L().Fecha();
    D().EnviaAckNak(11, jex::ACK);
    EXPECT_EQ(Last(), "EnviaAckNak - *** ERRO_ENVIOU_ACK_NAK_JEX: 11 PARAM: 06");
}

// A status 8 of a nozzle whose unlock is pending hands command 12 to the polling thread, once.
TEST_F(JexAnalysisTest, Status8UnlocksAPendingNozzleOnce) {
    // Pauses become no-ops, since here the real polling thread runs, opened with a window handle
    // after the master is closed.
    D().analise.pausa = [](uint32_t) {};
    D().WindowHandle(kHwnd);
    L().FechaMaster();
    ASSERT_EQ(D().OpenDevice(4), 1);
    // Waiting for one poll makes sure the thread is running before the unlock is asked for.
    ASSERT_TRUE(WaitPolls(1));
    D().bicos.DestravaPedida(kM, 2, 1);
    const std::string f = Frame(kM, Module::Status(2, 1, 8));
    EXPECT_TRUE(Rx(f));
    jex::Frame cmd = {};
    const std::string destrava(reinterpret_cast<const char*>(cmd),
                               jex::MontaFrameDestravaBomba(cmd, kM, 2, 1));
    // The command goes through the polling thread, so the test waits up to 5000 ms for it and
    // compares it with the frame MontaFrameDestravaBomba builds.
    ASSERT_TRUE(L().Espera([&] { return !L().Comandos().empty(); }, 5000));
    EXPECT_EQ(L().Comandos(), std::vector<std::string>{destrava});
    EXPECT_EQ(D().bicos.Bico(kM, 2, 1).DESTRAVA_PENDENTE, 0);
    // The command line is logged no earlier than the status 8 event line.
    EXPECT_GE(IndexOf("CMD_DESTRAVA_BOMBA_ENVIADO          - JEX_BO_BI 321"),
              IndexOf("MM_EVENTO_BOMBA_BLOQUEADA           JEX_BO_BI 321 - RX " + f));
    EXPECT_EQ(Messages(0xC03A), 1u);

    // A second status 8 sends its event again, but with the pending unlock cleared, two more
    // polling cycles bring no second command.
    EXPECT_TRUE(Rx(f));
    EXPECT_EQ(Messages(0xC03A), 2u);
    EXPECT_TRUE(WaitCycles(2));
    EXPECT_EQ(L().Comandos().size(), 1u);
}

}  // namespace
