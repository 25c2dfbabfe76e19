// A run's threads act on their own run only: a host that closes and opens again from inside
// one of the driver's messages gets a new run that nothing of the old one reaches.
#include <atomic>

#include "reopen_cases.h"
#include "usb_fixture.h"

namespace {

class RunsUsbTest : public UsbDriverTest, public ::testing::WithParamInterface<Reabertura> {};

// The new run starts with no acknowledgement awaited, writes nothing before its first poll,
// and is asked for no master reset by the old run's thread.
TEST_P(RunsUsbTest, AReopenFromInsideAMessageStartsAFreshRun) {
    const Reabertura& c = GetParam();
    PreparaModulo(modules, c);
    std::atomic<int32_t> aberto{0};
    std::atomic<size_t> marca{0};
    std::atomic<long> linha{0};
    fp.window.on_send = [&](const testsupport::CaptureWindow::Message& m) {
        if (m.msg == c.msg && aberto.load() == 0) {
            EXPECT_EQ(d->CloseDevice(), 1);
            modules.SetSilent(1, false);
            marca = fp.ftdi.WriteLog().size();
            linha = static_cast<long>(Lines().size());
            aberto = d->OpenDevice(1);
        }
        d->PostRecebido();
        return 0;
    };
    ASSERT_EQ(d->OpenDevice(1), 1);
    ASSERT_TRUE(WaitUntil(
        [&] { return aberto.load() != 0 && Logged("ThreadMain      - THREAD_FINALIZADA"); },
        30000));
    EXPECT_EQ(aberto.load(), 1);
    // The old thread has ended and the new one has not yet run.
    EXPECT_FALSE(d->espera_ack.AGUARDA_ACK());
    ASSERT_TRUE(WaitUntil([&] { return Escritos().size() > marca.load(); }));
    EXPECT_EQ(CodigoDoFrame(Escritos()[marca.load()]), "01");
    const auto linhas = Lines();
    for (size_t i = static_cast<size_t>(linha.load()); i < linhas.size(); ++i) {
        EXPECT_NE(linhas[i], "ResetMaster - SETOU_EVENTO_RESET") << i;
    }
    EXPECT_EQ(d->CloseDevice(), 1);
}

INSTANTIATE_TEST_SUITE_P(Mensagens, RunsUsbTest, ::testing::ValuesIn(kReaberturas),
                         [](const ::testing::TestParamInfo<Reabertura>& i) {
                             return std::string(i.param.nome);
                         });

}  // namespace
