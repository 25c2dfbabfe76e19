// Fuelling records: the record read by its fields, the totals check, the fifteen events and the
// acknowledgement.
#include <algorithm>
#include <string>
#include <vector>

#include "analysis_fixture.h"

// Named: the program is compiled as one unit, and its other files have the same constants.
namespace records_test {

using vormic::EntradaBico;

constexpr int kM = 3;
constexpr uint32_t kW = 321;

// The sample record on pump 2 nozzle 1, with a number and tags.
JexAnalysisTest::Module::Record Registro() {
    JexAnalysisTest::Module::Record r = JexAnalysisTest::Module::SampleRecord();
    r.number = "017";
    r.nozzle = 1;
    r.attendant = "0123456789ABCDEF";
    r.customer = "FEDCBA9876543210";
    return r;
}

class JexRecordsTest : public JexAnalysisTest {
  protected:
    std::string Record09(const Module::Record& r) {
        return Frame(kM, Module::MakeRecord(jex::RESP_ABAST_BO, r));
    }
    std::string Record13(const Module::Record& r) {
        return Frame(kM, Module::MakeRecord(jex::RESP_ABAST_FLASH, r));
    }
    // The lParam of the last message with this number, -1 when none came.
    int64_t Param(uint32_t msg) {
        int64_t v = -1;
        for (const auto& m : Msgs()) {
            if (m.msg == msg) v = m.lparam;
        }
        return v;
    }
};

TEST_F(JexRecordsTest, TheRecordsFieldsAreWrittenAndReadByName) {
    const Module::Record r = Registro();
    const std::string f = jex::EscreveResposta(kM, 9, Module::MakeRecord(9, r).fields);
    ASSERT_EQ(f.size(), 97u + 3u);
    EXPECT_EQ(static_cast<uint8_t>(f[96]), jex::MARCA_FIM);
    const jex::LeitorResposta l(reinterpret_cast<const uint8_t*>(f.data()), 97);
    namespace a = jex::resp::abast;
    EXPECT_EQ(l.Codigo(), 9);
    EXPECT_EQ(l.Numero(a::kNumAbast), 17);
    EXPECT_EQ(l.Texto(a::kBomba), "2");
    EXPECT_EQ(l.Texto(a::kBico), "1");
    EXPECT_EQ(l.Numero(a::kVolume), 100023);
    EXPECT_EQ(l.Numero(a::kTotIni), 123450);
    EXPECT_EQ(l.Numero(a::kTotFin), 133450);
    EXPECT_EQ(l.Numero(a::kPreco), 49990);
    EXPECT_EQ(l.Texto(a::kHora), "093015");
    EXPECT_EQ(l.Texto(a::kData), "050124");
    EXPECT_EQ(l.Texto(a::kTagFrent), "0123456789ABCDEF");
    EXPECT_EQ(l.Texto(a::kTagClient), "FEDCBA9876543210");
    EXPECT_EQ(l.Texto(a::kFlagAbast), "0");
    EXPECT_EQ(l.Texto(a::kTipoMsg), "0");
    EXPECT_EQ(l.Texto(a::kModoOp), "A");
    EXPECT_EQ(l.Texto(a::kContaJexOn), "1");
    for (auto m : {a::kMarcaNum, a::kMarcaBoBi, a::kMarcaVol, a::kMarcaTotIni, a::kMarcaTotFin,
                   a::kMarcaPpl}) {
        EXPECT_GE(static_cast<uint8_t>(l.Texto(m)[0]), 0xF0);
    }
}

// An accepted answer 09: fifteen events 100 ms apart, their lines, then the ACK; the nozzle's
// last total and the file cache follow the record.
TEST_F(JexRecordsTest, AnAcceptedRecordIsReportedAsFifteenEventsThenAcknowledged) {
    const std::string f = Record09(Registro());
    EXPECT_TRUE(Rx(f));
    const std::vector<std::pair<uint32_t, int32_t>> esperados = {
        {0xC041, 123452},   {0xC042, 133452},  {0xC044, 49993},   {0xC043, 100023},
        {0xC045, 93015},    {0xC046, 50124},   {0xC047, 0x01234}, {0xC048, 0x56789},
        {0xC049, 0xABCDEF}, {0xC04A, 0xFEDCB}, {0xC04B, 0xA9876}, {0xC04C, 0x543210},
        {0xC04D, 0},        {0xC04E, 17},      {0xC04F, 0},
    };
    const auto m = Msgs();
    ASSERT_EQ(m.size(), esperados.size());
    for (size_t i = 0; i < m.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m[i].msg, esperados[i].first);
        EXPECT_EQ(m[i].wparam, kW);
        EXPECT_EQ(m[i].lparam, esperados[i].second);
        EXPECT_FALSE(m[i].posted);
    }
    // The pauses: before each of the first 6 events, before each tag part and after each
    // tag, after the flag and before the summary line.
    EXPECT_EQ(pausas, std::vector<uint32_t>(15, 100));
    EXPECT_EQ(pausas_antes, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}))
        << "one pause before each of the first six events and between the others";

    const std::vector<std::string> linhas = {
        "VOLUME_TESTADO: 1000",
        "DIFERENCA_TOTAIS: 1000",
        "*** TOTAL_INICIAL_DIFERENTE_ANTERIOR JEX_BO_BI 321 LPARAM 133450",
        "MM_EVENTO_BOMBA_ENVIOU_TOTAL_INI    JEX_BO_BI 321 LPARAM 123452",
        "MM_EVENTO_BOMBA_ENVIOU_TOTAL_FIN    JEX_BO_BI 321 LPARAM 133452",
        "MM_EVENTO_BOMBA_ENVIOU_PRECO_ABAST  JEX_BO_BI 321 LPARAM 49993",
        "MM_EVENTO_BOMBA_ENVIOU_VOLUME_ABAST JEX_BO_BI 321 LPARAM 100023",
        "MM_EVENTO_BOMBA_HORA_ABASTECEU      JEX_BO_BI 321 LPARAM 93015",
        "MM_EVENTO_BOMBA_DATA_ABASTECEU      JEX_BO_BI 321 LPARAM 50124",
        "MM_EVENTO_BOMBA_ENVIOU_TAG_FRENT    JEX_BO_BI 321 LPARAM 0123456789ABCDEF",
        "MM_EVENTO_BOMBA_ENVIOU_TAG_CLIENT   JEX_BO_BI 321 LPARAM FEDCBA9876543210",
        "JEX_INFO_NUM_ABAST_FLASH            JEX_BO_BI 321 LPARAM 17",
        "FLAG_ABAST: ABAST_ON_LINE - TIPO_MSG_ABAST: 0 - MODO_OP: A - CONTA_JEX_ON: 1",
        "MM_EVENTO_BOMBA_ABASTECEU           JEX_BO_BI 321 - RX " + f,
        "EnviaAckNakJex  - ENVIOU_ACK_NAK_JEX: 3 PARAM: 06",
    };
    const auto l = Lines();
    ASSERT_GE(l.size(), linhas.size());
    EXPECT_EQ(std::vector<std::string>(l.end() - static_cast<long>(linhas.size()), l.end()),
              linhas);

    EXPECT_EQ(Acks(kM), 1u);
    EXPECT_TRUE(D().espera_ack.AGUARDA_ACK());
    EXPECT_FALSE(D().espera_ack.AGUARDA_ACK_CMD());
    EXPECT_EQ(D().analise.TOT_ANTERIOR(kM, 2, 1), 133452u);
    EXPECT_EQ(D().bicos.Bico(kM, 2, 1).PPL_INFORMADO, 1);
    EXPECT_NE(Ini().find("Tot_Bo2_Bi1=133452"), std::string::npos) << Ini();
    EXPECT_NE(Ini().find("Ppl_Bo2_Bi1=49993"), std::string::npos) << Ini();
    EXPECT_EQ(D().bicos.Bico(kM, 2, 1).TOT_EM_CACHE, 1);
}

