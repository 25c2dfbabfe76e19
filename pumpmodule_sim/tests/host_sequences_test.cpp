// The host's commands back to back through the exports of the simulator build, on its UDP link
// over scripted modules: every accepted command goes out in its order, a full queue refuses, a
// close drops what waits and says so.
#include "tests/host_sequences.h"

#include <string>

#include "sim_fixture.h"
#include "testsupport/scripted_module.h"

namespace {

using sequencias::Sequencia;

class SequenciasSim : public SimTest {
  protected:
    SequenciasSim() {
        udp.responder = [this](const std::string& d) { return DatagramasDosModulos(modules, d); };
    }
    sequencias::Alvo& A() {
        if (!alvo) alvo.emplace(D(), fp, modules, [this] { return udp.SentTexts(); });
        return *alvo;
    }
    testsupport::ScriptedModule modules;
    std::optional<sequencias::Alvo> alvo;
};

class SequenciasSimTest : public SequenciasSim, public ::testing::WithParamInterface<Sequencia> {};

TEST_P(SequenciasSimTest, EachCommandGoesOutInItsOrder) {
    A().Roda(GetParam(), GetParam().sim);
    EXPECT_EQ(Messages(MM_EVENTO_BOMBA_ENVIOU_TOTAL), 0u);
}

INSTANTIATE_TEST_SUITE_P(Hosts, SequenciasSimTest, ::testing::ValuesIn(sequencias::Sequencias()),
                         [](const ::testing::TestParamInfo<Sequencia>& i) {
                             return std::string(i.param.nome);
                         });

TEST_F(SequenciasSim, AFullQueueRefusesTheNextCommand) {
    A().FilaCheia();
}

TEST_F(SequenciasSim, ACloseDropsWhatWaitsAndSaysSo) {
    // The simulator build takes the pump count as its raw byte.
    A().FechaComComandos(4);
}

}  // namespace
