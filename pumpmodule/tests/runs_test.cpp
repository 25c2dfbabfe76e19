// A run's threads act on their own run only: a host that closes and opens again from inside
// one of the driver's messages gets a new run that nothing of the old one reaches.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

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

namespace {

// A host that closes and opens the driver while a record's messages go out: from inside the
// window procedure, or from another of its threads while the window procedure is still busy
// with the message.
struct ReaberturaNoRegistro {
    const char* nome;
    uint32_t msg;       // at the first of these
    bool outra_thread;  // from another host thread, the window procedure returning after it
};

constexpr ReaberturaNoRegistro kReaberturasNoRegistro[] = {
    {"FromTheWindowProcedure", MM_EVENTO_BOMBA_ENVIOU_TOTAL_INI, false},
    {"FromAnotherHostThread", MM_EVENTO_BOMBA_ENVIOU_TOTAL_FIN, true},
};

class RecordReopenTest : public UsbDriverTest,
                         public ::testing::WithParamInterface<ReaberturaNoRegistro> {
  protected:
    // The host's thread ends before the driver does.
    void TearDown() override {
        if (host.joinable()) host.join();
        UsbDriverTest::TearDown();
    }
    std::atomic<bool> reaberto{false};
    std::atomic<int32_t> aberto{0};
    std::thread host;
    std::mutex mu;
    bool feito = false;  // the host's thread has closed and opened; under mu
};

// The record's time and date are the record's: whatever the host does in its messages, it gets
// 09:30:15 and 05/01/24, and no line says the PC's were taken instead.
TEST_P(RecordReopenTest, TheRecordsTimeAndDateStayItsOwn) {
    const ReaberturaNoRegistro& c = GetParam();
    modules.QueueAnswer(1, testsupport::ScriptedModule::MakeRecord(
                               jex::RESP_ABAST_BO, testsupport::ScriptedModule::SampleRecord()));
    fp.window.on_send = [this, &c](const testsupport::CaptureWindow::Message& m) {
        if (m.msg == c.msg && !reaberto.exchange(true)) {
            const auto reabre = [this] {
                EXPECT_EQ(d->CloseDevice(), 1);
                aberto = d->OpenDevice(1);
            };
            if (c.outra_thread) {
                host = std::thread([this, reabre] {
                    reabre();
                    {
                        std::lock_guard<std::mutex> hold(mu);
                        feito = true;
                    }
                    fp.time.Notify();
                });
                std::unique_lock<std::mutex> hold(mu);
                fp.time.WaitFor(hold, 0xFFFFFFFF, [this] { return feito; });
            } else {
                reabre();
            }
        }
        d->PostRecebido();
        return 0;
    };
    ASSERT_EQ(d->OpenDevice(1), 1);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return aberto.load() != 0 && Messages(MM_EVENTO_BOMBA_ABASTECEU) > 0 &&
                   Logged("ThreadMain      - THREAD_FINALIZADA");
        },
        30000));
    EXPECT_EQ(aberto.load(), 1);
    size_t horas = 0, datas = 0;
    for (const auto& m : fp.window.Messages()) {
        if (m.wparam != 123) continue;
        if (m.msg == MM_EVENTO_BOMBA_HORA_ABASTECEU) {
            ++horas;
            EXPECT_EQ(m.lparam, 93015);
        }
        if (m.msg == MM_EVENTO_BOMBA_DATA_ABASTECEU) {
            ++datas;
            EXPECT_EQ(m.lparam, 50124);
        }
    }
    EXPECT_EQ(horas, 1u);
    EXPECT_EQ(datas, 1u);
    for (const auto& l : Lines()) {
        EXPECT_EQ(l.rfind("***AJUSTOU_", 0), std::string::npos) << l;
    }
    EXPECT_EQ(d->CloseDevice(), 1);
}

INSTANTIATE_TEST_SUITE_P(Reaberturas, RecordReopenTest, ::testing::ValuesIn(kReaberturasNoRegistro),
                         [](const ::testing::TestParamInfo<ReaberturaNoRegistro>& i) {
                             return std::string(i.param.nome);
                         });

// A host thread answered from the cache is no thread of the driver's inside a message: a close
// meanwhile still waits for the polling thread, which a read keeps for 1.5 s, and closes the
// master only after it.
TEST_F(UsbDriverTest, ACachedAnswerOnAHostThreadLetsTheCloseWaitForThePollingThread) {
    fp.drive.Write("C:\\ProgramData\\Tarvo\\tarvo_dll.ini", "[JEX1]\r\nTot_Bo1_Bi1=12345\r\n");
    std::mutex mu;
    std::condition_variable cv;
    bool no_cache = false, solto = false;
    fp.window.on_send = [&](const testsupport::CaptureWindow::Message& m) {
        if (m.msg == MM_EVENTO_BOMBA_ENVIOU_TOTAL) {
            std::unique_lock<std::mutex> hold(mu);
            no_cache = true;
            cv.notify_all();
            cv.wait(hold, [&] { return solto; });
        }
        return 0;
    };
    ASSERT_EQ(d->OpenDevice(1), 1);
    // The first request goes to the module; the next one is answered from the cache.
    ASSERT_EQ(d->ObtemTotalizador(1, 1, 1), 1);
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& e : Escritos()) {
            if (CodigoDoFrame(e) == "06") return true;
        }
        return false;
    }));
    std::thread cache([&] { EXPECT_EQ(d->ObtemTotalizador(1, 1, 1), 1); });
    {
        std::unique_lock<std::mutex> hold(mu);
        ASSERT_TRUE(cv.wait_for(hold, std::chrono::seconds(30), [&] { return no_cache; }));
    }
    // The module falls silent and a read of the polling thread lasts 1.5 s.
    modules.SetSilent(1, true);
    fp.ftdi.read_timeout_ms = 1500;
    const size_t escritos = Escritos().size();
    ASSERT_TRUE(WaitUntil([&] { return Escritos().size() > escritos; }));
    ASSERT_TRUE(fp.time.RunFor(200));
    EXPECT_EQ(d->CloseDevice(), 1);
    EXPECT_TRUE(Logged("ThreadMain      - THREAD_FINALIZADA"));
    EXPECT_EQ(fp.ftdi.UsesAfterClose(), 0);
    {
        std::lock_guard<std::mutex> hold(mu);
        solto = true;
    }
    cv.notify_all();
    cache.join();
}

}  // namespace
