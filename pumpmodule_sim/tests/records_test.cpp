// Fuelling records (answers 09 and 13): the totals check, the fifteen messages, the ACK.
#include <string>
#include <vector>

#include "analysis_fixture.h"

namespace {

using Msg = testsupport::CaptureWindow::Message;

// The defaults form a valid record for module 2, pump 3, nozzle 1, which the logs name 231
// (module×100 + pump×10 + nozzle).
struct Registro {
    int codigo = 9;
    int m = 2, p = 3, n = 1;
    std::string num = "007";
    std::string vol = "0005002";
    std::string ini = "000020000";
    std::string fim = "000025000";
    std::string ppl = "0004599";
    std::string hora = "134501";
    std::string data = "050324";
    // Each 16-digit group is read as hex in widths 5, 5 and 6, as the expected messages show:
    // "1A2B3", "00000" and "00001F" give 0x1A2B3, 0 and 0x1F.
    std::string tags =
        "1A2B30000000001F"
        "ABCDE00000FFFFFF";  // three attendant, three customer
    std::string resto =
        "1"
        "2"
        "B"
        "1";  // FLAG_ABAST, TIPO_MSG_ABAST, MODO_OP, CONTA_JEX_ON

    // Offsets from the first field byte: 0xFE at 0, count 1-3, 0xF7 4, pump 5, nozzle 6, 0xFA 7,
    // volume 8-14, 0xFB 15, start total 16-24, 0xFB 25, end total 26-34, 0xFC 35, price 36-42,
    // time 43-48, date 49-54, tags 55-86, flags 87-90. Pump and nozzle are one character each.
    std::string Campos() const {
        return "\xFE" + num + "\xF7" + std::string(1, static_cast<char>('0' + p)) +
               std::string(1, static_cast<char>('0' + n)) + "\xFA" + vol + "\xFB" + ini + "\xFB" +
               fim + "\xFC" + ppl + hora + data + tags + resto;
    }
    std::string Frame() const { return Rx(m, codigo, Campos()); }
};

class RecordsTest : public VormicSimTest {
  protected:
    bool Analisa(const std::string& rx) {
        return D().AnalisaRxJex(reinterpret_cast<const uint8_t*>(rx.data()), rx.size());
    }
    // The ACK the driver should write: STX, module character, 0xF9, code 23, the ACK byte and
    // 0xF0, followed by ComLrc's check.
    static std::string Ack(char modulo) {
        return ComLrc(std::string("\x02") + modulo +
                      "\xF9"
                      "23\x06\xF0");
    }
};

TEST_F(RecordsTest, AnAcceptedRecordSendsItsFifteenMessagesAsReceivedAndItsAck) {
    // Code 9 from module 2 and code 13 from module 12, so JEX_BO_BI is 231 and then 1231.
    for (int codigo : {9, 13}) {
        Registro r;
        r.codigo = codigo;
        r.m = codigo == 9 ? 2 : 12;
        const std::string rx = r.Frame();
        ASSERT_EQ(rx.size(), 97u);
        const size_t antes = Sent().size(), acks = L().Acks().size();
        // Clears the wait left by the previous pass, so AGUARDA_ACK below reflects this record
        // only.
        D().espera_ack.Limpa();
        // Runs at each message sent; the ACK count must not grow until all fifteen are out.
        fp.window.on_send = [&](const Msg&) {
            // Every message goes out before the record is acknowledged.
            EXPECT_EQ(L().Acks().size(), acks);
            return 0;
        };
        EXPECT_TRUE(Analisa(rx));
        fp.window.on_send = nullptr;
        const uint32_t w = static_cast<uint32_t>(r.m * 100 + 31);
        const std::string ws = std::to_string(w);
        // The order puts price (0xC044) before volume (0xC043). The date field 050324 arrives as
        // 50324 and the record count 007 as 7.
        const std::vector<std::pair<uint32_t, int32_t>> esperadas = {
            {0xC041, 20000}, {0xC042, 25000},    {0xC044, 4599}, {0xC043, 5002}, {0xC045, 134501},
            {0xC046, 50324}, {0xC047, 0x1A2B3},  {0xC048, 0},    {0xC049, 0x1F}, {0xC04A, 0xABCDE},
            {0xC04B, 0},     {0xC04C, 0xFFFFFF}, {0xC04D, 1},    {0xC04E, 7},    {0xC04F, 0},
        };
        auto sent = Sent();
        // Only this record's messages are compared.
        sent.erase(sent.begin(), sent.begin() + static_cast<long>(antes));
        ASSERT_EQ(sent.size(), esperadas.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].msg, esperadas[i].first) << i;
            EXPECT_EQ(sent[i].wparam, w) << i;
            EXPECT_EQ(sent[i].lparam, esperadas[i].second) << i;
        }
        // The tags appear in decimal (0x1A2B3 is 107187), followed by the flags, the whole frame
        // and the ACK with parameter 06.
        const std::vector<std::string> linhas = {
            "MM_EVENTO_BOMBA_ENVIOU_TOTAL_INI    JEX_BO_BI " + ws + " LPARAM 20000",
            "MM_EVENTO_BOMBA_ENVIOU_TOTAL_FIN    JEX_BO_BI " + ws + " LPARAM 25000",
            "MM_EVENTO_BOMBA_ENVIOU_PRECO_ABAST  JEX_BO_BI " + ws + " LPARAM 4599",
            "MM_EVENTO_BOMBA_ENVIOU_VOLUME_ABAST JEX_BO_BI " + ws + " LPARAM 5002",
            "MM_EVENTO_BOMBA_HORA_ABASTECEU      JEX_BO_BI " + ws + " LPARAM 134501",
            "MM_EVENTO_BOMBA_DATA_ABASTECEU      JEX_BO_BI " + ws + " LPARAM 50324",
            "MM_EVENTO_BOMBA_ENVIOU_TAG_FRENT_1  JEX_BO_BI " + ws + " LPARAM 107187",
            "MM_EVENTO_BOMBA_ENVIOU_TAG_FRENT_2  JEX_BO_BI " + ws + " LPARAM 0",
            "MM_EVENTO_BOMBA_ENVIOU_TAG_FRENT_3  JEX_BO_BI " + ws + " LPARAM 31",
            "MM_JEX_EVENTO_BOMBA_ENVIOU_TAG_CLIENT_1  JEX_BO_BI " + ws + " LPARAM 703710",
            "MM_JEX_EVENTO_BOMBA_ENVIOU_TAG_CLIENT_2  JEX_BO_BI " + ws + " LPARAM 0",
            "MM_JEX_EVENTO_BOMBA_ENVIOU_TAG_CLIENT_3  JEX_BO_BI " + ws + " LPARAM 16777215",
            "FLAG_ABAST: 1 - ABAST_OFF_LINE",
            "JEX_INFO_NUM_ABAST_FLASH            JEX_BO_BI " + ws + " LPARAM 7",
            "TIPO_MSG_ABAST: 2",
            "MODO_OP: B",
            "CONTA_JEX_ON: 1",
            "MM_EVENTO_BOMBA_ABASTECEU           JEX_BO_BI " + ws + " - RX " + rx,
            std::string("EnviaAckNakJex - ENVIOU_ACK_NAK_JEX: ") + std::to_string(r.m) +
                " PARAM: 06",
        };
        const auto lines = Lines();
        ASSERT_GE(lines.size(), linhas.size());
        // The last lines of the log, as many as are expected.
        const std::vector<std::string> fim(lines.end() - static_cast<long>(linhas.size()),
                                           lines.end());
        EXPECT_EQ(fim, linhas);
        // The ACK waits for the module's answer 12.
        ASSERT_EQ(L().Acks().size(), acks + 1);
        EXPECT_EQ(L().Acks().back(), Ack(static_cast<char>(jex::NumParaCarac(r.m))));
        // After an accepted record, the ACK leaves the wait armed.
        EXPECT_TRUE(D().espera_ack.AGUARDA_ACK());
        // The end total becomes the nozzle's last end total, which the next record is checked
        // against.
        EXPECT_EQ(D().analise.TOT_ANTERIOR(r.m, 3, 1), 25000u);
    }
}

