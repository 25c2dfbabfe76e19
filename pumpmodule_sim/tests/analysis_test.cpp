// Answers from the modules -> window messages, log lines and ACK frames.
#include <string>
#include <vector>

#include "analysis_fixture.h"

namespace {

using Msg = testsupport::CaptureWindow::Message;

// Each test builds its driver lazily through D(), so window messages, log lines and link writes
// pile up over all the cases of one test; the loops below check counts and last lines relative to
// what came before.
class AnalysisTest : public VormicSimTest {
  protected:
    // The whole string goes to AnalisaRxJex, its size included, so a zero byte inside the frame
    // still reaches the analysis.
    bool Analisa(const std::string& rx) {
        return D().AnalisaRxJex(reinterpret_cast<const uint8_t*>(rx.data()), rx.size());
    }
    // Two decimal digits for v from 0 to 99, e.g. 7 gives "07" and 14 gives "14"; above 99 the
    // first character is no longer a digit.
    static std::string Dois(int v) {
        return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
    }
};

// Answer code 2 from module 14, pump 3, nozzle 2 gives wParam 1432 (14*100 + 3*10 + 2). Each
// status without a message of its own (0, 1, 7, 10, 11, 15, 99) falls back to 0xC034.
TEST_F(AnalysisTest, StatusAnswersGiveTheirMessages) {
    struct Caso {
        int status;
        uint32_t msg;
        std::string name;
    };
    const std::vector<Caso> casos = {
        {0, 0xC034, "MM_EVENTO_BOMBA_ERRO_INDEFINIDO     JEX_BO_BI "},
        {1, 0xC034, "MM_EVENTO_BOMBA_ERRO_INDEFINIDO     JEX_BO_BI "},
        {2, 0xC035, "MM_EVENTO_BOMBA_NAO_RESPONDE        JEX_BO_BI "},
        {3, 0xC036, "MM_EVENTO_BOMBA_PEDE_AUTORIZACAO    JEX_BO_BI "},
        {4, 0xC037, "MM_EVENTO_BOMBA_LIBERADA            JEX_BO_BI "},
        {5, 0xC038, "MM_EVENTO_BOMBA_RESERVADA_PREPAGO   JEX_BO_BI "},
        {6, 0xC039, "MM_EVENTO_BOMBA_ABASTECENDO         JEX_BO_BI "},
        {7, 0xC034, "MM_EVENTO_BOMBA_ERRO_INDEFINIDO     JEX_BO_BI "},
        {8, 0xC03A, "MM_EVENTO_BOMBA_BLOQUEADA           JEX_BO_BI "},
        {9, 0xC03B, "MM_EVENTO_BOMBA_DESBLOQUEADA        JEX_BO_BI "},
        {10, 0xC034, "MM_EVENTO_BOMBA_ERRO_INDEFINIDO     JEX_BO_BI "},
        {11, 0xC034, "MM_EVENTO_BOMBA_ERRO_INDEFINIDO     JEX_BO_BI "},
        {12, 0xC03C, "MM_EVENTO_BOMBA_PRONTA              JEX_BO_BI "},
        {13, 0xC03D, "MM_EVENTO_BOMBA_TROCOU_PRECO         JEX_BO_BI "},
        {14, 0xC056, "MM_EVENTO_BOMBA_AGUARDANDO_CARTAO    JEX_BO_BI "},
        {15, 0xC034, "MM_EVENTO_BOMBA_ERRO_INDEFINIDO     JEX_BO_BI "},
        {99, 0xC034, "MM_EVENTO_BOMBA_ERRO_INDEFINIDO     JEX_BO_BI "},
    };
    // Sent() is not cleared between cases, so case i must be message i and the count must be
    // exactly i + 1.
    for (size_t i = 0; i < casos.size(); ++i) {
        const auto& c = casos[i];
        // The literals are split because a hex escape takes every hex digit after it: "\xF732"
        // would be a single character, not 0xF7 followed by "32".
        const std::string rx = Rx(14, 2,
                                  "\xF7"
                                  "32\xF8" +
                                      Dois(c.status));
        EXPECT_TRUE(Analisa(rx)) << c.status;
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), i + 1) << c.status;
        EXPECT_EQ(sent[i].msg, c.msg) << c.status;
        EXPECT_EQ(sent[i].hwnd, kHwnd);
        EXPECT_EQ(sent[i].wparam, 1432u);
        EXPECT_EQ(sent[i].lparam, 0);
        // The status line carries the name, wParam, " - RX " and the frame as received.
        EXPECT_EQ(Lines().back(), c.name + "1432 - RX " + rx) << c.status;
    }
}

