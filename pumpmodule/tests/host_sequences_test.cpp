// The host's commands back to back through the exports, on the real USB link over scripted
// modules: every accepted command goes out in its order, a full queue refuses, a close drops
// what waits and says so.
#include "host_sequences.h"

#include <atomic>
#include <string>
#include <vector>

#include "usb_fixture.h"

namespace {

using sequencias::Sequencia;

class SequenciasUsbTest : public UsbDriverTest, public ::testing::WithParamInterface<Sequencia> {
  protected:
    SequenciasUsbTest() {
        // A total from before any record: a request answered from here would be stale.
        fp.drive.Write("C:\\ProgramData\\Tarvo\\tarvo_dll.ini",
                       "[JEX1]\r\nTot_Bo2_Bi3=1234502\r\n");
    }
    sequencias::Alvo alvo{*d, fp, modules, [this] { return Escritos(); }};
};

TEST_P(SequenciasUsbTest, EachCommandGoesOutInItsOrder) {
    alvo.Roda(GetParam(), GetParam().vormic);
    EXPECT_EQ(Messages(MM_EVENTO_BOMBA_ENVIOU_TOTAL), 0u);
}

INSTANTIATE_TEST_SUITE_P(Hosts, SequenciasUsbTest, ::testing::ValuesIn(sequencias::Sequencias()),
                         [](const ::testing::TestParamInfo<Sequencia>& i) {
                             return std::string(i.param.nome);
                         });

class SequenciasFilaUsbTest : public UsbDriverTest {
  protected:
    sequencias::Alvo alvo{*d, fp, modules, [this] { return Escritos(); }};
};

TEST_F(SequenciasFilaUsbTest, AFullQueueRefusesTheNextCommand) {
    alvo.FilaCheia();
}

TEST_F(SequenciasFilaUsbTest, ACloseDropsWhatWaitsAndSaysSo) {
    alvo.FechaComComandos(4);
}

}  // namespace