TEST_F(RecordsTest, TheStartTotalIsAdjustedToTheNozzlesLastEndTotal) {
    Registro r;  // 20000 -> 25000, volume 5002 (500 at the totals' scale)
    // With no history yet, the start total is sent as received.
    EXPECT_TRUE(Analisa(r.Frame()));
    ASSERT_FALSE(Sent().empty());
    EXPECT_EQ(Sent().front().msg, 0xC041u);
    EXPECT_EQ(Sent().front().lparam, 20000);

    // 10000 -> 30000 does not match the volume; 25000 -> 30000 does.
    r.ini = "000010000";
    r.fim = "000030000";
    const size_t antes = Sent().size();
    EXPECT_TRUE(Analisa(r.Frame()));
    EXPECT_TRUE(Logged("AJUSTOU_TOT_INI                 JEX_BO_BI 231 LPARAM 25000"));
    ASSERT_GT(Sent().size(), antes);
    EXPECT_EQ(Sent()[antes].msg, 0xC041u);
    EXPECT_EQ(Sent()[antes].lparam, 25000);
    // The end total goes out unchanged and is stored as the last.
    EXPECT_EQ(Sent()[antes + 1].lparam, 30000);
    EXPECT_EQ(D().analise.TOT_ANTERIOR(2, 3, 1), 30000u);
}