// wParam is module*100 + pump*10 + nozzle, or module*100 where the answer has no pump and nozzle.
// lParam is the field as sent: decimal for volume, total, price and fuelling value ("0004562"
// gives 4562), hex for configuration and CRC errors ("4B5" gives 0x4B5, "1A2B" gives 6699).
TEST_F(AnalysisTest, ValueAnswersGiveTheirValuesAsReceived) {
    struct Caso {
        std::string rx;
        uint32_t msg, wparam;
        int32_t lparam;
        std::string line;  // without " - RX " and the frame where the line has them
        bool com_rx;
    };
    const std::vector<Caso> casos = {
        {Rx(1, 3,
            "\xF7"
            "12\xFA"
            "0004562"),
         0xC03F, 112, 4562, "MM_EVENTO_BOMBA_ENVIOU_VOLUME       JEX_BO_BI 112 LPARAM 4562", true},
        {Rx(2, 4,
            "\xF7"
            "21\xFB"
            "123456789"),
         0xC040, 221, 123456789,
         "MM_EVENTO_BOMBA_ENVIOU_TOTAL        JEX_BO_BI 221 LPARAM 123456789", true},
        {Rx(16, 5,
            "\xF7"
            "44\xFC"
            "0004599"),
         0xC03E, 1644, 4599, "MM_EVENTO_BOMBA_ENVIOU_PRECO        JEX_BO_BI 1644 LPARAM 4599",
         true},
        {Rx(3, 14,
            "\xF7"
            "11\xFA"
            "0000150"),
         0xC052, 311, 150, "MM_JEX_EVENTO_INFO_VALOR_ABAST      JEX_BO_BI 311 LPARAM 150", true},
        {Rx(5, 7,
            "\xFD"
            "4B5"),
         0xC054, 500, 0x4B5,
         "AnalisaRxJex - RESP_CMD_OBTEM_CONFIG_JEX - JEX 5 - NUM_BO: 4 - MODO_OP: B - TIPO_BO: 5",
         true},
        {Rx(6, 8,
            "\xFE"
            "0042"),
         0xC050, 600, 42, "MM_JEX_EVENTO_BOMBA_NUM_ABAST_OFF   JEX_BO_BI 600 LPARAM 42", false},
        {Rx(10, 11,
            "\xF2"
            "00FF"),
         0xC051, 1000, 255, "MM_JEX_EVENTO_ERRO_CRC_TAB       JEX A LPARAM 255", true},
        {Rx(1, 11,
            "\xF2"
            "1A2B"),
         0xC051, 100, 6699, "MM_JEX_EVENTO_ERRO_CRC_TAB       JEX 1 LPARAM 6699", true},
    };
    for (const auto& c : casos) {
        // The count before the case, so that exactly one new message is expected.
        const size_t antes = Sent().size();
        EXPECT_TRUE(Analisa(c.rx)) << c.line;
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), antes + 1) << c.line;
        EXPECT_EQ(sent.back().msg, c.msg) << c.line;
        EXPECT_EQ(sent.back().wparam, c.wparam) << c.line;
        EXPECT_EQ(sent.back().lparam, c.lparam) << c.line;
        // Most value lines end with " - RX " and the frame; the code 8 line (offline fuelling
        // count) has neither.
        EXPECT_EQ(Lines().back(), c.com_rx ? c.line + " - RX " + c.rx : c.line);
    }
}

