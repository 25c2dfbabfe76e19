// The command exports: codes, log lines and the frames handed to the link.
#include <functional>
#include <string>
#include <vector>

#include "analysis_fixture.h"

namespace {

using Export = std::function<int32_t(vormic::Driver&)>;

// Sixteen hex-digit characters plus the terminator; only SalvaTag and ProcuraTag take it, and
// neither gets far enough to read it, since both refuse outright.
const char16_t kTag[] = u"0123456789ABCDEF";

// Both passes go through the same ten calls. Each call must return -7 and add exactly one line,
// counted against the count before the call so the second pass can reuse the same strings.
TEST_F(VormicSimTest, TenExportsRefuseWithMinusSevenBeforeAnyTestAndSendNothing) {
    struct Caso {
        Export call;
        std::string line;
    };
    // The escaped bytes are compared byte for byte with the log, so they must stay exactly as the
    // driver writes them.
    const std::string nao = " - FUN\xC7\xC3O N\xC3O SUPORTADA PELA DLL DO SIMULADOR";
    const std::vector<Caso> casos = {
        {[](auto& d) { return d.SalvaTag(1, kTag, 1, 1, 0); }, "SalvaTag" + nao},
        {[](auto& d) { return d.TestaTag(99, nullptr, 1); }, "TestaTag" + nao},
        {[](auto& d) { return d.ProcuraTag(1, kTag); }, "ProcuraTag" + nao},
        {[](auto& d) { return d.ObtemNumAbastOff(0); }, "ObtemNumAbastOff" + nao},
        {[](auto& d) { return d.LimpaAbastFlash(1); }, "LimpaAbastFlash" + nao},
        {[](auto& d) { return d.ArmazenaCrcTab(1, 0x1234); }, "ArmazenaCrcTab" + nao},
        {[](auto& d) { return d.ObtemAbastFlash(1, 3); }, "ObtemAbastFlash" + nao},
        {[](auto& d) { return d.ApagaTabFrentista(-5); }, "ApagaTabFrentista" + nao},
        {[](auto& d) { return d.AlteraFlagTag(1, 2, 3); },
         "CMD ALTERA FLAG TAG - N\xC3O IMPLMENTADO"},
        {[](auto& d) { return d.CmdEspecial(1, 1, 1, 22, 5, 0, 0); },
         "CMD ESPECIAL\t\t\t\t\t\t  - N\xC3O IMPLMENTADO"},
    };
    // Before any open, and once open: the same answer.
    for (bool aberto : {false, true}) {
        // The second pass opens the device once and repeats every case, showing that the open
        // state does not change the refusal.
        if (aberto) {
            ASSERT_EQ(D().OpenDevice(1), 1);
        }
        for (const auto& c : casos) {
            const size_t antes = CountOf(c.line);
            // The arguments are deliberately odd (module 99 with a null tag, -5, out-of-range
            // nozzles) to show that -7 comes before any argument check.
            EXPECT_EQ(c.call(D()), -7) << c.line;
            EXPECT_EQ(CountOf(c.line), antes + 1) << c.line;
        }
    }
    // No refused export reached the link, even after the open, and the DLL version still reads
    // 3101.
    EXPECT_TRUE(L().Comandos().empty());
    EXPECT_EQ(D().VersaoDll(), 3101);
}

// The codes follow the argument that failed: module gives -1, pump -2, nozzle -3, price, volume or
// their types -4, configure type or mode -5, and -8 means a closed device. Every range check runs
// before the open test.
TEST_F(VormicSimTest, ArgumentsOutOfRangeAreRefusedBeforeTheOpenTest) {
    struct Caso {
        const char* nome;
        Export call;
        int32_t code;
    };
    const std::vector<Caso> casos = {
        {"module 0", [](auto& d) { return d.AutorizaAbastecimento(0, 1, 1); }, -1},
        {"module 17", [](auto& d) { return d.ObtemTotalizador(17, 1, 1); }, -1},
        {"pump 5", [](auto& d) { return d.TravaBomba(1, 5, 1); }, -2},
        {"nozzle 0", [](auto& d) { return d.DestravaBomba(1, 1, 0); }, -3},
        {"nozzle low byte 0", [](auto& d) { return d.ObtemPrecoPorLitro(1, 1, 0x100); }, -3},
        {"price type 4", [](auto& d) { return d.TrocaPrecoPorLitro(1, 1, 1, 100, 4); }, -4},
        {"price type -1", [](auto& d) { return d.TrocaPrecoPorLitro(1, 1, 1, 100, -1); }, -4},
        {"price -1", [](auto& d) { return d.TrocaPrecoPorLitro(1, 1, 1, -1, 1); }, -4},
        {"price 1000000", [](auto& d) { return d.TrocaPrecoPorLitro(1, 1, 1, 1000000, 1); }, -4},
        {"volume -5", [](auto& d) { return d.SetaPrePago(1, 1, 1, -5, 0); }, -4},
        {"volume 1000000", [](auto& d) { return d.SetaPrePago(1, 1, 1, 1000000, 0); }, -4},
        {"prepaid type -2", [](auto& d) { return d.SetaPrePago(1, 1, 1, 10, -2); }, -4},
        {"status pump 5", [](auto& d) { return d.ObtemStatusBomba(1, 5); }, -2},
        {"status pump -1", [](auto& d) { return d.ObtemStatusBomba(1, -1); }, -2},
        {"status module 0", [](auto& d) { return d.ObtemStatusBomba(0, 1); }, -1},
        {"config module 17", [](auto& d) { return d.ObtemConfiguracaoJex(17); }, -1},
        {"fetch flag 10", [](auto& d) { return d.ObtemAbastecimento(10); }, -1},
        {"fetch flag -1", [](auto& d) { return d.ObtemAbastecimento(-1); }, -1},
        {"configure module 0", [](auto& d) { return d.ConfiguraJex(0, 4, 1, 10); }, -1},
        {"configure pumps 0", [](auto& d) { return d.ConfiguraJex(1, 0, 1, 10); }, -2},
        {"configure pumps 5", [](auto& d) { return d.ConfiguraJex(1, 5, 1, 10); }, -2},
        {"configure pumps '0'", [](auto& d) { return d.ConfiguraJex(1, '0', 1, 10); }, -2},
        {"configure pumps '5'", [](auto& d) { return d.ConfiguraJex(1, '5', 1, 10); }, -2},
        {"configure pumps -3", [](auto& d) { return d.ConfiguraJex(1, -3, 1, 10); }, -2},
        {"configure type 0", [](auto& d) { return d.ConfiguraJex(1, 4, 0, 10); }, -5},
        {"configure type 12", [](auto& d) { return d.ConfiguraJex(1, 4, 12, 10); }, -5},
        {"configure type 250", [](auto& d) { return d.ConfiguraJex(1, 4, 250, 10); }, -5},
        {"configure mode 9", [](auto& d) { return d.ConfiguraJex(1, 4, 1, 9); }, -5},
        {"configure mode 13", [](auto& d) { return d.ConfiguraJex(1, 4, 1, 13); }, -5},
        // Sound arguments meet the open test.
        {"closed", [](auto& d) { return d.AutorizaAbastecimento(1, 1, 1); }, -8},
        {"closed fetch", [](auto& d) { return d.ObtemAbastecimento(0); }, -8},
        {"closed configure", [](auto& d) { return d.ConfiguraJex(16, '4', 11, 12); }, -8},
    };
    // Run while closed, the three cases with sound arguments return -8 and every other case
    // returns its range code. The range code can only win if it is checked first.
    for (const auto& c : casos) EXPECT_EQ(c.call(D()), c.code) << c.nome;
    // A refusal writes nothing and arms nothing.
    EXPECT_TRUE(Lines().empty());
    // A refused call leaves the acknowledgement wait unarmed and the fetch flag at 0, so no state
    // leaks from a refusal.
    EXPECT_FALSE(D().espera_ack.AGUARDA_ACK());
    EXPECT_EQ(D().config.FLAG_OBTEM_ABAST(), 0);
    // Once open, out-of-range arguments still send nothing.
    ASSERT_EQ(D().OpenDevice(1), 1);
    // The -8 cases are skipped once open, because with sound arguments they would now go out and
    // put frames on the link.
    for (const auto& c : casos) {
        if (c.code != -8) {
            EXPECT_EQ(c.call(D()), c.code) << c.nome;
        }
    }
    EXPECT_TRUE(L().Comandos().empty());
}

// Each frame is STX, the module as one character ('1' to '9', then 10 as 'A', 11 as 'B', 12 as 'C'
// and 16 as 'G'), 0xF9, a two-digit command, 0xF7, pump and nozzle digits, any payload, then 0xF0.
// Only the low byte of each argument counts: 0x10A, 0x201, 0x304 log as 10, 1, 4 and send "A",
// "14". Price and volume are zero-padded to six digits, so 4599 goes out as "004599".
// ObtemStatusBomba(3, 0) logs "300" but sends "01". ConfiguraJex sends the pump count and mode as
// raw bytes and the type as a character, so '4' logs as NUM_BO 52.
TEST_F(VormicSimTest, EachFrameExportLogsItsLineAndHandsItsFrameOver) {
    struct Caso {
        Export call;
        std::string line;
        std::string frame;  // STX through 0xF0
    };
    const std::string S = "\x02";
    const std::vector<Caso> casos = {
        {[](auto& d) { return d.ObtemUltimoVolume(1, 2, 3); },
         "CMD OBTEM ULTIMO VOLUME             - JEX_BO_BI 123",
         S + "1\xF9"
             "05\xF7"
             "23\xF0"},
        {[](auto& d) { return d.ObtemTotalizador(0x10A, 0x201, 0x304); },
         "CMD OBTEM TOTALIZADOR               - JEX_BO_BI 1014",
         S + "A\xF9"
             "06\xF7"
             "14\xF0"},
        {[](auto& d) { return d.ObtemPrecoPorLitro(16, 4, 4); },
         "CMD OBTEM PRECO POR LITRO           - JEX_BO_BI 1644",
         S + "G\xF9"
             "07\xF7"
             "44\xF0"},
        {[](auto& d) { return d.TrocaPrecoPorLitro(1, 2, 3, 4599, 1); },
         "CMD TROCA PRECO POR LITRO           - JEX_BO_BI 123 PRECO 4599",
         S + "1\xF9"
             "08\xF7"
             "23\xFC"
             "004599"
             "1\xF0"},
        {[](auto& d) { return d.TrocaPrecoPorLitro(2, 1, 1, 999999, 0); },
         "CMD TROCA PRECO POR LITRO           - JEX_BO_BI 211 PRECO 999999",
         S + "2\xF9"
             "08\xF7"
             "11\xFC"
             "999999"
             "0\xF0"},
        {[](auto& d) { return d.SetaPrePago(3, 4, 1, 0, 3); },
         "CMD PROGRAMA PRE PAGO               - JEX_BO_BI 341 VOL 0",
         S + "3\xF9"
             "09\xF7"
             "41\xFA"
             "000000"
             "3\xF0"},
        {[](auto& d) { return d.AutorizaAbastecimento(2, 3, 4); },
         "CMD AUTORIZA BOMBA                  - JEX_BO_BI 234",
         S + "2\xF9"
             "10\xF7"
             "34\xF0"},
        {[](auto& d) { return d.TravaBomba(9, 1, 2); },
         "CMD TRAVA BOMBA                     - JEX_BO_BI 912",
         S + "9\xF9"
             "11\xF7"
             "12\xF0"},
        {[](auto& d) { return d.DestravaBomba(11, 2, 2); },
         "CMD DESTRAVA BOMBA                  - JEX_BO_BI 1122",
         S + "B\xF9"
             "12\xF7"
             "22\xF0"},
        {[](auto& d) { return d.ObtemStatusBomba(3, 0); },
         "CMD OBTEM STATUS BOMBA              - JEX_BO_BI 300",
         S + "3\xF9"
             "13\xF7"
             "01\xF0"},
        {[](auto& d) { return d.ObtemStatusBomba(4, 2); },
         "CMD OBTEM STATUS BOMBA              - JEX_BO_BI 420",
         S + "4\xF9"
             "13\xF7"
             "21\xF0"},
        {[](auto& d) { return d.ConfiguraJex(1, 4, 11, 12); },
         "CMD CONFIGURA JEX                   JEX_BO_BI 100 - NUM_BO: 4 - TIPO_BO: BO_TOKHEIM"
         " - MODO_OP: C",
         S + "1\xF9"
             "16\xFD\x04\x0C"
             "B\xF0"},
        {[](auto& d) { return d.ConfiguraJex(2, '4', 1, 10); },
         "CMD CONFIGURA JEX                   JEX_BO_BI 200 - NUM_BO: 52 - TIPO_BO: BO_WAYNE_3G"
         " - MODO_OP: A",
         S + "2\xF9"
             "16\xFD"
             "4\x0A"
             "1\xF0"},
        {[](auto& d) { return d.ConfiguraJex(12, 1, 8, 11); },
         "CMD CONFIGURA JEX                   JEX_BO_BI 1200 - NUM_BO: 1 - TIPO_BO: "
         "BO_STRATEMA_RS485_4800 - MODO_OP: B",
         S + "C\xF9"
             "16\xFD\x01\x0B"
             "8\xF0"},
        {[](auto& d) { return d.ObtemConfiguracaoJex(1); },
         "CMD OBTEM CONFIGURACAO JEX          - JEX \x01",
         S + "1\xF9"
             "17\xF0"},
    };
    // A ConfiguraJex goes out once the one before it is done with its acknowledgement, which
    // the silent fake link gives up: the clock runs and the host acknowledges every event.
    L().time = &fp.time;
    // Returning 0 stands for the window procedure's result. The hook runs for each event the
    // driver sends, so no ConfiguraJex waits forever on a missing host acknowledgement.
    fp.window.on_send = [this](const testsupport::CaptureWindow::Message&) {
        D().PostRecebido();
        return 0;
    };
    ASSERT_EQ(D().OpenDevice(1), 1);
    for (size_t i = 0; i < casos.size(); ++i) {
        const auto& c = casos[i];
        // Cases run strictly in order. Each call is checked to have put exactly one more command
        // frame on the link, at index i, before the next call starts.
        ASSERT_EQ(c.call(D()), 1) << c.line;
        ASSERT_TRUE(L().Espera([&] { return L().Comandos().size() > i; })) << c.line;
        // ComLrc appends the frame's check byte, so the expected strings above stop at 0xF0.
        EXPECT_EQ(L().Comandos()[i], ComLrc(c.frame)) << c.line;
        // Every log line in the table is distinct, so each must appear exactly once after its own
        // call.
        EXPECT_EQ(CountOf(c.line), 1u) << c.line;
    }
}

TEST_F(VormicSimTest, ConfiguraJexArmsBothAcknowledgementFlags) {
    ASSERT_EQ(D().OpenDevice(1), 1);
    // Module 5, three pumps, type 5, mode 10 go out as '5', byte 0x03, byte 0x0A and '5'.
    ASSERT_EQ(D().ConfiguraJex(5, 3, 5, 10), 1);
    // Armed once the frame went out: read in the pause after it, before the reads that the
    // fake link leaves unanswered count enough failures to give the acknowledgement up.
    ASSERT_TRUE(L().Espera([&] { return !L().Comandos().empty(); }));
    EXPECT_TRUE(D().espera_ack.AGUARDA_ACK());
    // Both flags are armed together, as EnviaComandoThread does when an acknowledgement is
    // requested.
    EXPECT_TRUE(D().espera_ack.AGUARDA_ACK_CMD());
    EXPECT_EQ(L().Comandos()[0], ComLrc("\x02"
                                        "5\xF9"
                                        "16\xFD\x03\x0A"
                                        "5\xF0"));
}

TEST_F(VormicSimTest, ObtemAbastecimentoSetsTheFetchFlagOfThePolls) {
    ASSERT_EQ(D().OpenDevice(1), 1);
    // Only the low byte of 0x305 is kept, so the flag becomes 5. The log writes it as a raw byte,
    // and no frame is sent: the flag is for the polls to read.
    EXPECT_EQ(D().ObtemAbastecimento(0x305), 1);
    EXPECT_EQ(D().config.FLAG_OBTEM_ABAST(), 5);
    EXPECT_TRUE(Logged(std::string("CMD OBTEM ABASTECIMENTOS JEX       - FLAG \x05")));
    EXPECT_TRUE(L().Comandos().empty());
}

// The pump-type names of this build, which the configuration line shows.
TEST(VormicSimVariant, PumpTypeNames) {
    // Types '1' to '9', 'A' and 'B' have names; 'C', '0' and 0xFF fall through to the undefined
    // name. The numbers 1, 8 and 11 passed to ConfiguraJex map to '1', '8' and 'B'.
    const std::vector<std::pair<uint8_t, std::string>> casos = {
        {'1', "BO_WAYNE_3G"},
        {'2', "BO_WAYNE_DUPLEX"},
        {'3', "BO_WAYNE_MINNOW"},
        {'4', "BO_WAYNE_RIFRAN"},
        {'5', "BO_GILBARCO"},
        {'6', "BO_STRATEMA_LOOP"},
        {'7', "BO_STRATEMA_RS485"},
        {'8', "BO_STRATEMA_RS485_4800"},
        {'9', "BO_ASPRO_DEVELCO"},
        {'A', "BO_ASPRO_METROVAL"},
        {'B', "BO_TOKHEIM"},
        {'C', "TIPO_BOMBA_INDEFINIDO !!!"},
        {'0', "TIPO_BOMBA_INDEFINIDO !!!"},
        {0xFF, "TIPO_BOMBA_INDEFINIDO !!!"},
    };
    for (const auto& [tipo, nome] : casos) EXPECT_EQ(jex::kVormicSim.NomeTipoBomba(tipo), nome);
    // The frame test above sends the pump count and mode of ConfiguraJex as raw bytes, and this
    // build's variant flag is expected to be false alongside that.
    EXPECT_FALSE(jex::kVormicSim.configura_em_caracteres);
}

}  // namespace