TEST_F(RecordsTest, TheTotalsCheckTakesBothScalesSignedDistancesAndTheWrapRound) {
    struct Caso {
        const char* nome;
        std::string vol, ini, fim;
    };
    // By these cases the volume's last digit is its scale. 0005002 reads 500 at scale 2 and
    // 0050003 reads 5000 at scale 3, and both pass for a totals distance of 5000; 480 and 549 at
    // scale 2 still pass.
    const std::vector<Caso> casos = {
        {"scale 2, exact", "0005002", "000020000", "000025000"},
        {"scale 3", "0050003", "000020000", "000025000"},
        // A volume a little below the totals' distance (a negative difference).
        {"volume 480 for 500", "0004802", "000020000", "000025000"},
        {"volume 549 for 500", "0005492", "000020000", "000025000"},
        // The eight-digit counter wraps round: 99999000 -> 1000 is 2000.
        {"wrap", "0020002", "999990000", "000010000"},
    };
    // The module advances each case, so every record lands on a nozzle with no last end total and
    // no adjustment applies.
    int m = 1;
    for (const auto& c : casos) {
        Registro r;
        r.m = m++;  // a nozzle with no history each
        r.vol = c.vol;
        r.ini = c.ini;
        r.fim = c.fim;
        const size_t antes = Sent().size();
        EXPECT_TRUE(Analisa(r.Frame())) << c.nome;
        // Fifteen messages means the record was accepted.
        EXPECT_EQ(Sent().size(), antes + 15) << c.nome;
    }
}

TEST_F(RecordsTest, ARefusedRecordIsAcknowledgedWithoutMessages) {
    struct Caso {
        const char* nome;
        std::string vol, ini, fim;
        std::string line;
    };
    // Nozzle 231 first holds 25000 as its last end total.
    const std::vector<Caso> casos = {
        {"end equals last", "0005002", "000020000", "000025000",
         "*** TOTAL_FINAL_IGUAL_ANTERIOR  JEX_BO_BI 231 LPARAM 25000"},
        {"end zero", "0005002", "000000000", "000000009",
         "*** TOTAL_FINAL_IGUAL_ZERO      JEX_BO_BI 231 LPARAM 9"},
        {"far off", "0005002", "000030000", "000099000",
         "*** ABAST_NAO_ENTROU_EM_VALID   JEX_BO_BI 231 LPARAM 99000"},
        {"volume 551 for 500", "0005512", "000025000", "000030000",
         "*** ABAST_NAO_ENTROU_EM_VALID   JEX_BO_BI 231 LPARAM 30000"},
        // No scale for a last digit other than 2 or 3, even when the digits would match.
        {"unknown scale", "0005004", "000025000", "000030000",
         "*** ABAST_NAO_ENTROU_EM_VALID   JEX_BO_BI 231 LPARAM 30000"},
        {"unknown scale 0", "0050000", "000025000", "000030000",
         "*** ABAST_NAO_ENTROU_EM_VALID   JEX_BO_BI 231 LPARAM 30000"},
    };
    // The first record stores 25000 as nozzle 231's last end total; the wait it arms is cleared so
    // each refusal's own effect on it can be checked.
    Registro primeiro;
    ASSERT_TRUE(Analisa(primeiro.Frame()));
    D().espera_ack.Limpa();
    // Among the cases, an end total of 000000009 is taken as zero, and 551 at scale 2 is refused
    // where 549 passed.
    for (const auto& c : casos) {
        Registro r;
        r.vol = c.vol;
        r.ini = c.ini;
        r.fim = c.fim;
        const std::string rx = r.Frame();
        const size_t antes = Sent().size(), acks = L().Acks().size();
        // A refused record sends no messages. It is logged with its reason and frame and still
        // answered with ACK (parameter 06), without arming the wait, and the stored total stays
        // 25000.
        EXPECT_FALSE(Analisa(rx)) << c.nome;
        EXPECT_EQ(Sent().size(), antes) << c.nome;
        const auto lines = Lines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[lines.size() - 3], c.line) << c.nome;
        EXPECT_EQ(lines[lines.size() - 2],
                  "***FALHA_CONF_ABAST              JEX_BO_BI 231 - RX " + rx);
        EXPECT_EQ(lines.back(), "EnviaAckNakJex - ENVIOU_ACK_NAK_JEX: 2 PARAM: 06");
        EXPECT_EQ(L().Acks().size(), acks + 1) << c.nome;
        // Acknowledged without awaiting the module's answer.
        EXPECT_FALSE(D().espera_ack.AGUARDA_ACK()) << c.nome;
        EXPECT_EQ(D().analise.TOT_ANTERIOR(2, 3, 1), 25000u) << c.nome;
    }
    // A first record whose start equals its end.
    Registro r;
    // Nozzle 2 (232) has no history, so only the start-equals-end check can refuse it.
    r.n = 2;
    r.ini = r.fim = "000040000";
    EXPECT_FALSE(Analisa(r.Frame()));
    EXPECT_TRUE(Logged("*** TOTAL_FINAL_IGUAL_INICIAL   JEX_BO_BI 232 LPARAM 40000"));
}