// Answer code 10 from module 2, pump 1, nozzle 3 gives wParam 213 and the event code as lParam.
// Codes this build has no name for (26, 37, 0) are logged as "***NAO_ENCONTRADO".
TEST_F(AnalysisTest, ModuleEventsCarryThisBuildsNames) {
    struct Caso {
        int codigo;
        std::string nome;
    };
    const std::vector<Caso> casos = {
        {1, "EVENTO_ERRO_END_FLASH_A"}, {7, "EVENTO_TAM_MAX_MSG_RX"},
        {8, "EVENTO_ERRO_LRC1_SL"},     {9, "EVENTO_ERRO_LRC2_SL"},
        {10, "EVENTO_ERRO_ETX_SL"},     {14, "ERRO_RECEBEU_NAK_SL"},
        {22, "ERRO_FUNC_RESP_CMD_SL"},  {25, "EVENTO_RECUSA_PREPAGO_MODO_C"},
        {26, "***NAO_ENCONTRADO"},      {37, "***NAO_ENCONTRADO"},
        {0, "***NAO_ENCONTRADO"},
    };
    for (const auto& c : casos) {
        // The event is logged as "0" followed by the code, so 7 is written "07" and 22 is written
        // "022".
        const std::string rx = Rx(2, 10,
                                  "\xF7"
                                  "13\xF8" +
                                      Dois(c.codigo));
        EXPECT_TRUE(Analisa(rx));
        ASSERT_FALSE(Sent().empty());
        EXPECT_EQ(Sent().back().msg, 0xC053u);
        EXPECT_EQ(Sent().back().wparam, 213u);
        EXPECT_EQ(Sent().back().lparam, c.codigo);
        EXPECT_EQ(Lines().back(), "***JEX_INFORMOU_EVENTO              JEX_BO_BI 213 EVENTO 0" +
                                      std::to_string(c.codigo) + " = " + c.nome + " RX " + rx);
    }
}

