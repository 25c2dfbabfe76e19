// What the scripted module answers is what this build's analysis reads, and what this build's
// command exports write is what the codec's reader reads back.
#include <functional>
#include <string>
#include <vector>

#include "analysis_fixture.h"
#include "tests/pairing_cases.h"
#include "testsupport/scripted_module.h"

namespace {

TEST_F(VormicSimTest, TheScriptedModulesAnswersThroughTheAnalysis) {
    for (const auto& c : RespostasPareamento()) {
        SCOPED_TRACE(c.nome);
        const std::string f = Rx(4, c.resposta.code, c.resposta.fields);
        EXPECT_TRUE(D().AnalisaRxJex(reinterpret_cast<const uint8_t*>(f.data()), f.size()));
        const auto m = Sent();
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(m.back().msg, c.msg);
        EXPECT_EQ(m.back().wparam, c.wparam);
        EXPECT_EQ(m.back().lparam, c.lparam);
    }
    // The record's values as the module wrote them.
    EXPECT_EQ(UltimoParam(Sent(), MM_EVENTO_BOMBA_ENVIOU_TOTAL_INI), 123450);
    EXPECT_EQ(UltimoParam(Sent(), MM_EVENTO_BOMBA_ENVIOU_TOTAL_FIN), 133450);
    EXPECT_EQ(UltimoParam(Sent(), MM_EVENTO_BOMBA_HORA_ABASTECEU), 93015);
}

// The same refusals as Vormic's, by the same rule of the shared codec.
TEST_F(VormicSimTest, AQuantityThatIsNotAllDigitsIsRefused) {
    for (const auto& c : QuantidadesRecusadas()) {
        SCOPED_TRACE(c.nome);
        const std::string f = Rx(4, c.resposta.code, c.resposta.fields);
        EXPECT_FALSE(D().AnalisaRxJex(reinterpret_cast<const uint8_t*>(f.data()), f.size()));
        EXPECT_EQ(Lines().back(), c.linha + f);
    }
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(L().Acks().empty());
}

TEST_F(VormicSimTest, TheExportsFramesReadBackByTheCodec) {
    struct Caso {
        const char* nome;
        std::function<int32_t(vormic::Driver&)> chamada;
        int codigo;
        CamposComando campos;
    };
    const jex::Campo kMarca{5, 1}, kBomba{6, 1}, kBico{7, 1}, kTipo{8, 1};
    const std::vector<Caso> casos = {
        {"volume",
         [](auto& d) { return d.ObtemUltimoVolume(2, 3, 4); },
         jex::CMD_OBTEM_ULTIMO_VOLUME,
         {{kMarca, "\xF7"}, {kBomba, "3"}, {kBico, "4"}}},
        {"authorise",
         [](auto& d) { return d.AutorizaAbastecimento(2, 1, 2); },
         jex::CMD_AUTORIZA_BOMBA,
         {{kMarca, "\xF7"}, {kBomba, "1"}, {kBico, "2"}}},
        // The pump count and the mode go as passed, the type as its character.
        {"configure",
         [](auto& d) { return d.ConfiguraJex(2, 3, 11, 10); },
         jex::CMD_CONFIGURA_JEX,
         {{kMarca, "\xFD"}, {kBomba, "\x03"}, {kBico, "\x0A"}, {kTipo, "B"}}},
    };
    ASSERT_EQ(D().OpenDevice(2), 1);
    for (size_t i = 0; i < casos.size(); ++i) {
        const Caso& c = casos[i];
        SCOPED_TRACE(c.nome);
        ASSERT_EQ(c.chamada(D()), 1);
        ASSERT_TRUE(L().Espera([&] { return L().Comandos().size() > i; }));
        const std::string f = L().Comandos()[i];
        ConfereComando(f, 2, c.codigo, c.campos);
    }
}

}  // namespace