TEST_F(RecordsTest, AMalformedRecordIsRefusedAndNotAcknowledged) {
    struct Caso {
        const char* nome;
        std::string campos;
        std::string line;  // + " - RX " + frame
    };
    Registro ok;
    // The fields of a valid record, which each case damages in one place.
    const std::string c = ok.Campos();
    // Positions count from STX, with the fields starting at 5. So troca(9, "\xF8") overwrites
    // field offset 4, the 0xF7 before pump and nozzle.
    auto troca = [&](size_t pos, const std::string& por) {
        std::string s = c;
        s.replace(pos - 5, por.size(), por);  // positions from STX; the fields start at 5
        return s;
    };
    // The logs give the address as 0 before pump and nozzle are read and as 231 after. Pump 5 and
    // nozzle 9 fall outside the address table. A short record and bad time, tag or flag characters
    // all share the CAMPOS error.
    const std::vector<Caso> casos = {
        {"no FE", troca(5, "\xFD"), "AnalisaRxJex - ERRO_MSG_ABAST_BO - NUM_ABAST - 0"},
        {"count not digits", troca(7, "X"), "AnalisaRxJex - ERRO_MSG_ABAST_BO - NUM_ABAST - 0"},
        {"no F7", troca(9, "\xF8"), "AnalisaRxJex - ERRO_MSG_ABAST_BO END_BO_BI - JEX_BO_BI 0"},
        {"pump 5", troca(10, "5"), "AnalisaRxJex - ERRO_ENDERECO_FORA_DA_TABELA"},
        {"nozzle 9", troca(11, "9"), "AnalisaRxJex - ERRO_ENDERECO_FORA_DA_TABELA"},
        {"no FA", troca(12, "\xFB"), "AnalisaRxJex - ERRO_MSG_ABAST_BO - VOL - JEX_BO_BI 231"},
        {"no FB", troca(20, "\xFA"),
         "AnalisaRxJex - ERRO_MSG_ABAST_BO - TOT_INI_VOL - JEX_BO_BI 231"},
        {"end total", troca(35, " "), "AnalisaRxJex - ERRO_MSG_ABAST_BO - TOT_VOL - JEX_BO_BI 231"},
        {"no FC", troca(40, "0"), "AnalisaRxJex - ERRO_MSG_ABAST_BO - PPL - JEX_BO_BI 231"},
        {"short", c.substr(0, 60), "AnalisaRxJex - ERRO_MSG_ABAST_BO - CAMPOS - JEX_BO_BI 231"},
        {"time", troca(50, "x"), "AnalisaRxJex - ERRO_MSG_ABAST_BO - CAMPOS - JEX_BO_BI 231"},
        {"tag", troca(66, "G"), "AnalisaRxJex - ERRO_MSG_ABAST_BO - CAMPOS - JEX_BO_BI 231"},
        {"flag", troca(92, "F"), "AnalisaRxJex - ERRO_MSG_ABAST_BO - CAMPOS - JEX_BO_BI 231"},
    };
    for (const auto& k : casos) {
        // Each case goes out as code 9 from module 2.
        const std::string rx = Rx(2, 9, k.campos);
        EXPECT_FALSE(Analisa(rx)) << k.nome;
        EXPECT_EQ(Lines().back(), k.line + " - RX " + rx) << k.nome;
    }
    // Across all malformed records: no message, no ACK written, and no total stored.
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(L().Escritas().empty());
    EXPECT_EQ(D().analise.TOT_ANTERIOR(2, 3, 1), 0u);
}

}  // namespace