// Every case must return false. Across all the cases, no window message and no frame on the link
// may come out.
TEST_F(AnalysisTest, MalformedAnswersAreRefusedWithoutAMessage) {
    struct Caso {
        std::string rx;
        std::string line;  // "" : the frame's own refusal line is checked elsewhere
    };
    // The raw frames built from stx carry no check characters; Rx cannot give them, since they
    // need a module character or layout it would not write.
    const std::string stx = "\x02";
    const std::vector<Caso> casos = {
        {stx + "1\xF5"
               "02\xF7"
               "11\xF8"
               "04\xF0",
         "blAnalisaRxJex - ***MSG_FORA_DE_PADRAO:"},
        {stx + "1", "blAnalisaRxJex - ***MSG_FORA_DE_PADRAO:"},
        {Rx(1, 2,
            "\xF8"
            "04"),
         "AnalisaRxJex - ERRO_MSG_STATUS_BO"},
        {Rx(1, 2,
            "\xF7"
            "11\xFA"
            "04"),
         "AnalisaRxJex - ERRO_RESP_STATUS_BO: "},
        {Rx(1, 2,
            "\xF7"
            "11\xF8"
            "4"),
         "AnalisaRxJex - ERRO_VALOR_INVALIDO - JEX_BO_BI 111 - RX "},
        {Rx(1, 3,
            "\xFA"
            "0000100"),
         "AnalisaRxJex - ERRO_MSG_OBTEM_VOL"},
        {Rx(1, 3,
            "\xF7"
            "12\xFB"
            "0000100"),
         "AnalisaRxJex - ERRO_MSG_OBTEM_VOL   - JEX_BO_BI 112"},
        {Rx(1, 3,
            "\xF7"
            "12\xFA"
            "00A0100"),
         "AnalisaRxJex - ERRO_VALOR_INVALIDO - JEX_BO_BI 112 - RX "},
        {Rx(1, 4,
            "\xF7"
            "12\xFA"
            "000000100"),
         "AnalisaRxJex - ERRO_MSG_OBTEM_TOT    - JEX_BO_BI 112"},
        {Rx(1, 5,
            "\xF7"
            "12\xFA"
            "0000100"),
         "AnalisaRxJex - ERRO_MSG_OBTEM_PPL    - JEX_BO_BI 112"},
        {Rx(1, 5, ""), "AnalisaRxJex - ERRO_MSG_OBTEM_PPL"},
        {Rx(1, 14,
            "\xF7"
            "12\xFC"
            "0000100"),
         "AnalisaRxJex - ERRO_INFO_VALOR_ABAST   - JEX_BO_BI 112"},
        {Rx(1, 14,
            "\xFA"
            "0000100"),
         "AnalisaRxJex - ERRO_JEX_INFO_VAL_BO_ABAST"},
        {Rx(2, 7,
            "\xF7"
            "31"
            "A"),
         "AnalisaRxJex - RESP_CMD_OBTEM_CONFIG_JEX - JEX_BO_BI - 231 - RX "},
        {Rx(2, 8, "0042"), "AnalisaRxJex - RESP_CMD_OBTEM_NUM_ABAST_OFF - 0 - RX "},
        {Rx(2, 10,
            "\xF7"
            "31\xFA"
            "05"),
         "AnalisaRxJex - ERRO_RRESP_INFO_EVENTO: "},
        {Rx(2, 10, "05"), "AnalisaRxJex - ERRO_MSG_INFO_EVENTO"},
        {Rx(11, 11,
            "\xF3"
            "00FF"),
         "AnalisaRxJex - ERRO_OBTEM_ERRO_CRC_TAB - JEX B"},
        {Rx(11, 11,
            "\xF2"
            "00FG"),
         "AnalisaRxJex - ERRO_VALOR_INVALIDO - JEX_BO_BI 0 - RX "},
        // Addresses outside the tables: module character, pump or nozzle digit.
        {stx + "0\xF6"
               "02\xF7"
               "11\xF8"
               "04\xF0",
         "AnalisaRxJex - ERRO_ENDERECO_FORA_DA_TABELA - RX "},
        {stx + "H\xF6"
               "01\xF4"
               "1234\xF0",
         "AnalisaRxJex - ERRO_ENDERECO_FORA_DA_TABELA - RX "},
        {Rx(1, 2,
            "\xF7"
            "51\xF8"
            "04"),
         "AnalisaRxJex - ERRO_ENDERECO_FORA_DA_TABELA - RX "},
        {Rx(1, 3,
            "\xF7"
            "1/\xFA"
            "0000100"),
         "AnalisaRxJex - ERRO_ENDERECO_FORA_DA_TABELA - RX "},
    };
    for (const auto& c : casos) {
        EXPECT_FALSE(Analisa(c.rx)) << c.line;
        // The expected frame is cut at its first zero byte, if it has one.
        const std::string frame = c.rx.substr(0, c.rx.find('\0'));
        const std::string last = Lines().back();
        // Lines ending with " - RX " or ": " carry the frame after them.
        const bool com_frame =
            c.line.ends_with(" - RX ") || c.line.ends_with(":") || c.line.ends_with(": ");
        EXPECT_EQ(last, com_frame ? c.line + frame : c.line);
    }
    EXPECT_TRUE(Sent().empty());
    // No refusal writes anything to the link, not even a NAK.
    EXPECT_TRUE(L().Escritas().empty());
}

// Answer codes 15, 0 and 99, and a hand-built frame, are accepted but only logged with the frame.
// Code 6 is accepted and logged as not implemented. None of them posts a message.
TEST_F(AnalysisTest, UndefinedAnswersAreOnlyLogged) {
    for (const std::string& rx : {Rx(1, 15,
                                     "\xFF"
                                     "01"),
                                  Rx(1, 0, ""), Rx(1, 99, ""),
                                  std::string("\x02"
                                              "1\xF6"
                                              "1A\xF0")}) {
        EXPECT_TRUE(Analisa(rx));
        EXPECT_EQ(Lines().back(), "blAnalisaRxJex - ***MSG_INDEFINIDA:" + rx);
    }
    EXPECT_TRUE(Analisa(Rx(1, 6,
                           "\xF7"
                           "11")));
    EXPECT_EQ(Lines().back(), "AnalisaRxJex - NAO_IMPLEMENTADO - RESP_CMD_TIPO_BO");
    EXPECT_TRUE(Sent().empty());
}

