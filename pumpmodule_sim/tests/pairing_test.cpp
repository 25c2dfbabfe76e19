// What the scripted module answers is what this build's analysis reads, and what this build's
// command exports write is what the codec's reader reads back.
#include <functional>
#include <string>
#include <vector>

#include "analysis_fixture.h"
#include "testsupport/scripted_module.h"

namespace {

using Answer = testsupport::ScriptedModule::Answer;
using Module = testsupport::ScriptedModule;

TEST_F(VormicSimTest, TheScriptedModulesAnswersThroughTheAnalysis) {
    struct Caso {
        const char* nome;
        Answer resposta;
        uint32_t msg;
        uint32_t wparam;
        int32_t lparam;
    };
    Module::Record r;
    r.pump = 2;
    r.nozzle = 3;
    r.volume = "0100023";
    r.start = "000123450";
    r.end = "000133450";
    r.price = "0049990";
    r.time = "093015";
    r.date = "050124";
    const std::vector<Caso> casos = {
        {"status 6", Module::Status(2, 3, 6), MM_EVENTO_BOMBA_ABASTECENDO, 423, 0},
        {"volume", Module::Value(3, 1, 2, 1234567), MM_EVENTO_BOMBA_ENVIOU_VOLUME, 412, 1234567},
        {"total", Module::Value(4, 1, 2, 123456789), MM_EVENTO_BOMBA_ENVIOU_TOTAL, 412, 123456789},
        {"price", Module::Value(5, 4, 1, 4999), MM_EVENTO_BOMBA_ENVIOU_PRECO, 441, 4999},
        {"amount", Module::Value(14, 4, 1, 12345), MM_JEX_EVENTO_INFO_VALOR_ABAST, 441, 12345},
        {"ack", Module::Ack(), MM_RESPONDEU_ACK, 400, 6},
        {"record", Module::MakeRecord(jex::RESP_ABAST_BO, r), MM_EVENTO_BOMBA_ABASTECEU, 423, 0},
    };
    for (const auto& c : casos) {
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
    const auto valor = [&](uint32_t msg) {
        int64_t v = -1;
        for (const auto& m : Sent()) {
            if (m.msg == msg) v = m.lparam;
        }
        return v;
    };
    EXPECT_EQ(valor(MM_EVENTO_BOMBA_ENVIOU_TOTAL_INI), 123450);
    EXPECT_EQ(valor(MM_EVENTO_BOMBA_ENVIOU_TOTAL_FIN), 133450);
    EXPECT_EQ(valor(MM_EVENTO_BOMBA_HORA_ABASTECEU), 93015);
}

TEST_F(VormicSimTest, TheExportsFramesReadBackByTheCodec) {
    struct Caso {
        const char* nome;
        std::function<int32_t(vormicsim::Driver&)> chamada;
        int codigo;
        std::vector<std::pair<jex::Campo, std::string>> campos;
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
        const jex::LeitorResposta l(reinterpret_cast<const uint8_t*>(f.data()), f.size());
        EXPECT_EQ(l.Modulo(), 2);
        EXPECT_EQ(l.Codigo(), c.codigo);
        for (const auto& [campo, texto] : c.campos) EXPECT_EQ(l.Texto(campo), texto);
    }
}

}  // namespace
