// The master's device unplugged under a running driver and plugged in again, in both reset
// modes: the run lasts through it (a second open is refused), its exchanges keep their pace,
// and polling comes back soon after the device does, however many resets its absence took.
#include <mutex>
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
    // Module 1, set up with ConfiguraJex, adjusts its loop while its acknowledgement is
    // awaited, and the device goes.
    void AjustandoLoopSemDispositivo() {
        ASSERT_EQ(d->OpenDevice(1), 1);
        ASSERT_NE(AteResponder(5000), -1);
        ASSERT_EQ(d->ConfiguraJex(1, 4, 6, 11), 1);
        ASSERT_TRUE(WaitUntil([&] { return d->espera_ack.AGUARDA_ACK(); }));
        fp.ftdi.RemoveDevice(kSerial);
    }
    // Both modules silent until a reset is handed over, and the device gone meanwhile.
    void RetiraDuranteUmReset() {
        for (int m = 1; m <= 2; ++m) modules.SetSilent(m, true);
        ASSERT_TRUE(WaitUntil([&] { return d->reset.EmCurso(); }, 30000));
        fp.ftdi.RemoveDevice(kSerial);
        for (int m = 1; m <= 2; ++m) modules.SetSilent(m, false);
    }
};

// The host opens again every 2 s, and from its window procedure at each failure event, while
// the device is away and after it is back: each open is refused, and the run's own polling
// takes the device up again.
TEST_P(DispositivoAusenteTest, AnOpenWhileTheDeviceIsAwayIsRefused) {
    ASSERT_EQ(d->OpenDevice(2), 1);
    ASSERT_NE(AteResponder(5000), -1);
    std::mutex mu;
    std::vector<int32_t> aberturas;
    fp.window.on_send = [&](const testsupport::CaptureWindow::Message& m) {
        if (m.msg == MM_EVENTO_FALHA_COM_JEX) {
            const int32_t r = d->OpenDevice(2);
            std::lock_guard<std::mutex> hold(mu);
            aberturas.push_back(r);
        }
        d->PostRecebido();
        return 0;
    };
    RetiraDuranteUmReset();
    auto abre = [&] {
        const int32_t r = d->OpenDevice(2);
        std::lock_guard<std::mutex> hold(mu);
        aberturas.push_back(r);
    };
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(fp.time.RunFor(2000, 30000));
        abre();
    }
    fp.ftdi.AddDevice(kSerial);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(fp.time.RunFor(2000, 30000));
        abre();
    }
    std::vector<int32_t> vistas;
    {
        std::lock_guard<std::mutex> hold(mu);
        vistas = aberturas;
    }
    EXPECT_EQ(vistas, std::vector<int32_t>(vistas.size(), -13));
    EXPECT_EQ(CountOf("ERRO_MASTER_JA_ESTA_ABERTO"), vistas.size());
    EXPECT_EQ(CountOf("------- INICIO LOG VORMIC.DLL -----------"), 1u);
    EXPECT_NE(AteResponder(5000), -1);
}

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

// Past the cap, with no answer since: the device comes back while the modules stay silent,
// then leaves again under the reopened master and comes back once more. The handle it left
// dead is not used for good: once back, the modules are polled again within a few seconds.
TEST_P(DispositivoAusenteTest, PastTheCapADeviceThatLeavesAgainIsTakenUpWhenBack) {
    ASSERT_EQ(d->OpenDevice(2), 1);
    ASSERT_NE(AteResponder(5000), -1);
    RetiraDuranteUmReset();
    ASSERT_TRUE(fp.time.RunFor(60000, 30000));
    ASSERT_EQ(PedidosDeReset(), 8u);
    for (int m = 1; m <= 2; ++m) modules.SetSilent(m, true);
    fp.ftdi.AddDevice(kSerial);
    ASSERT_TRUE(WaitUntil([&] { return d->link->MasterAberto(); }, 30000));
    ASSERT_TRUE(fp.time.RunFor(20000, 30000));
    fp.ftdi.RemoveDevice(kSerial);
    ASSERT_TRUE(fp.time.RunFor(30000, 30000));
    for (int m = 1; m <= 2; ++m) modules.SetSilent(m, false);
    fp.ftdi.AddDevice(kSerial);
    const long ate = AteResponder(30000);
    EXPECT_NE(ate, -1);
    EXPECT_LE(ate, 20000);
    EXPECT_EQ(PedidosDeReset(), 8u);
}

// A module set up with ConfiguraJex, whose acknowledgement is awaited while it adjusts its
// loop, when the device goes: each read that fails at once still takes the read's 2 s, so the
// thread does not spin, the mark times out after its 50 s and the failures ask for a reset.
TEST_P(DispositivoAusenteTest, AModuleAdjustingItsLoopWhenTheDeviceGoes) {
    const std::string kEspera = "ESPERA_JEX_AJUSTE_LOOP              JEX: 1";
    AjustandoLoopSemDispositivo();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitUntil([&] { return !d->link->AJUSTE_LOOP(1); }, 30000));
    EXPECT_GE(d->relogio.Agora(), 50000u);
    EXPECT_LE(CountOf(kEspera), 26u);
    EXPECT_EQ(CountOf("TIMEOUT_ESPERA_JEX_AJUSTAR_LOOP     JEX: 1"), 1u);
    EXPECT_TRUE(WaitUntil([&] { return d->reset.EmCurso(); }));
    EXPECT_TRUE(Logged("*** TrataErroComJex - RESET_MASTER CONT: 0"));
}

// The same module's acknowledgement still awaited while a reset that could not reopen the
// master left it closed: with no master to read from, each cycle still takes its pause, and
// the thread neither spins nor floods the log until the mark times out.
TEST_P(DispositivoAusenteTest, AModuleAdjustingItsLoopWhileTheMasterIsClosed) {
    const std::string kSemMaster = "blLeCaracMaster - MASTER - RESET_EM_CURSO";
    AjustandoLoopSemDispositivo();
    if (HasFatalFailure()) return;
    ASSERT_EQ(d->link->FechaParaReset(), 0u);
    ASSERT_TRUE(d->link->AguardaReabertura());
    const size_t antes = CountOf(kSemMaster);
    ASSERT_TRUE(fp.time.RunFor(10000, 30000));
    EXPECT_TRUE(d->link->AJUSTE_LOOP(1));
    EXPECT_GE(CountOf(kSemMaster) - antes, 10u);
    EXPECT_LE(CountOf(kSemMaster) - antes, 10000u / 300 + 2);
}

INSTANTIATE_TEST_SUITE_P(Modos, DispositivoAusenteTest, ::testing::Values(6u, 5u),
                         [](const ::testing::TestParamInfo<uint32_t>& i) {
                             return i.param > 5 ? std::string("WinSeven") : std::string("WinXp");
                         });

}  // namespace