TEST_F(AnalysisTest, EachModulesVersionIsLoggedOncePerLoad) {
    EXPECT_TRUE(Analisa(Rx(2, 1,
                           "\xF4"
                           "1234")));
    EXPECT_TRUE(Analisa(Rx(2, 1,
                           "\xF4"
                           "1234")));
    EXPECT_TRUE(Analisa(Rx(3, 1,
                           "\xF4"
                           "2000")));
    // A reopen does not clear the table.
    ASSERT_EQ(D().OpenDevice(3), 1);
    ASSERT_EQ(D().CloseDevice(), 1);
    EXPECT_TRUE(Analisa(Rx(2, 1,
                           "\xF4"
                           "9999")));
    EXPECT_EQ(CountOf("JEX_VORMIC 2 - VERSAO 1.2.3.4"), 1u);
    EXPECT_EQ(CountOf("JEX_VORMIC 3 - VERSAO 2.0.0.0"), 1u);
    EXPECT_EQ(CountOf("VORMIC VERSAO 3.1.0.1"), 2u);
    EXPECT_FALSE(Logged("JEX_VORMIC 2 - VERSAO 9.9.9.9"));
    // No version marker: logged, still a good exchange.
    EXPECT_TRUE(Analisa(Rx(4, 1,
                           "\xF3"
                           "1234")));
    EXPECT_EQ(Lines().back(), "AnalisaRxJex - ERRO_MSG_RESP_POLLING");
    EXPECT_TRUE(Sent().empty());
}

// With module 3 awaited and a command waiting, each poll answer from module 3 resends the ACK and
// logs its attempt number, 1 to 5. The sixth resends nothing, logs the maximum and gives up.
TEST_F(AnalysisTest, PollAnswersDuringTheAckWaitResendTheAckFiveTimesThenGiveUp) {
    D().espera_ack.Arma(3, true);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_TRUE(Analisa(Rx(3, 1,
                               "\xF4"
                               "1234")));
        EXPECT_EQ(Lines().back(),
                  "***TENTATIVA_ESPERA_ACK - JEX: 3 NUM_TENT: " + std::to_string(i));
    }
    const auto acks = L().Acks();
    ASSERT_EQ(acks.size(), 5u);
    // Each resent ACK is STX, '3', 0xF9, "23", the ACK byte 0x06 and 0xF0, followed by the XOR
    // check in two hex digits and ETX, as ComLrc builds it.
    for (const auto& a : acks)
        EXPECT_EQ(a, ComLrc("\x02"
                            "3\xF9"
                            "23\x06\xF0"));
    EXPECT_TRUE(Logged("EnviaAckNakJex - ENVIOU_ACK_NAK_JEX: 3 PARAM: 06"));
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(D().espera_ack.AGUARDA_ACK());

    // The sixth answer: giving up posts 0xC058 with wParam 300 and lParam 7, and clears both wait
    // flags and the attempt count.
    EXPECT_TRUE(Analisa(Rx(3, 1,
                           "\xF4"
                           "1234")));
    EXPECT_EQ(L().Acks().size(), 5u);
    EXPECT_EQ(Lines().back(), "***ERRO_MAX_TENTATIVA_ESPERA_ACK - JEX: 3 NUM_MAX: 4");
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].msg, 0xC058u);
    EXPECT_EQ(Sent()[0].wparam, 300u);
    EXPECT_EQ(Sent()[0].lparam, 7);
    EXPECT_FALSE(D().espera_ack.AGUARDA_ACK());
    EXPECT_FALSE(D().espera_ack.AGUARDA_ACK_CMD());
    EXPECT_EQ(D().espera_ack.CONTA_TENTATIVA_ACK(), 0);
    // Polling answers log the version again only when none was logged.
    EXPECT_FALSE(Logged("JEX_VORMIC 3 - VERSAO 1.2.3.4"));
}

