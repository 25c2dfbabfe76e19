// The command exports: refusal order, frames and log lines.
#include <functional>

#include "driver_fixture.h"

// Named: the program is compiled as one unit, and its other files have the same constants.
namespace host_commands_test {

using testsupport::AnswerFrame;
using testsupport::RequestFrame;
using namespace std::string_literals;

// Indexed by master number, so kSerial[m] is master m's serial; index 0 is never used for a
// master.
const char* kSerial[5] = {"", "10000001", "20000001", "30000001", "40000001"};

class CommandsTest : public DriverTest {
  protected:
    // The responder answers only writes with "01" in bytes 1 and 2 (the polls), using the serial's
    // first character as the slave digit. Every other write, including one shorter than three
    // bytes, gets an empty string back.
    CommandsTest() {
        // Slaves with nothing to report, so that they never count as failing.
        fp.ftdi.SetResponder([](const std::string& serial, const std::string& written) {
            if (written.size() < 3 || written.compare(1, 2, "01") != 0) return std::string();
            return AnswerFrame(serial[0],
                               "1100"
                               "5"
                               "123"
                               "00001234");
        });
    }
    // A failed ASSERT here returns only from Start, so the calling test goes on. Masters 1 to 3
    // must be open before SetNumSlaves(3) is called.
    void Start() {
        for (int m = 1; m <= 3; ++m) ASSERT_EQ(D().OpenDevice(m), 1);
        D().WindowHandle(kHwnd);
        ASSERT_EQ(D().SetNumSlaves(3), 1);
    }
    // Waits for a frame other than a poll or an ACK written to that master.
    std::string NextCommand(int m) {
        // Each round scans the write log from seen_. It skips other masters' writes, writes
        // shorter than three bytes such as an ACK, and polls. If none of these is found, it waits
        // up to 5 s for one more write to this master. After 100 empty rounds it returns "(none)",
        // which fails the caller's comparison.
        for (int i = 0; i < 100; ++i) {
            const auto log = fp.ftdi.WriteLog();
            for (size_t k = seen_; k < log.size(); ++k) {
                if (log[k].first != kSerial[m] || log[k].second.size() < 3) continue;
                if (log[k].second.compare(1, 2, "01") == 0) continue;
                // seen_ is one index shared by all masters. Writes to other masters that come
                // before the frame found here are passed over by later calls.
                seen_ = k + 1;
                return log[k].second;
            }
            // The wait target is this master's write count plus one. A round therefore blocks
            // until something new reaches that master, not just any master.
            const auto writes = std::count_if(log.begin(), log.end(),
                                              [&](const auto& w) { return w.first == kSerial[m]; });
            fp.ftdi.WaitWrites(kSerial[m], static_cast<size_t>(writes) + 1, 5000);
        }
        return "(none)";
    }

