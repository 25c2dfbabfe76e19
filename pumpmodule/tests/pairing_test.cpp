// What the scripted module answers is what this build's analysis reads, and what this build's
// command exports write is what the codec's reader reads back.
#include <functional>
#include <string>
#include <vector>

#include "analysis_fixture.h"
#include "pairing_cases.h"

namespace {

TEST_F(JexAnalysisTest, TheScriptedModulesAnswersThroughTheAnalysis) {
    for (const auto& c : RespostasPareamento()) {
        SCOPED_TRACE(c.nome);
        D().host.LiberaPolling();
        EXPECT_TRUE(Rx(4, c.resposta));
        const auto m = Msgs();
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(m.back().msg, c.msg);
        EXPECT_EQ(m.back().wparam, c.wparam);
        EXPECT_EQ(m.back().lparam, c.lparam);
    }
    // The record's totals and time as the module wrote them (the decimals in the last place).
    EXPECT_EQ(UltimoParam(Msgs(), MM_EVENTO_BOMBA_ENVIOU_TOTAL_INI), 123452);
    EXPECT_EQ(UltimoParam(Msgs(), MM_EVENTO_BOMBA_ENVIOU_TOTAL_FIN), 133452);
    EXPECT_EQ(UltimoParam(Msgs(), MM_EVENTO_BOMBA_HORA_ABASTECEU), 93015);
}

// A total, volume, price or amount is its digits: anything else is refused, and the cache keeps
// what it held.
TEST_F(JexAnalysisTest, AQuantityThatIsNotAllDigitsIsRefused) {
    const std::string ini = Ini();
    for (const auto& c : QuantidadesRecusadas()) {
        SCOPED_TRACE(c.nome);
        const std::string f = Frame(4, c.resposta);
        EXPECT_FALSE(Rx(f));
        EXPECT_EQ(Last(), c.linha + f);
    }
    EXPECT_TRUE(Msgs().empty());
    EXPECT_EQ(Acks(4), 0u);
    EXPECT_EQ(Ini(), ini);
}

class PairingCommandsTest : public VormicTest {};

TEST_F(PairingCommandsTest, TheExportsFramesReadBackByTheCodec) {
    struct Caso {
        const char* nome;
        std::function<int32_t(vormic::Driver&)> chamada;
        int codigo;
        CamposComando campos;
    };
    const jex::Campo kMarca{5, 1}, kBomba{6, 1}, kBico{7, 1};
    const std::vector<Caso> casos = {
        {"volume",
         [](auto& d) { return d.ObtemUltimoVolume(2, 3, 4); },
         jex::CMD_OBTEM_ULTIMO_VOLUME,
         {{kMarca, "\xF7"}, {kBomba, "3"}, {kBico, "4"}}},
        {"lock",
         [](auto& d) { return d.TravaBomba(2, 1, 2); },
         jex::CMD_TRAVA_BOMBA,
         {{kMarca, "\xF7"}, {kBomba, "1"}, {kBico, "2"}}},
        {"prepaid",
         [](auto& d) { return d.SetaPrePago(2, 4, 1, 1500, 2); },
         jex::CMD_PROGRAMA_PRE_PAGO,
         {{kMarca, "\xF7"}, {kBomba, "4"}, {kBico, "1"}}},
        {"configuration",
         [](auto& d) { return d.ObtemConfiguracaoJex(2); },
         jex::CMD_OBTEM_CONFIGURACAO_JEX,
         {}},
    };
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().OpenDevice(2), 1);
    for (size_t i = 0; i < casos.size(); ++i) {
        const Caso& c = casos[i];
        SCOPED_TRACE(c.nome);
        ASSERT_EQ(c.chamada(D()), 1);
        ASSERT_TRUE(L().Espera([&] { return L().Comandos().size() > i; }, 5000));
        const std::string f = L().Comandos()[i];
        ConfereComando(f, 2, c.codigo, c.campos);
    }
}

}  // namespace