TEST_F(JexRecordsTest, AFlashRecordIsReportedAsReceivedWithoutTheTotalsCheck) {
    Module::Record r = Registro();
    r.volume = "0050000";  // an amount of 5000 at 4999.0: 10.002 litres
    r.type = '1';
    r.start = "000500000";  // totals that do not agree with the volume
    r.end = "000500000";
    r.time = "250000";
    r.date = "000000";
    r.flag = '1';
    D().analise.DefineTotAnterior(kM, 2, 1, 777772);
    const std::string f = Record13(r);
    EXPECT_TRUE(Rx(f));
    EXPECT_EQ(Msgs().size(), 15u);
    EXPECT_EQ(Param(0xC043), 100023);
    EXPECT_EQ(Param(0xC044), 49992);
    EXPECT_EQ(Param(0xC041), 500002);
    EXPECT_EQ(Param(0xC045), 250000);
    EXPECT_EQ(Param(0xC046), 0);
    EXPECT_EQ(Param(0xC04D), 1);
    EXPECT_EQ(Msgs().back().msg, 0xC057u);
    EXPECT_EQ(Last(), "EnviaAckNakJex  - ENVIOU_ACK_NAK_JEX: 3 PARAM: 06");
    EXPECT_TRUE(Logs("MM_JEX_EVENTO_RETORNO_ABAST_FLASH   JEX_BO_BI 321 - RX " + f));
    EXPECT_TRUE(
        Logs("FLAG_ABAST: ABAST_OFF_LINE - TIPO_MSG_ABAST: 1 - MODO_OP: A - CONTA_JEX_ON: 1"));
    EXPECT_FALSE(Logs("VOLUME_TESTADO: 1000"));
    EXPECT_EQ(D().analise.TOT_ANTERIOR(kM, 2, 1), 777772u);
    EXPECT_TRUE(D().espera_ack.AGUARDA_ACK());
}

