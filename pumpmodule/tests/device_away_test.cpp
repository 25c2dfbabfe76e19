// The master's device unplugged under a running driver and plugged in again, in both reset
// modes: polling comes back soon after the device does, however many resets its absence took.
#include <string>
#include <vector>

#include "usb_fixture.h"

namespace {

class DispositivoAusenteTest : public UsbDriverTest,
                               public ::testing::WithParamInterface<uint32_t> {
  protected:
    DispositivoAusenteTest() {
        fp.system.version.major = GetParam();
        fp.udp.server = [](const std::string&, size_t) {
            return std::vector<testsupport::FakeUdp::Reply>{{std::string("OK\0", 3)}};
        };
        fp.window.on_send = [this](const testsupport::CaptureWindow::Message&) {
            d->PostRecebido();
            return 0;
        };
    }

    size_t Respostas() { return modules.GetStats().answers; }
    size_t PedidosDeReset() {
        size_t n = 0;
        for (const auto& l : Lines())
            n += l.rfind("*** TrataErroComJex - RESET_MASTER CONT: ", 0) == 0;
        return n;
    }
    // The clock runs until the modules answered again, for at most `prazo_ms`: how long it
    // took, or -1.
    long AteResponder(uint64_t prazo_ms) {
        const size_t antes = Respostas();
        const uint64_t t0 = fp.clock.MonotonicMs();
        fp.time.RunUntil(
            [&] { return Respostas() > antes || fp.clock.MonotonicMs() - t0 >= prazo_ms; }, 30000);
        return Respostas() > antes ? static_cast<long>(fp.clock.MonotonicMs() - t0) : -1;
    }
    // Both modules silent until a reset is handed over, and the device gone meanwhile.
    void RetiraDuranteUmReset() {
        for (int m = 1; m <= 2; ++m) modules.SetSilent(m, true);
        ASSERT_TRUE(WaitUntil([&] { return d->reset.EmCurso(); }, 30000));
        fp.ftdi.RemoveDevice(kSerial);
        for (int m = 1; m <= 2; ++m) modules.SetSilent(m, false);
    }
};

// Away for fewer resets than the cap, and for long past it: once back, the modules are polled
// again within a few seconds.
TEST_P(DispositivoAusenteTest, PollingResumesSoonAfterTheDeviceIsBack) {
    const struct {
        uint32_t ausente_ms;
        bool alem_do_limite;  // the eight reset requests were made while it was away
    } casos[] = {{5000, false}, {60000, true}};
    ASSERT_EQ(d->OpenDevice(2), 1);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.ausente_ms);
        ASSERT_NE(AteResponder(5000), -1);
        const size_t pedidos = PedidosDeReset();
        const size_t recargas = CountOf("ThreadMain - FT_RELOAD RESET_DLL");
        RetiraDuranteUmReset();
        ASSERT_TRUE(fp.time.RunFor(c.ausente_ms, 30000));
        // No more than eight resets are asked for, however long the device stays away.
        EXPECT_EQ(PedidosDeReset() - pedidos == 8, c.alem_do_limite);
        EXPECT_LE(PedidosDeReset() - pedidos, 8u);
        fp.ftdi.AddDevice(kSerial);
        const long ate = AteResponder(20000);
        EXPECT_NE(ate, -1);
        EXPECT_LE(ate, 3000);
        // Past the cap the first answer reloads the D2XX driver, as it always did.
        EXPECT_TRUE(WaitUntil([&] {
            return CountOf("ThreadMain - FT_RELOAD RESET_DLL") == recargas + c.alem_do_limite;
        }));
    }
}

INSTANTIATE_TEST_SUITE_P(Modos, DispositivoAusenteTest, ::testing::Values(6u, 5u),
                         [](const ::testing::TestParamInfo<uint32_t>& i) {
                             return i.param > 5 ? std::string("WinSeven") : std::string("WinXp");
                         });

}  // namespace