    // Index in the write log of the first entry no NextCommand call has yet looked at.
    size_t seen_ = 0;
};

// The cases run in order, and each one consumes the next command frame to its master. For example,
// TravaBomba(1, 16) must write "07G10" and log SL_BO_BI 1160. DesTravaBomba(0x101, 16) reaches
// master 1 and logs the same 1160.
TEST_F(CommandsTest, AcceptedCommandsSendTheirFrameAndLogTheirLine) {
    Start();
    struct Case {
        std::function<int32_t()> call;
        int m;
        std::string frame;
        std::string line;
    };
    qev::Driver& d = D();
    const Case cases[] = {
        {[&] { return d.TravaBomba(1, 16); }, 1, RequestFrame("07G10"),
         "CMD TRAVA BOMBA                  SL_BO_BI 1160"},
        {[&] { return d.DesTravaBomba(0x101, 16); }, 1, RequestFrame("07G11"),
         "CMD DESTRAVA BOMBA               SL_BO_BI 1160"},
        {[&] { return d.ObtemStatusBomba(2, 0); }, 2, RequestFrame("130"),
         "CMD OBTEM STATUS BO         SL_BO_BI 2000"},
        {[&] { return d.ConfiguraSlave(0x13, 8); }, 3,
         RequestFrame("098\x01"
                      "3"),
         "CMD CONFIGURA QEVSLAVE           SL_BO_BI 3080"},
        {[&] { return d.ConfiguraSlave(0xB2, 12); }, 2,
         RequestFrame("09<\xB1"
                      "2"),
         "CMD CONFIGURA QEVSLAVE           SL_BO_BI 2120"},
        {[&] { return d.ConfigConcentradorQev(1, 16, 12, 2); }, 1,
         RequestFrame("09@\xC1"
                      "1"),
         "CMD CONFIG CONCENTRADOR QEV          SL_BO_BI 1160 Modo Oprea\xE7\xE3o: \x0C Tipo Msg "
         "Abast: \x02"},
        // Mode 0 is a zero byte: the line ends there, as its text would.
        {[&] { return d.ConfigConcentradorQev(1, 16, 0, 2); }, 1,
         RequestFrame("09@\x01"
                      "1"),
         "CMD CONFIG CONCENTRADOR QEV          SL_BO_BI 1160 Modo Oprea\xE7\xE3o: "},
        {[&] { return d.AutorizacaAbastecimento(2, 10, 4); }, 2, RequestFrame("05A4"),
         "CMD AUTORIZA ABASTECIMENTO       SL_BO_BI 2104"},
        {[&] { return d.ProgramaPrePago(1, 2, 3, 1500, 2); }, 1,
         RequestFrame("06230015002"
                      "1"),
         "CMD PROGRAMA PRE PAGO            SL_BO_BI 1023 VOL 1500"},
        {[&] { return d.SolicitaVersaoSlave(3); }, 3, RequestFrame("1011"),
         "CMD VERSAO                       SL_BO_BI 3000"},
        {[&] { return d.TrocaPreco(1, 1, 1, 5499, 2); }, 1, RequestFrame("021100549921"),
         "CMD TROCA PRECO                  SL_BO_BI 1011 PRECO 5499"},
        {[&] { return d.TrocaPreco(1, 1, 1, 999999, 3); }, 1, RequestFrame("021199999931"),
         "CMD TROCA PRECO                  SL_BO_BI 1011 PRECO 999999"},
        {[&] { return d.SolicitaUltimoAbastecimento(2, 9, 1); }, 2, RequestFrame("0891"),
         "CMD ULTIMO VOLUME         SL_BO_BI 2091"},
        {[&] { return d.SolicitaPrecoPorLitro(2, 9, 2); }, 2, RequestFrame("03921"),
         "CMD OBTEM PRECO                  SL_BO_BI 2092"},
        {[&] { return d.SolicitaTotalizador(2, 9, 3); }, 2, RequestFrame("0493"),
         "CMD SOLICITA TOTALIZADOR         SL_BO_BI 2093"},
        {[&] { return d.ConfigTotalizador(1, 4, 1, 99999999); }, 1, RequestFrame("124199999999"),
         "CMD CONFIGURA TOTALIZADOR MEC    SL_BO_BI 1041 VOL 99999999"},
        {[&] { return d.CmdEspecial(1, 7, 1, 1, 3, 8, 9); }, 1, RequestFrame("147013"),
         "CMD ESPECIAL         SL_BO_BI 1071 COD:1 LPARAM: 3 LPARAM2: 8 LPARAM3: 9"},
        {[&] { return d.CmdEspecial(1, 7, 1, 2, 0, 0, 0); }, 1, RequestFrame("14102"),
         "CMD ESPECIAL         SL_BO_BI 1071 COD:2 LPARAM: 0 LPARAM2: 0 LPARAM3: 0"},
    };
    // Each call must return 1 before its frame is looked for. A frame is only written after the
    // call has been accepted.
    for (const auto& c : cases) {
        ASSERT_EQ(c.call(), 1) << c.line;
        EXPECT_EQ(NextCommand(c.m), c.frame) << c.line;
        EXPECT_TRUE(Logged(c.line)) << c.line;
    }
    // The configuring exports chose the message type.
    EXPECT_EQ(D().polling.TipoMsgAbast(), '2');
    // The call still returns 1 and the type becomes '1'. It also logs the mode error and keeps the
    // earlier mode.
    ASSERT_EQ(D().ConfiguraSlave(0xA1, 1), 1);
    EXPECT_EQ(D().polling.TipoMsgAbast(), '1');
    EXPECT_TRUE(
        Logged("CofiguraSlave - ERRO CONFIGURA_QEV_SLAVE_PARAMETRO_MODO_OPERACAO_SLAVE - "
               "Permanece Config Anterior"));
}

// Before Start the polling thread is not running. A call whose parameters all pass its checks is
// therefore refused with -7, as AutorizacaAbastecimento(1, 16, 4) is. The earlier cases show which
// check comes first: the slave number gives -1, then the pump -2, then the nozzle -3.
TEST_F(CommandsTest, RefusalsInTheirOrder) {
    struct Case {
        std::function<int32_t()> call;
        int32_t code;
        const char* line;  // nullptr: no line
    };
    qev::Driver& d = D();
    const auto before_thread = std::vector<Case>{
        {[&] { return d.AutorizacaAbastecimento(0, 0, 0); }, -1, nullptr},
        {[&] { return d.AutorizacaAbastecimento(1, 17, 0); }, -2, nullptr},
        {[&] { return d.AutorizacaAbastecimento(1, 16, 5); }, -3, nullptr},
        {[&] { return d.AutorizacaAbastecimento(1, 16, 0x80); }, -3, nullptr},
        {[&] { return d.AutorizacaAbastecimento(1, 16, 0xFF); }, -3, nullptr},
        {[&] { return d.AutorizacaAbastecimento(1, 16, 4); }, -7, nullptr},
        {[&] { return d.ProgramaPrePago(1, 1, 1, 10, 0); }, -4, nullptr},
        {[&] { return d.ProgramaPrePago(1, 1, 1, -1, 1); }, -5,
         "ERRO PROGRAMA PRE PAGO - VALOR FORA DO CAMPO SL_BO_BI 1011 VOL -1 Retorno: -5"},
        {[&] { return d.ProgramaPrePago(1, 1, 1, 1000000, 1); }, -5,
         "ERRO PROGRAMA PRE PAGO - VALOR FORA DO CAMPO SL_BO_BI 1011 VOL 1000000 Retorno: -5"},
        {[&] { return d.TrocaPreco(1, 1, 1, 5499, 4); }, -4, nullptr},
        {[&] { return d.TrocaPreco(1, 1, 1, 1234567, 1); }, -5,
         "ERRO TROCA PRECO - VALOR FORA DO CAMPO SL_BO_BI 1011 PRECO 1234567 Retorno: -5"},
        {[&] { return d.ConfigTotalizador(1, 1, 1, 100000000); }, -5,
         "ERRO CONFIGURA TOTALIZADOR MEC - VALOR FORA DO CAMPO SL_BO_BI 1011 VOL 100000000 "
         "Retorno: -5"},
        {[&] { return d.ObtemStatusBomba(2, 17); }, -2, nullptr},
        {[&] { return d.ObtemStatusBomba(5, 1); }, -1, nullptr},
        {[&] { return d.SolicitaVersaoSlave(5); }, -1, nullptr},
        {[&] { return d.TravaBomba(1, 0); }, -2, nullptr},
        {[&] { return d.ConfiguraSlave(0xA5, 1); }, -1,
         "ERRO CONFIGURA_QEV_SLAVE_PARAMETRO_NUM_SL_RETORNO: -1"},
        {[&] { return d.ConfiguraSlave(0xA1, 17); }, -2,
         "ERRO CONFIGURA_QEV_SLAVE_PARAMETRO_NUM_BO_RETORNO: -2"},
        {[&] { return d.ConfiguraSlave(0xA1, 1); }, -7,
         "ConfiguraSlave - HTHREAD = INVALID_HANDLE_VALUE - Retorno -7"},
        {[&] { return d.ConfigConcentradorQev(0, 1, 10, 1); }, -1,
         "CofigConcentradorQev - ERRO CONFIG CONCENTRADOR QEV - PARAMETRO NUMERO SL RETORNO: -1"},
        {[&] { return d.ConfigConcentradorQev(1, 0, 10, 1); }, -2,
         "CofigConcentradorQev - ERRO CONFIG CONCENTRADOR QEV - PARAMETRO NUMERO BO RETORNO: -2"},
        {[&] { return d.ConfigConcentradorQev(1, 4, 11, 3); }, -6,
         "CofigConcentradorQev - ERRO CONFIG CONCENTRADOR QEV - PARAMETRO TIPO_MSG_ABAST RETORNO: "
         "-6"},
        {[&] { return d.CmdEspecial(1, 1, 1, 1, 0, 0, 0); }, -6, nullptr},
    };
    // The line count taken before each call shows whether the refusal added exactly one line, or
    // none when line is null.
    for (const auto& c : before_thread) {
        const size_t lines = Lines().size();
        EXPECT_EQ(c.call(), c.code) << c.code;
        if (c.line) {
            EXPECT_EQ(Lines().size(), lines + 1) << c.line;
            EXPECT_EQ(Lines().back(), c.line);
        } else {
            EXPECT_EQ(Lines().size(), lines) << c.code;
        }
    }
    // No refused configuring call changed the message type, so it is still 0.
    EXPECT_EQ(D().polling.TipoMsgAbast(), 0);
    // The type is set before the thread test.
    EXPECT_EQ(D().ConfigConcentradorQev(1, 4, 11, 2), -7);
    EXPECT_EQ(D().polling.TipoMsgAbast(), '2');
    EXPECT_EQ(Lines().back(),
              "CofigConcentradorQev - HTHREAD = INVALID_HANDLE_VALUE - RETORNO: -7");
    // A mode of 9 is refused with the "Permanece Config Anterior" line, and the call still ends in
    // -7 because the thread is not running.
    EXPECT_EQ(D().ConfigConcentradorQev(1, 4, 9, 2), -7);
    EXPECT_TRUE(
        Logged("CofigConcentradorQev - ERRO CONFIG_CONCENTRADOR_QEV PARAMETRO MODO_OPERACAO - "
               "Permanece Config Anterior"));

    // From here the thread runs, so the refusals below come from checks made after the thread
    // test.
    Start();
    EXPECT_EQ(D().AutorizacaAbastecimento(4, 2, 1), -2);  // master 4 is not open
    // With the thread running, code 1 with an lparam of 4 gives -7.
    EXPECT_EQ(D().CmdEspecial(1, 1, 1, 1, 4, 0, 0), -7);
    // Code 3 gives -8, and its line ends in Retorno: -8.
    EXPECT_EQ(D().CmdEspecial(1, 1, 1, 3, 0, 5, 6), -8);
    EXPECT_EQ(Lines().back(),
              "CMD ESPECIAL         SL_BO_BI 1011 NAO_IMPLEMENTADO COD:3 LPARAM: 0 "
              "LPARAM2: 5 LPARAM3: 6 Retorno: -8");
    // Two failed exchanges with slave 2.
    for (int i = 0; i < 2; ++i) D().polling.ContaFalha(2);
    // Two failures counted for slave 2 are enough for a command to that slave to be refused with
    // -4.
    EXPECT_EQ(D().SolicitaTotalizador(2, 1, 1), -4);
}

}  // namespace host_commands_test