struct TotalsCase {
    const char* name;
    const char* volume;
    char type;
    const char* start;
    const char* end;
    uint32_t anterior;  // TOT_ANTERIOR before
    bool accepted;
    int64_t start_sent, volume_sent;  // 0xC041 and 0xC043 when accepted
    std::vector<std::string> lines;   // in this order among the record's lines
};

// The totals check of answer 09 on the worked values and edges.
TEST_F(JexRecordsTest, TheTotalsCheckDecidesAsItsExamplesSay) {
    // clang-format off
    const TotalsCase cases[] = {
        {"wrap", "0000202", '0', "999999902", "000000102", 0, true, 999999902, 202, {"VOLUME_TESTADO: 20", "DIFERENCA_TOTAIS: 20"}},
        {"49 below the totals", "0001002", '0', "000001000", "000002490", 10002, true, 1002, 1002, {"VOLUME_TESTADO: 100", "DIFERENCA_TOTAIS: 149"}},
        {"49 above the totals", "0001002", '0', "000001000", "000001510", 10002, true, 1002, 1002, {"DIFERENCA_TOTAIS: 51"}},
        // 50 off: not at the first comparison; the file (no total) lets it in with start 0.
        {"50", "0001002", '0', "000001000", "000002500", 10002, true, 2, 1002, {"DIFERENCA_TOTAIS: 150"}},
        {"volume below the totals' difference", "0000202", '0', "000001000", "000001400", 10002, true, 1002, 202, {"VOLUME_TESTADO: 20", "DIFERENCA_TOTAIS: 40"}},
        {"amount 5000 at 4999.0", "0050000", '1', "000010000", "000020000", 10002, true, 10002, 100023, {"VOLUME_TESTADO: 1000"}},
        {"last digit 1", "0001001", '0', "000001000", "000001100", 10002, true, 1002, 1003, {"*** ALTERA_NUMERO_DE_CASAS_DECIMAIS_PARA_NOVA_CONFERENCIA", "VOLUME_TESTADO: 10", "DIFERENCA_TOTAIS: 10"}},
        {"end equal to last", "0001002", '0', "000001000", "000002000", 2002, false, 0, 0, {"*** TOTAL_FINAL_IGUAL_ANTERIOR  JEX_BO_BI 321 LPARAM 2000", "*** ALTERA_NUMERO_DE_CASAS_DECIMAIS_PARA_NOVA_CONFERENCIA", "*** FALHA_CONF_ABAST                JEX_BO_BI 321 - RX "}},
        {"end zero", "0001002", '0', "000001000", "000000000", 0, false, 0, 0, {"*** TOTAL_FINAL_IGUAL_ZERO      JEX_BO_BI 321 LPARAM 0"}},
        {"end equal to start", "0001002", '0', "000001000", "000001000", 0, false, 0, 0, {"*** TOTAL_FINAL_IGUAL_INICIAL   JEX_BO_BI 321 LPARAM 1000"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fp.drive.Write(kIni, "[Config_Ini]\r\n");  // no cached total
        D().analise.DefineTotAnterior(kM, 2, 1, c.anterior);
        Module::Record r = Registro();
        r.volume = c.volume;
        r.type = c.type;
        r.start = c.start;
        r.end = c.end;
        const std::string f = Record09(r);
        const size_t antes = Msgs().size();
        const size_t linhas = Lines().size();
        const size_t acks = Acks(kM);
        D().espera_ack.Limpa();
        EXPECT_EQ(Rx(f), c.accepted);
        const auto l = Lines();
        long at = static_cast<long>(linhas);
        for (std::string esperada : c.lines) {
            if (esperada.ends_with(" - RX ")) esperada += f;
            auto it = std::find(l.begin() + at, l.end(), esperada);
            EXPECT_NE(it, l.end()) << esperada;
            if (it != l.end()) at = it - l.begin();
        }
        EXPECT_EQ(Acks(kM), acks + 1);
        if (c.accepted) {
            EXPECT_EQ(Msgs().size(), antes + 15);
            EXPECT_EQ(Param(0xC041), c.start_sent);
            EXPECT_EQ(Param(0xC043), c.volume_sent);
            EXPECT_TRUE(D().espera_ack.AGUARDA_ACK());
        } else {
            EXPECT_EQ(Msgs().size(), antes);
            EXPECT_FALSE(D().espera_ack.AGUARDA_ACK());
            EXPECT_EQ(D().bicos.Bico(kM, 2, 1).TOT_EM_CACHE, 0);
            EXPECT_EQ(D().analise.TOT_ANTERIOR(kM, 2, 1), c.anterior);
        }
    }
}

// A difference of exactly 50 is refused by the record's own totals; the file's total accepts
// up to 50, and otherwise the last known end total may still stand as the start.
TEST_F(JexRecordsTest, FiftyIsRefusedUnlessTheFileOrTheLastTotalAgree) {
    Module::Record r = Registro();
    r.volume = "0001002";  // vt 100
    r.start = "000001000";
    r.end = "000002500";  // d 150: 50 off
    fp.drive.Write(kIni, "[JEX3]\r\nTot_Bo2_Bi1=1000\r\n");
    D().analise.DefineTotAnterior(kM, 2, 1, 1002);
    EXPECT_TRUE(Rx(Record09(r)));  // the file: D(100, 250) = 150 is 50 off: accepted
    EXPECT_EQ(Param(0xC041), 1002);

    // The file disagrees; the last end total agrees: it becomes the start.
    fp.drive.Write(kIni, "[JEX3]\r\nTot_Bo2_Bi1=500\r\n");
    D().analise.DefineTotAnterior(kM, 2, 1, 1502);
    D().espera_ack.Limpa();
    EXPECT_TRUE(Rx(Record09(r)));
    EXPECT_TRUE(Logs("AJUSTOU_TOT_INI                 JEX_BO_BI 321 LPARAM 1502"));
    EXPECT_EQ(Param(0xC041), 1502);

    // Neither: refused.
    D().analise.DefineTotAnterior(kM, 2, 1, 12002);
    fp.drive.Write(kIni, "[JEX3]\r\nTot_Bo2_Bi1=500\r\n");
    D().espera_ack.Limpa();
    EXPECT_FALSE(Rx(Record09(r)));
    EXPECT_TRUE(Logs("*** ABAST_NAO_ENTROU_EM_VALID       JEX_BO_BI 321 LPARAM 2500"));
}

// An amount whose volume disagrees with every total is tried as a volume after all.
TEST_F(JexRecordsTest, AnAmountThatDisagreesIsTriedAsAVolume) {
    fp.drive.Write(kIni, "[JEX3]\r\nTot_Bo2_Bi1=50\r\n");
    D().analise.DefineTotAnterior(kM, 2, 1, 10002);
    Module::Record r = Registro();
    r.type = '1';
    r.volume = "0001002";  // 100 at 4999.0: 0.020 litres; as a volume 1.00 litre
    r.start = "000001000";
    r.end = "000002000";
    EXPECT_TRUE(Rx(Record09(r)));
    EXPECT_LT(IndexOf("VOLUME_TESTADO: 20"),
              IndexOf("*** VERIFICA_SE_BOMBA_INFORMOU_VOLUME_NO_LUGAR_DE_VALOR"));
    EXPECT_LT(IndexOf("*** VERIFICA_SE_BOMBA_INFORMOU_VOLUME_NO_LUGAR_DE_VALOR"),
              IndexOf("VOLUME_TESTADO: 100"));
    EXPECT_EQ(Param(0xC043), 1002);
    EXPECT_EQ(Param(0xC041), 1002);
}

// The first record of a nozzle without a cached total: the file check lets it in with 0.
TEST_F(JexRecordsTest, WithoutACachedTotalTheStartTotalIsZero) {
    Module::Record r = Registro();
    r.volume = "0005002";  // 5.00 litres where the totals moved 10.00
    EXPECT_TRUE(Rx(Record09(r)));
    EXPECT_EQ(Param(0xC041), 2);
}

// A price below 10 leaves no divisor: the amount field is read as a volume and the totals
// decide.
TEST_F(JexRecordsTest, AnAmountRecordWithAPriceBelowTenIsReadAsAVolume) {
    for (const char* preco : {"0000000", "0000009"}) {
        SCOPED_TRACE(preco);
        D().espera_ack.Limpa();
        Module::Record r = Registro();
        r.type = '1';
        r.price = preco;
        r.volume = "0001002";
        r.start = "000001000";
        r.end = "000002000";
        D().analise.DefineTotAnterior(kM, 2, 1, 1002);
        EXPECT_TRUE(Rx(Record09(r)));
        EXPECT_TRUE(Logs("*** PRECO_INVALIDO_VALOR_LIDO_COMO_VOLUME JEX_BO_BI 321 LPARAM " +
                         std::to_string(std::stol(preco))));
        EXPECT_EQ(Param(0xC043), 1002);

        // In a flash record too: reported with the field as its volume.
        EXPECT_TRUE(Rx(Record13(r)));
        EXPECT_EQ(Param(0xC043), 1002);
    }
}

TEST_F(JexRecordsTest, TimeAndDateThatCannotBeUsedAreTheComputers) {
    fp.clock.Set(2024, 3, 5, 14, 7, 9);
    struct Case {
        const char* time;
        const char* date;
        int32_t time_sent, date_sent;
        bool time_line, date_line;
    };
    const Case cases[] = {
        {"093015", "300124", 93015, 300124, false, false},
        {"250000", "050124", 140709, 50124, true, false},
        {"000000", "050124", 140709, 50124, true, false},
        {"1260  ", "050124", 140709, 50124, true, false},
        {"235959", "000000", 235959, 50324, false, false},
        {"235959", "310424", 235959, 50324, false, true},
        {"235959", "300224", 235959, 50324, false, true},
        {"235959", "290223", 235959, 50324, false, true},
        {"235959", "290224", 235959, 290224, false, false},
        {"235959", "060324", 235959, 50324, false, true},
        {"235959", "050324", 235959, 50324, false, false},
        {"235959", "001324", 235959, 50324, false, true},
        {"235959", "000024", 235959, 24, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.time) + " " + c.date);
        D().espera_ack.Limpa();
        D().analise.DefineTotAnterior(kM, 2, 1, 123452);
        Module::Record r = Registro();
        r.time = c.time;
        r.date = c.date;
        const size_t horas =
            CountOf("***AJUSTOU_HORA_COM_PC               JEX_BO_BI 321 LPARAM 140709");
        const size_t datas =
            CountOf("***AJUSTOU_DATA_COM_PC               JEX_BO_BI 321 LPARAM 50324");
        EXPECT_TRUE(Rx(Record09(r)));
        EXPECT_EQ(Param(0xC045), c.time_sent);
        EXPECT_EQ(Param(0xC046), c.date_sent);
        EXPECT_EQ(CountOf("***AJUSTOU_HORA_COM_PC               JEX_BO_BI 321 LPARAM 140709"),
                  horas + c.time_line);
        EXPECT_EQ(CountOf("***AJUSTOU_DATA_COM_PC               JEX_BO_BI 321 LPARAM 50324"),
                  datas + c.date_line);
    }
}

// A record the module could not confirm: acknowledged at once and reported; the same one
// again is only logged and acknowledged.
TEST_F(JexRecordsTest, AFlag2RecordTwiceIsReportedOnce) {
    Module::Record r = Registro();
    r.flag = '2';
    const std::string f = Record09(r);
    EXPECT_TRUE(Rx(f));
    EXPECT_EQ(Msgs().size(), 15u);
    EXPECT_EQ(Acks(kM), 2u);
    EXPECT_TRUE(Logs("*** FALHA_CONF_ABAST_JEX            JEX_BO_BI 321 - RX " + f));
    EXPECT_EQ(D().analise.ULTIMO_ABAST(), (vormic::EstadoAnalise::UltimoAbast{kW, 123450, 133450}));

    D().espera_ack.Limpa();
    EXPECT_FALSE(Rx(f));
    EXPECT_EQ(Last(), "*** ABASTECIMENTO_REPETIDO_REP_DLL JEX_BO_BI 321");
    EXPECT_EQ(Msgs().size(), 15u);
    EXPECT_EQ(Acks(kM), 3u);
    EXPECT_FALSE(D().espera_ack.AGUARDA_ACK());
    EXPECT_EQ(D().bicos.Bico(kM, 2, 1).TOT_EM_CACHE, 0);
}

// A record accepted while the driver closes still sets the nozzle's last total: delivered again
// after the next open, it is refused, not reported twice.
TEST_F(JexRecordsTest, ARecordDeliveredAgainAfterAReopenIsNotReportedTwice) {
    D().sinais.FLAG_TERMINAR_THREAD.store(true);
    const std::string f = Record09(Registro());
    EXPECT_TRUE(Rx(f));
    EXPECT_EQ(D().analise.TOT_ANTERIOR(kM, 2, 1), 133452u);
    D().sinais.FLAG_TERMINAR_THREAD.store(false);
    D().analise.Zera();  // what an open resets
    D().espera_ack.Limpa();
    EXPECT_FALSE(Rx(f));
    EXPECT_EQ(Msgs().size(), 15u);
    EXPECT_TRUE(Logs("*** TOTAL_FINAL_IGUAL_ANTERIOR  JEX_BO_BI 321 LPARAM 133450"));
    EXPECT_EQ(Acks(kM), 2u);
}

// Each missing marker is named; nothing is reported or acknowledged.
TEST_F(JexRecordsTest, AMissingMarkerRefusesTheRecord) {
    struct Case {
        size_t pos;
        const char* line;
    };
    const Case cases[] = {
        {5, "AnalisaRxJex - ERRO_MSG_ABAST_BO - NUM_ABAST - 0 - RX "},
        {9, "AnalisaRxJex - ERRO_MSG_ABAST_BO END_BO_BI - JEX_BO_BI 0 - RX "},
        {20, "AnalisaRxJex - ERRO_MSG_ABAST_BO - TOT_INI_VOL - JEX_BO_BI 321 - RX "},
        {30, "AnalisaRxJex - ERRO_MSG_ABAST_BO - TOT_VOL - JEX_BO_BI 321 - RX "},
        {40, "AnalisaRxJex - ERRO_MSG_ABAST_BO - PPL - JEX_BO_BI 321 - RX "},
        {12, "AnalisaRxJex - ERRO_MSG_ABAST_BO - VOL - JEX_BO_BI 321 - RX "},
    };
    for (int code : {9, 13}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(code) + " at " + std::to_string(c.pos));
            std::string f = Frame(kM, Module::MakeRecord(code, Registro()));
            f[c.pos] = '0';
            EXPECT_FALSE(Rx(f));
            EXPECT_EQ(Last(), c.line + f);
        }
    }
    // A short frame: the end total cut off is no total.
    const std::string curto = Frame(kM, Module::MakeRecord(9, Registro())).substr(0, 35);
    EXPECT_FALSE(Rx(curto));
    EXPECT_EQ(Last(), "AnalisaRxJex - ERRO_MSG_ABAST_BO - TOT_VOL - JEX_BO_BI 321 - RX " + curto);
    EXPECT_TRUE(Msgs().empty());
    EXPECT_EQ(Acks(kM), 0u);
}

}  // namespace records_test