// Answer 12 posts 0xC058 with wParam module*100 and lParam 6 even when no ACK is awaited.
TEST_F(AnalysisTest, AnswerTwelveEndsTheWaitAndReportsAnAck) {
    // Nothing awaited: still 0xC058 with lParam 6.
    EXPECT_TRUE(Analisa(Rx(4, 12, "\x06")));
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].msg, 0xC058u);
    EXPECT_EQ(Sent()[0].wparam, 400u);
    EXPECT_EQ(Sent()[0].lparam, 6);
    EXPECT_EQ(Lines().back(), "MM_RESPONDEU_ACK\t\t\t JEX_BO_BI 400");

    // A NAK changes nothing.
    D().espera_ack.Arma(4, true);
    // A NAK (0x15) is logged with its frame, but posts nothing and leaves both flags set.
    D().espera_ack.DefineTentativaAck(3);
    const std::string nak = Rx(4, 12, "\x15");
    EXPECT_TRUE(Analisa(nak));
    EXPECT_EQ(Lines().back(), "***JEX_INFORMOU_NAK\t         JEX_BO_BI 400 RX " + nak);
    EXPECT_EQ(Sent().size(), 1u);
    EXPECT_TRUE(D().espera_ack.AGUARDA_ACK());
    EXPECT_TRUE(D().espera_ack.AGUARDA_ACK_CMD());

    // The ACK of the command: flags and count cleared.
    EXPECT_TRUE(Analisa(Rx(4, 12, "\x06")));
    EXPECT_EQ(Sent().size(), 2u);
    EXPECT_FALSE(D().espera_ack.AGUARDA_ACK());
    EXPECT_FALSE(D().espera_ack.AGUARDA_ACK_CMD());
    EXPECT_EQ(D().espera_ack.CONTA_TENTATIVA_ACK(), 0);

    // Without a command waiting the count is kept.
    D().espera_ack.Arma(4, false);
    D().espera_ack.DefineTentativaAck(2);
    EXPECT_TRUE(Analisa(Rx(4, 12, "\x06")));
    EXPECT_FALSE(D().espera_ack.AGUARDA_ACK());
    EXPECT_EQ(D().espera_ack.CONTA_TENTATIVA_ACK(), 2);
}

// AckLidoNaEspera is the hook the link's acknowledgement wait calls when it reads an ACK while a
// command awaits one (GanchosDe wires it). It must complete the command as an analysed answer 12
// would: 0xC058, the MM_RESPONDEU_ACK line and every wait state cleared.
TEST_F(AnalysisTest, AnAckReadInTheLinksWaitCompletesTheCommand) {
    D().espera_ack.Arma(7, true);
    D().espera_ack.DefineTentativaAck(2);
    const std::string ack = Rx(7, 12, "\x06");
    D().AckLidoNaEspera(reinterpret_cast<const uint8_t*>(ack.data()), ack.size());
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].msg, 0xC058u);
    EXPECT_EQ(Sent()[0].wparam, 700u);
    EXPECT_EQ(Sent()[0].lparam, 6);
    EXPECT_EQ(Lines().back(), "MM_RESPONDEU_ACK\t\t\t JEX_BO_BI 700");
    EXPECT_FALSE(D().espera_ack.AGUARDA_ACK());
    EXPECT_FALSE(D().espera_ack.AGUARDA_ACK_CMD());
    EXPECT_EQ(D().espera_ack.CONTA_TENTATIVA_ACK(), 0);
    // The later polls then send no ACK and report nothing more.
    EXPECT_TRUE(Analisa(Rx(7, 1,
                           "\xF4"
                           "1000")));
    EXPECT_TRUE(L().Acks().empty());
    EXPECT_EQ(Sent().size(), 1u);
}

}  // namespace
