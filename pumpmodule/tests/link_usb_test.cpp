// The pump-module driver's USB master link on the fake D2XX device.
#include "link_usb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "jex_codec.h"
#include "testsupport/fakes.h"

namespace {

using LineList = std::vector<std::string>;
using testsupport::FakeFtd2xx;
using namespace std::string_literals;

// Serial number the fake device is registered under. The link opens by this serial, as the
// recorded "OpenEx 10000001 1" shows, and the tests queue and read bytes through it.
constexpr const char* kSerial = "10000001";

// Builds the string from a pointer and a length, so zero bytes inside a frame are kept and frames
// compare and concatenate as plain strings.
std::string Str(const uint8_t* p, size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

// The fake device with every call recorded by name and arguments, scripted reload results,
// short writes, and a device that sends bytes without end.
class Ftd2xxGravado : public FakeFtd2xx {
  public:
    // Returns a copy taken under the lock, so a test can inspect it while a link call on another
    // thread is still recording.
    LineList Chamadas() {
        std::lock_guard<std::mutex> hold(mu_);
        return chamadas_;
    }
    size_t NumChamadas() {
        std::lock_guard<std::mutex> hold(mu_);
        return chamadas_.size();
    }
    // Tests clear the record just before the step they check, so counts and orders cover that step
    // alone.
    void LimpaChamadas() {
        std::lock_guard<std::mutex> hold(mu_);
        chamadas_.clear();
    }
    // Queues a result for a later Reload. Each queued status is used by exactly one Reload, first
    // in first out. Once the queue is empty, Reload reports FT_OK.
    void RecargaFalha(plat::FtStatus st) {
        std::lock_guard<std::mutex> hold(mu_);
        recargas_.push_back(st);
    }

    std::atomic<int> escritas_curtas{0};     // the next writes report one byte less
    std::atomic<bool> sem_fim{false};        // reads always bring bytes, never an STX
    std::atomic<bool> lixo_na_falha{false};  // a failed open leaves junk in the handle

    // Records the serial and flags before delegating. When the open fails and lixo_na_falha is
    // set, it overwrites the caller's handle, so a test can show the link does not keep what a
    // failed open wrote.
    plat::FtStatus OpenEx(const char* serial, uint32_t flags, plat::FtHandle* handle) override {
        Grava("OpenEx "s + serial + " " + std::to_string(flags));
        const plat::FtStatus st = FakeFtd2xx::OpenEx(serial, flags, handle);
        if (st != plat::FT_OK && lixo_na_falha) *handle = 0x5A5A;
        return st;
    }
    // Records "-1" when the link passes the invalid handle and "handle" otherwise. This tells
    // whether the port cycle after a failed open got the empty slot.
    plat::FtStatus CyclePort(plat::FtHandle h) override {
        Grava(h == plat::kFtInvalidHandle ? "CyclePort -1" : "CyclePort handle");
        return FakeFtd2xx::CyclePort(h);
    }
    // Each setting override records its arguments as decimal text, so AbreMasterCallsInOrder can
    // compare the exact values and their order.
    plat::FtStatus SetBaudRate(plat::FtHandle h, uint32_t baud) override {
        Grava("SetBaudRate " + std::to_string(baud));
        return FakeFtd2xx::SetBaudRate(h, baud);
    }
    plat::FtStatus SetDataCharacteristics(plat::FtHandle h, uint8_t bits, uint8_t stop,
                                          uint8_t parity) override {
        Grava("SetDataCharacteristics " + std::to_string(bits) + " " + std::to_string(stop) + " " +
              std::to_string(parity));
        return FakeFtd2xx::SetDataCharacteristics(h, bits, stop, parity);
    }
    plat::FtStatus SetFlowControl(plat::FtHandle h, uint16_t flow, uint8_t xon,
                                  uint8_t xoff) override {
        Grava("SetFlowControl " + std::to_string(flow) + " " + std::to_string(xon) + " " +
              std::to_string(xoff));
        return FakeFtd2xx::SetFlowControl(h, flow, xon, xoff);
    }
    plat::FtStatus SetTimeouts(plat::FtHandle h, uint32_t rd, uint32_t wr) override {
        Grava("SetTimeouts " + std::to_string(rd) + " " + std::to_string(wr));
        return FakeFtd2xx::SetTimeouts(h, rd, wr);
    }
    plat::FtStatus SetUSBParameters(plat::FtHandle h, uint32_t in, uint32_t out) override {
        Grava("SetUSBParameters " + std::to_string(in) + " " + std::to_string(out));
        return FakeFtd2xx::SetUSBParameters(h, in, out);
    }
    plat::FtStatus SetLatencyTimer(plat::FtHandle h, uint8_t ms) override {
        Grava("SetLatencyTimer " + std::to_string(ms));
        return FakeFtd2xx::SetLatencyTimer(h, ms);
    }
    plat::FtStatus Purge(plat::FtHandle h, uint32_t mask) override {
        Grava("Purge " + std::to_string(mask));
        return FakeFtd2xx::Purge(h, mask);
    }
    plat::FtStatus GetLibraryVersion(uint32_t* v) override {
        Grava("GetLibraryVersion");
        return FakeFtd2xx::GetLibraryVersion(v);
    }
    plat::FtStatus GetDriverVersion(plat::FtHandle h, uint32_t* v) override {
        Grava("GetDriverVersion");
        return FakeFtd2xx::GetDriverVersion(h, v);
    }
    // With sem_fim set, the queue always reports 50 waiting bytes. A drain or STX hunt then never
    // sees an empty queue and can stop only on its own bound.
    plat::FtStatus GetQueueStatus(plat::FtHandle h, uint32_t* rx) override {
        Grava("GetQueueStatus");
        if (sem_fim) {
            *rx = 50;
            return plat::FT_OK;
        }
        return FakeFtd2xx::GetQueueStatus(h, rx);
    }
    // Records the requested size. The acknowledgement tests count "Read 1" entries to tell whether
    // the link read after its write.
    plat::FtStatus Read(plat::FtHandle h, void* buffer, uint32_t size, uint32_t* got) override {
        Grava("Read " + std::to_string(size));
        if (sem_fim) {
            std::memset(buffer, 'x', size);
            *got = size;
            return plat::FT_OK;
        }
        return FakeFtd2xx::Read(h, buffer, size, got);
    }
    // The short write is applied only after the base write succeeded. A scripted failure therefore
    // keeps its error and does not use up the counter. In WriteTriesAndModuleOfTheFrame, the two
    // failures come first and the third try is the short one.
    plat::FtStatus Write(plat::FtHandle h, const void* buffer, uint32_t size,
                         uint32_t* written) override {
        Grava("Write " + std::to_string(size));
        const plat::FtStatus st = FakeFtd2xx::Write(h, buffer, size, written);
        if (st == plat::FT_OK && escritas_curtas > 0) {
            --escritas_curtas;
            --*written;
        }
        return st;
    }
    plat::FtStatus GetStatus(plat::FtHandle h, uint32_t* rx, uint32_t* tx, uint32_t* ev) override {
        Grava("GetStatus");
        return FakeFtd2xx::GetStatus(h, rx, tx, ev);
    }
    plat::FtStatus ResetDevice(plat::FtHandle h) override {
        Grava("ResetDevice");
        return FakeFtd2xx::ResetDevice(h);
    }
    plat::FtStatus Close(plat::FtHandle h) override {
        Grava("Close");
        return FakeFtd2xx::Close(h);
    }
    // Formats each id as four upper-case hex digits. It records before taking mu_, because Grava
    // takes the same non-recursive mutex and would block if called while the lock was held.
    plat::FtStatus Reload(uint16_t vid, uint16_t pid) override {
        char text[32];
        std::snprintf(text, sizeof text, "Reload %04X %04X", vid, pid);
        Grava(text);
        std::lock_guard<std::mutex> hold(mu_);
        if (recargas_.empty()) return plat::FT_OK;
        const plat::FtStatus st = recargas_.front();
        recargas_.pop_front();
        return st;
    }

  private:
    // Every override records through here under mu_, since the async tests call the link from
    // another thread while the test reads the record.
    void Grava(std::string c) {
        std::lock_guard<std::mutex> hold(mu_);
        chamadas_.push_back(std::move(c));
    }
    std::mutex mu_;
    LineList chamadas_;
    std::deque<plat::FtStatus> recargas_;
};

// The lines a successful AbreMaster logs, in order, for the fake's default library and driver
// versions. The setting failures log a prefix of these lines.
const LineList kLinhasAbertura = {
    "FT_SET_USB_PARAMETERS IN_TRANSFER_SIZE PARA 64 BYTES ",
    "FT_SET_LATENCY_TIMER 10 MS",
    "FT_PURGE_BUFFER_TX_RX",
    "OpenDevice      - VERSAO_DLL_FTDI: 0x30214",
    "OpenDevice      - VERSAO_DRIVER_FTDI: 0x20812",
};

// Takes a by value and appends b, so a list literal can be extended without touching a shared
// constant.
LineList Mais(LineList a, const LineList& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class LinkUsbTest : public ::testing::Test {
  protected:
    // Creates the log folder on the fake drive, so the day log has somewhere to write its lines.
    LinkUsbTest() {
        std::filesystem::create_directories(fp.drive.Host("C:\\qevlogx"));
        // Bytes that the tests queue are there at once: a missing one need not cost 2 s.
        ftdi.read_timeout_ms = 1;
    }

    // Reads the "Vormic" day log for the fake clock's current date. Desde then returns the lines
    // from index de onward, with de clamped to the size, so a stale index gives an empty list and
    // never an iterator past the end.
    LineList Linhas() { return fp.drive.LogLines("Vormic", fp.clock.Now()); }
    LineList Desde(size_t de) {
        const LineList all = Linhas();
        return LineList(all.begin() + static_cast<long>(std::min(de, all.size())), all.end());
    }
    // A copy, under mu, of every pause the link asked for through its pause callback, in
    // milliseconds.
    std::vector<uint32_t> Pausas() {
        std::lock_guard<std::mutex> hold(mu);
        return pausas;
    }
    void Abre() {
        ftdi.AddDevice(kSerial);
        ASSERT_EQ(link.AbreMaster(), 1);
    }
    // A poll to a module, as the polling thread writes it.
    std::string Poll(int modulo) {
        // The frame is built into a fixed-size array. Only the n bytes the builder reports are
        // kept, and the frame is stamped with the fake clock's time.
        jex::Frame f{};
        const size_t n = jex::MontaFramePolling(f, modulo, fp.clock.Now(), 0xFFFF, 0);
        return Str(f, n);
    }
    // blMensagemTxJex writes, pauses and, when a wait is armed, reads for the acknowledgement.
    // Escreve does the write step only, and Comando writes, then drains, and arms the wait when
    // asked.
    bool Envia(const std::string& frame) {
        return link.blMensagemTxJex(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    }
    bool Escreve(const std::string& frame) {
        return link.blEscreveBufferMaster(reinterpret_cast<const uint8_t*>(frame.data()),
                                          frame.size());
    }
    bool Comando(const std::string& frame, bool aguarda_ack) {
        return link.blComandoTxJex(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(),
                                   aguarda_ack);
    }
    // The frame the receiver holds, from STX through 0xF0, sized by TamanhoRx. The check
    // characters and the terminator are not included.
    std::string Rx() { return Str(link.BUF_RX(), link.TamanhoRx()); }
    // Raises the link's communication-error count n times. QuietLinesWhileCommunicationFails shows
    // that 5 or more silences several routine lines.
    void Erros(int n) {
        for (int i = 0; i < n; ++i) link.ContaErroComunicacao();
    }

    // The fake platform owns the fake clock and drive that the day log and the helpers read.
    testsupport::FakePlatform fp;
    Ftd2xxGravado ftdi;
    qev::DayLog log{"Vormic", *fp.files, fp.clock};
    // Shared flags the link checks before touching the device: FLAG_TERMINAR_THREAD for a stop,
    // and RESET_EM_CURSO for a master reset.
    vormic::Sinais sinais;
    vormic::EsperaAck espera;
    // The millisecond clock the link reads. Tests set it directly, for example just below the
    // 32-bit wrap.
    std::atomic<uint32_t> relogio{0};
    std::mutex mu;
    std::vector<uint32_t> pausas;
    // Runs inside the link's pause, after the pause is recorded, so a test can raise a flag in the
    // middle of the wait after a write.
    std::function<void()> ao_pausar;
    // Declared last because members are built in declaration order, and every member the link
    // takes by reference must exist before the link is constructed.
    vormic::LinkUsbJex link{ftdi,
                            log,
                            sinais,
                            espera,
                            [this] { return relogio.load(); },
                            [this](uint32_t ms) {
                                {
                                    // The lock covers only the push. The hook runs after it is
                                    // released, so a hook may itself take mu.
                                    std::lock_guard<std::mutex> hold(mu);
                                    pausas.push_back(ms);
                                }
                                if (ao_pausar) ao_pausar();
                            }};
};

// ---- AbreMaster

struct CasoAbre {
    const char* nome;
    // Whether the serial is registered before the open. Without it, every open reports device not
    // found.
    bool dispositivo;
    std::function<void(Ftd2xxGravado&)> prepara;
    // The expected return of AbreMaster: 1 when the master is open and set up, a negative code
    // otherwise.
    int32_t resultado;
    LineList linhas;
};

class LinkUsbAbreMasterTest : public LinkUsbTest, public ::testing::WithParamInterface<CasoAbre> {};

TEST_P(LinkUsbAbreMasterTest, ResultLinesAndHandle) {
    const CasoAbre& c = GetParam();
    if (c.dispositivo) ftdi.AddDevice(kSerial);
    if (c.prepara) c.prepara(ftdi);
    EXPECT_EQ(link.AbreMaster(), c.resultado);
    EXPECT_EQ(Linhas(), c.linhas);
    // Only a master open and set up holds a handle; any other leaves none open behind.
    EXPECT_EQ(link.MasterAberto(), c.resultado == 1);
    EXPECT_EQ(link.HMASTER() != plat::kFtInvalidHandle, c.resultado == 1);
    if (c.resultado != 1 && c.dispositivo) {
        // A failed setting closed the master, so that the next open finds it free.
        ftdi.LimpaChamadas();
        EXPECT_EQ(link.AbreMaster(), 1);
        // The retry's first call is a fresh open, not a port cycle or a reload, so the failed
        // attempt left no handle behind.
        EXPECT_EQ(ftdi.Chamadas().front(), "OpenEx 10000001 1");
        EXPECT_TRUE(link.MasterAberto());
    }
}

// The status used for scripted failures. The expected lines show it as "FT_IO_ERROR = 4".
const plat::FtStatus kIo = plat::FT_IO_ERROR;

// The setting failures map to their codes in call order: baud rate -16, data characteristics -17,
// flow control -18, time-outs -19, USB parameters -20, latency -21, purge -22. Each case logs only
// the lines up to its failure. The version queries fail without changing the result. VersaoCurta
// shows that a library version of 5 prints as "0x05", with at least two digits.
INSTANTIATE_TEST_SUITE_P(
    Casos, LinkUsbAbreMasterTest,
    ::testing::Values(
        CasoAbre{"Aberto", true, nullptr, 1, kLinhasAbertura},
        CasoAbre{
            "SemDispositivoRecargaFalha",
            false,
            [](Ftd2xxGravado& f) { f.RecargaFalha(plat::FT_OTHER_ERROR); },
            -15,
            {"ERRO FT_OPEN_BY_SERIAL_NUMBER FT_DEVICE_NOT_FOUND = 2",
             "ERRO FT_CYCLE_PORT FT_INVALID_HANDLE = 1", "ERRO FT_RELOAD FT_OTHER_ERROR = 18"}},
        CasoAbre{"SemDispositivoAposRecarga",
                 false,
                 nullptr,
                 -15,
                 {"ERRO FT_OPEN_BY_SERIAL_NUMBER FT_DEVICE_NOT_FOUND = 2",
                  "ERRO FT_CYCLE_PORT FT_INVALID_HANDLE = 1",
                  "ERRO FT_OPEN_BY_SERIAL_NUMBER (FT_RELOAD) FT_DEVICE_NOT_FOUND = 2"}},
        CasoAbre{"AbreAposRecarga", true,
                 [](Ftd2xxGravado& f) { f.Fail(FakeFtd2xx::kOpenEx, kIo); }, 1,
                 Mais({"ERRO FT_OPEN_BY_SERIAL_NUMBER FT_IO_ERROR = 4",
                       "ERRO FT_CYCLE_PORT FT_INVALID_HANDLE = 1"},
                      kLinhasAbertura)},
        CasoAbre{"AbreAposCiclo", true,
                 [](Ftd2xxGravado& f) {
                     // The open fails once and the port cycle is scripted to report success. The
                     // link then opens again without a reload, so the expected lines hold no cycle
                     // or reload error.
                     f.Fail(FakeFtd2xx::kOpenEx, kIo);
                     f.Fail(FakeFtd2xx::kCyclePort, plat::FT_OK);
                 },
                 1, Mais({"ERRO FT_OPEN_BY_SERIAL_NUMBER FT_IO_ERROR = 4"}, kLinhasAbertura)},
        CasoAbre{"CicloSemDispositivo",
                 false,
                 [](Ftd2xxGravado& f) { f.Fail(FakeFtd2xx::kCyclePort, plat::FT_OK); },
                 -15,
                 {"ERRO FT_OPEN_BY_SERIAL_NUMBER FT_DEVICE_NOT_FOUND = 2",
                  "ERRO FT_OPEN_BY_SERIAL_NUMBER FT_DEVICE_NOT_FOUND = 2"}},
        CasoAbre{"BaudRate",
                 true,
                 [](Ftd2xxGravado& f) { f.Fail(FakeFtd2xx::kSetBaudRate, kIo); },
                 -16,
                 {"ERRO FT_SET_BAUD_RATE FT_IO_ERROR = 4"}},
        CasoAbre{"DataCharacteristics",
                 true,
                 [](Ftd2xxGravado& f) { f.Fail(FakeFtd2xx::kSetDataCharacteristics, kIo); },
                 -17,
                 {"ERRO FT_SETDATACHARACTERISTICS FT_IO_ERROR = 4"}},
        CasoAbre{"FlowControl",
                 true,
                 [](Ftd2xxGravado& f) { f.Fail(FakeFtd2xx::kSetFlowControl, kIo); },
                 -18,
                 {"ERRO FT_SET_FLOW_CONTROL FT_IO_ERROR = 4"}},
        CasoAbre{"Timeouts",
                 true,
                 [](Ftd2xxGravado& f) { f.Fail(FakeFtd2xx::kSetTimeouts, kIo); },
                 -19,
                 {"ERRO FT_SET_TIMEOUTS FT_IO_ERROR = 4"}},
        CasoAbre{"UsbParameters",
                 true,
                 [](Ftd2xxGravado& f) { f.Fail(FakeFtd2xx::kSetUSBParameters, kIo); },
                 -20,
                 {"FT_SET_USB_PARAMETERS IN_TRANSFER_SIZE PARA 64 BYTES ",
                  "ERRO FT_SET_USB_PARAMETERS  FT_IO_ERROR = 4"}},
        CasoAbre{"LatencyTimer",
                 true,
                 [](Ftd2xxGravado& f) { f.Fail(FakeFtd2xx::kSetLatencyTimer, kIo); },
                 -21,
                 {"FT_SET_USB_PARAMETERS IN_TRANSFER_SIZE PARA 64 BYTES ",
                  "FT_SET_LATENCY_TIMER 10 MS", "ERRO FT_SET_LATENCY_TIMER FT_IO_ERROR = 4"}},
        CasoAbre{
            "Purge",
            true,
            [](Ftd2xxGravado& f) { f.Fail(FakeFtd2xx::kPurge, kIo); },
            -22,
            {"FT_SET_USB_PARAMETERS IN_TRANSFER_SIZE PARA 64 BYTES ", "FT_SET_LATENCY_TIMER 10 MS",
             "FT_PURGE_BUFFER_TX_RX", "ERRO FT_PURGE_BUFFER_RX_TX FT_IO_ERROR = 4"}},
        CasoAbre{
            "Versoes",
            true,
            [](Ftd2xxGravado& f) {
                // Both version queries fail, yet the result stays 1: the versions are only logged.
                f.Fail(FakeFtd2xx::kGetLibraryVersion, kIo);
                f.Fail(FakeFtd2xx::kGetDriverVersion, plat::FT_INVALID_HANDLE);
            },
            1,
            {"FT_SET_USB_PARAMETERS IN_TRANSFER_SIZE PARA 64 BYTES ", "FT_SET_LATENCY_TIMER 10 MS",
             "FT_PURGE_BUFFER_TX_RX", "OpenDevice      - ERRO_VERSAO_DLL_FTDI  FT_IO_ERROR = 4",
             "OpenDevice      - ERRO_VERSAO_DRIVER_FTDI  FT_INVALID_HANDLE = 1"}},
        CasoAbre{
            "VersaoCurta",
            true,
            [](Ftd2xxGravado& f) { f.library_version = 5; },
            1,
            {"FT_SET_USB_PARAMETERS IN_TRANSFER_SIZE PARA 64 BYTES ", "FT_SET_LATENCY_TIMER 10 MS",
             "FT_PURGE_BUFFER_TX_RX", "OpenDevice      - VERSAO_DLL_FTDI: 0x05",
             "OpenDevice      - VERSAO_DRIVER_FTDI: 0x20812"}}),
    [](const ::testing::TestParamInfo<CasoAbre>& i) { return std::string(i.param.nome); });

// The recorded calls pin each setting value and the order: 9600 baud, 8 0 0 data, no flow control,
// 100/50 time-outs, 64 USB in, 10 latency, purge, then the two versions.
TEST_F(LinkUsbTest, AbreMasterCallsInOrder) {
    // No device: the open fails, the port cycle gets the empty slot, the driver is reloaded.
    ftdi.Fail(FakeFtd2xx::kOpenEx, plat::FT_DEVICE_NOT_FOUND);
    // The device is added after the scripted failure, so the first open still reports not found
    // and only the open after the reload finds it.
    ftdi.AddDevice(kSerial);
    ASSERT_EQ(link.AbreMaster(), 1);
    EXPECT_EQ(ftdi.Chamadas(),
              (LineList{"OpenEx 10000001 1", "CyclePort -1", "Reload 0124 1603",
                        "OpenEx 10000001 1", "SetBaudRate 9600", "SetDataCharacteristics 8 0 0",
                        "SetFlowControl 0 0 0", "SetTimeouts 100 50", "SetUSBParameters 64 0",
                        "SetLatencyTimer 10", "Purge 3", "GetLibraryVersion", "GetDriverVersion"}));
}

TEST_F(LinkUsbTest, AFailedOpenLeavesNoHandle) {
    ftdi.lixo_na_falha = true;
    EXPECT_EQ(link.AbreMaster(), -15);
    // The junk the failed open wrote is not kept as the master's handle.
    EXPECT_EQ(link.HMASTER(), plat::kFtInvalidHandle);
    EXPECT_FALSE(link.MasterAberto());
    // The port cycle gets the slot as it stands, not what the failed open left.
    EXPECT_EQ(ftdi.Chamadas()[1], "CyclePort -1");
}

// A failing setting makes Close the last device call, and the handle goes back to invalid.
TEST_F(LinkUsbTest, AFailedSettingClosesTheMaster) {
    ftdi.AddDevice(kSerial);
    ftdi.Fail(FakeFtd2xx::kSetTimeouts, kIo);
    EXPECT_EQ(link.AbreMaster(), -19);
    const LineList chamadas = ftdi.Chamadas();
    EXPECT_EQ(chamadas.back(), "Close");
    EXPECT_EQ(link.HMASTER(), plat::kFtInvalidHandle);
}

// ---- closing and reloading

TEST_F(LinkUsbTest, FechaMasterLinesAndHandle) {
    Abre();
    size_t at = Linhas().size();
    ftdi.Fail(FakeFtd2xx::kResetDevice, kIo);
    // Both close steps fail, yet FechaMaster only logs them and the master still counts as closed.
    ftdi.Fail(FakeFtd2xx::kClose, plat::FT_INVALID_HANDLE);
    link.FechaMaster();
    EXPECT_EQ(Desde(at),
              (LineList{"CloseDevice     - FECHANDO_MASTER",
                        "CloseDevice     - ERRO_FT_RESET_DEVICE_MASTER  FT_IO_ERROR = 4",
                        "CloseDevice     - ERRO_FT_CLOSE_MASTER  FT_INVALID_HANDLE = 1"}));
    EXPECT_FALSE(link.MasterAberto());

    // Closed: nothing to do, nothing logged.
    at = Linhas().size();
    // The second FechaMaster on a closed master makes no device call at all.
    ftdi.LimpaChamadas();
    link.FechaMaster();
    EXPECT_EQ(Desde(at), LineList{});
    EXPECT_EQ(ftdi.NumChamadas(), 0u);
}

// A clean close calls ResetDevice and then Close, logs one line, and leaves the device free for a
// new open that returns 1.
TEST_F(LinkUsbTest, FechaMasterCleanClose) {
    Abre();
    const size_t at = Linhas().size();
    ftdi.LimpaChamadas();
    link.FechaMaster();
    EXPECT_EQ(Desde(at), LineList{"CloseDevice     - FECHANDO_MASTER"});
    EXPECT_EQ(ftdi.Chamadas(), (LineList{"ResetDevice", "Close"}));
    EXPECT_EQ(link.AbreMaster(), 1);
}

TEST_F(LinkUsbTest, RecarregaDriverClosesReloadsAndReopens) {
    Abre();
    // The fake gives each open a new handle, so a changed handle proves the reload really
    // reopened.
    const plat::FtHandle antes = link.HMASTER();
    size_t at = Linhas().size();
    ftdi.LimpaChamadas();
    EXPECT_TRUE(link.RecarregaDriver());
    LineList chamadas = ftdi.Chamadas();
    ASSERT_GE(chamadas.size(), 4u);
    // The reload closes first, then reloads, then runs the whole open with its settings.
    EXPECT_EQ(LineList(chamadas.begin(), chamadas.begin() + 4),
              (LineList{"Close", "Reload 0124 1603", "OpenEx 10000001 1", "SetBaudRate 9600"}));
    EXPECT_TRUE(link.MasterAberto());
    EXPECT_NE(link.HMASTER(), antes);
    // Nothing of its own in the log: the open's lines only.
    EXPECT_EQ(Desde(at), kLinhasAbertura);

    // A reload that reports an error still leaves the master open again.
    ftdi.RecargaFalha(plat::FT_OTHER_ERROR);
    EXPECT_FALSE(link.RecarregaDriver());
    EXPECT_TRUE(link.MasterAberto());

    // While a reset holds the master it is not touched.
    sinais.RESET_EM_CURSO = true;
    ftdi.LimpaChamadas();
    at = Linhas().size();
    // While RESET_EM_CURSO is set, RecarregaDriver returns false with no device call and no line.
    EXPECT_FALSE(link.RecarregaDriver());
    EXPECT_EQ(ftdi.NumChamadas(), 0u);
    EXPECT_EQ(Desde(at), LineList{});
}

// A reopen that fails after the reload (the device is still coming back) leaves the master
// waiting to be reopened, as after a reset: the next reset's reopen brings it back.
TEST_F(LinkUsbTest, AFailedReopenAfterTheReloadAwaitsTheNextReset) {
    Abre();
    ftdi.Fail(FakeFtd2xx::kOpenEx, plat::FT_DEVICE_NOT_FOUND, 2);
    EXPECT_FALSE(link.RecarregaDriver());
    EXPECT_FALSE(link.MasterAberto());
    // A failed reopen sets the waiting state. ReabreMaster then returns 1 and clears it.
    EXPECT_TRUE(link.AguardaReabertura());
    EXPECT_EQ(link.ReabreMaster(), 1);
    EXPECT_TRUE(link.MasterAberto());
    EXPECT_FALSE(link.AguardaReabertura());
}

// ---- the receiver through the link

struct CasoRx {
    const char* nome;
    std::string bytes;  // what the module sends after the poll
    // Whether blObtemRespJex accepts the bytes as a whole frame.
    bool resultado;
    size_t tamanho;  // BUF_RX's frame, STX through 0xF0
};

// The check is the XOR of every byte from STX through 0xF0, written as two hex digits and followed
// by 0x03. For bytes 0x02, 0x33 and 0xF0, 0x02^0x33 is 0x31, and 0x31^0xF0 is 0xC1, giving "C1".
// The minusculas flag writes lower-case digits, which LrcMinusculo shows the receiver rejects.
std::string ComLrc(std::string frame_ate_f0, bool minusculas = false) {
    uint8_t x = 0;
    for (unsigned char c : frame_ate_f0) x ^= c;
    // Two digits plus the terminator snprintf writes. The XOR fits in a byte, so the text is never
    // cut.
    char lrc[3];
    std::snprintf(lrc, sizeof lrc, minusculas ? "%02x" : "%02X", x);
    return frame_ate_f0 + lrc + "\x03";
}

// Builds exactly total_ate_f0 bytes through 0xF0: the four header bytes, then digits until one
// byte short, then 0xF0. For Corpo(20), the filler runs at sizes 4 to 18, fifteen digits
// '4'..'9','0'..'8', and 0xF0 makes twenty.
std::string Corpo(size_t total_ate_f0) {
    // STX, module '3', answer mark, code, filler digits, 0xF0.
    std::string f =
        "\x02"
        "3\xF6"
        "01";
    while (f.size() < total_ate_f0 - 1) f += static_cast<char>('0' + f.size() % 10);
    return f + "\xF0";
}

class LinkUsbReceptorTest : public LinkUsbTest, public ::testing::WithParamInterface<CasoRx> {};

TEST_P(LinkUsbReceptorTest, EdgeCases) {
    const CasoRx& c = GetParam();
    Abre();
    // The poll goes out first, so the link has written to module 3 before it receives.
    ASSERT_TRUE(Envia(Poll(3)));
    ftdi.QueueRx(kSerial, c.bytes);
    EXPECT_EQ(link.blObtemRespJex(), c.resultado);
    if (c.resultado) {
        // The frame starts at the first STX, so noise before it is dropped, and it ends at 0xF0.
        EXPECT_EQ(Rx(), c.bytes.substr(c.bytes.find('\x02'), c.tamanho));
        EXPECT_EQ(link.TamanhoRx(), c.tamanho);
        EXPECT_EQ(link.BUF_RX()[c.tamanho], 0);  // a terminator even after 100 bytes
    }
}

// Frames of 100 bytes through 0xF0 are accepted and 101 are refused. Bytes without 0xF0 are
// refused, and so are a check in lower case, a wrong check, and 0x04 in place of the terminator.
// SemEtx keeps 22 of ComLrc(Corpo(20))'s 23 bytes, dropping only the terminator.
INSTANTIATE_TEST_SUITE_P(
    Casos, LinkUsbReceptorTest,
    ::testing::Values(CasoRx{"Resposta",
                             jex::EscreveResposta(3, 1,
                                                  "\xF4"
                                                  "0123"),
                             true, 11},
                      CasoRx{"RuidoAntesDoStx",
                             "abc" + jex::EscreveResposta(3, 1,
                                                          "\xF4"
                                                          "0123"),
                             true, 11},
                      CasoRx{"LrcMinusculo", ComLrc(Corpo(20), true), false, 0},
                      CasoRx{"LrcMaiusculo", ComLrc(Corpo(20)), true, 20},
                      CasoRx{"Quadro100Bytes", ComLrc(Corpo(100)), true, 100},
                      CasoRx{"Quadro101Bytes", ComLrc(Corpo(101)), false, 0},
                      CasoRx{"SemF0",
                             "\x02"
                             "3" +
                                 std::string(120, 'a'),
                             false, 0},
                      CasoRx{"SemEtx", ComLrc(Corpo(20)).substr(0, 22) + "\x04", false, 0},
                      CasoRx{"LrcErrado", Corpo(20) + "00\x03", false, 0}),
    [](const ::testing::TestParamInfo<CasoRx>& i) { return std::string(i.param.nome); });

TEST_F(LinkUsbTest, AnAnswerCutOffIsNotSplicedOntoTheNext) {
    Abre();
    const std::string resposta = jex::EscreveResposta(3, 1,
                                                      "\xF4"
                                                      "0123");
    ASSERT_TRUE(Envia(Poll(3)));
    // Cut off after its 0xF0: the check characters never come.
    ftdi.QueueRx(kSerial, resposta.substr(0, resposta.size() - 3));
    EXPECT_FALSE(link.blObtemRespJex());
    // The next poll's answer is a frame of its own.
    ASSERT_TRUE(Envia(Poll(4)));
    const std::string outra = jex::EscreveResposta(4, 1,
                                                   "\xF4"
                                                   "0456");
    ftdi.QueueRx(kSerial, outra);
    EXPECT_TRUE(link.blObtemRespJex());
    // Only the second answer is held, with none of the first frame's bytes in front of it.
    EXPECT_EQ(Rx(), outra.substr(0, outra.size() - 3));
}

TEST_F(LinkUsbTest, AFailedReadKeepsTheFrameGoingWithoutANewWrite) {
    Abre();
    const std::string resposta = jex::EscreveResposta(3, 1,
                                                      "\xF4"
                                                      "0123");
    ASSERT_TRUE(Envia(Poll(3)));
    // The first six bytes are not a whole frame. The receiver keeps them, and the next call
    // completes the same frame from the rest with no new poll.
    ftdi.QueueRx(kSerial, resposta.substr(0, 6));
    EXPECT_FALSE(link.blObtemRespJex());
    ftdi.QueueRx(kSerial, resposta.substr(6));
    EXPECT_TRUE(link.blObtemRespJex());
    EXPECT_EQ(Rx(), resposta.substr(0, resposta.size() - 3));
}

// ---- blLeCaracMaster

TEST_F(LinkUsbTest, AByteAtTheLastTry) {
    Abre();
    // A delay of atraso empty tries makes atraso+1 read calls. Only the byte that comes at the
    // twentieth try, index 19, is logged with its try number.
    for (int atraso : {18, 19}) {
        SCOPED_TRACE(atraso);
        const size_t at = Linhas().size();
        ftdi.LimpaChamadas();
        ftdi.DelayReads(kSerial, atraso);
        ftdi.QueueRx(kSerial, "A");
        uint8_t b = 0;
        EXPECT_TRUE(link.blLeCaracMaster(b));
        EXPECT_EQ(b, 'A');
        EXPECT_EQ(ftdi.NumChamadas(), static_cast<size_t>(atraso + 1));
        EXPECT_EQ(Desde(at), atraso == 19 ? LineList{"blLeCaracMaster OK_EM 19"} : LineList{});
    }
}

TEST_F(LinkUsbTest, NoByteAfterTwentyTries) {
    Abre();
    ASSERT_TRUE(Escreve(Poll(11)));
    const size_t at = Linhas().size();
    ftdi.LimpaChamadas();
    // Twenty tries, each one read call, all failing. The error is logged once, and the closing
    // line names module 11 from the last write.
    ftdi.Fail(FakeFtd2xx::kRead, kIo);
    uint8_t b = 0;
    EXPECT_FALSE(link.blLeCaracMaster(b));
    EXPECT_EQ(ftdi.NumChamadas(), 20u);
    EXPECT_EQ(Desde(at),
              (LineList{"ERRO blLeCaracMaster MASTER  FT_IO_ERROR = 4",
                        "MAX_TENTATIVA_LER_MASTER BYTES_LIDOS: 0 TENTATIVA: 20 JEX: 11"}));
}

TEST_F(LinkUsbTest, AByteEndsARunOfCommunicationErrors) {
    Abre();
    // Either way a byte resets the count to 0. Four errors end quietly, while seven log the count
    // they end.
    for (int erros : {4, 7}) {
        SCOPED_TRACE(erros);
        Erros(erros);
        const size_t at = Linhas().size();
        ftdi.QueueRx(kSerial, "A");
        uint8_t b = 0;
        EXPECT_TRUE(link.blLeCaracMaster(b));
        EXPECT_EQ(link.NUM_ERROS_COMUNICACAO(), 0u);
        EXPECT_EQ(Desde(at),
                  erros > 4 ? LineList{"blLeCaracMaster - NUMERO_DE_ERROS_DE_COMUNICACAO_JEX: 7"}
                            : LineList{});
    }
}

TEST_F(LinkUsbTest, LoopAdjustGrace) {
    Abre();
    ASSERT_TRUE(Escreve(Poll(3)));
    // Marked just before the 32-bit clock wraps: the time passed is counted across it.
    relogio = 0xFFFFF000u;
    link.MarcaAjusteLoop(3, true);
    EXPECT_TRUE(link.AJUSTE_LOOP(3));
    EXPECT_FALSE(link.AJUSTE_LOOP(4));
    uint8_t b = 0;
    size_t at = Linhas().size();
    // Each read within the grace fails with the wait line and keeps the mark. At 0, 30000 and
    // 50000 ms past the mark, there are three lines.
    for (uint32_t passou : {0u, 30000u, 50000u}) {
        relogio = 0xFFFFF000u + passou;
        EXPECT_FALSE(link.blLeCaracMaster(b));
    }
    EXPECT_EQ(Desde(at), LineList(3, "ESPERA_JEX_AJUSTE_LOOP              JEX: 3"));
    EXPECT_TRUE(link.AJUSTE_LOOP(3));

    at = Linhas().size();
    // 0xFFFFF000 is 4096 below the wrap, so 0xFFFFF000+50001 wraps around. The unsigned difference
    // from the mark is still 50001, one past the 50000 grace, so the mark is cleared with the
    // time-out line. The next read makes its normal twenty tries.
    relogio = 0xFFFFF000u + 50001u;
    EXPECT_FALSE(link.blLeCaracMaster(b));
    EXPECT_FALSE(link.AJUSTE_LOOP(3));
    EXPECT_FALSE(link.blLeCaracMaster(b));
    EXPECT_EQ(Desde(at),
              (LineList{"TIMEOUT_ESPERA_JEX_AJUSTAR_LOOP     JEX: 3",
                        "MAX_TENTATIVA_LER_MASTER BYTES_LIDOS: 0 TENTATIVA: 20 JEX: 3"}));

    // Only the module the last frame went to counts.
    link.MarcaAjusteLoop(5, true);
    at = Linhas().size();
    EXPECT_FALSE(link.blLeCaracMaster(b));
    EXPECT_EQ(Desde(at), LineList{"MAX_TENTATIVA_LER_MASTER BYTES_LIDOS: 0 TENTATIVA: 20 JEX: 3"});
}

// ---- writing

TEST_F(LinkUsbTest, WriteTriesAndModuleOfTheFrame) {
    Abre();
    size_t at = Linhas().size();
    // Two failures and then one short write use up all three tries: TENT 0 and 1 log the error,
    // and TENT 2 logs the short count, one byte under the poll's length.
    ftdi.Fail(FakeFtd2xx::kWrite, kIo, 2);
    ftdi.escritas_curtas = 1;
    EXPECT_FALSE(Escreve(Poll(5)));
    EXPECT_EQ(Desde(at), (LineList{"ERRO blEscreveBufferMaster MASTER  FT_IO_ERROR = 4 TENT 0",
                                   "ERRO blEscreveBufferMaster MASTER  FT_IO_ERROR = 4 TENT 1",
                                   "ERRO blEscreveBufferMaster MASTER NUMBER_OF_BYTES_WRITTEN " +
                                       std::to_string(Poll(5).size() - 1) + " TENT 2",
                                   "ERRO blEscreveBufferMaster MASTER_MAX_TENTATIVAS 3"}));
    // No frame was written, so no module is taken as the target.
    EXPECT_EQ(link.JEX_TX(), 0);

    at = Linhas().size();
    // A non-empty transmit queue and a failing GetStatus are only logged. Both writes succeed, and
    // the module of the last one is kept.
    ftdi.tx_queue = 7;
    EXPECT_TRUE(Escreve(Poll(5)));
    ftdi.tx_queue = 0;
    ftdi.Fail(FakeFtd2xx::kGetStatus, kIo);
    EXPECT_TRUE(Escreve(Poll(16)));
    EXPECT_EQ(Desde(at),
              (LineList{"blEscreveBufferMaster. MASTER  AMOUNT_IN_TX_QUEUE 7",
                        "blEscreveBufferMaster. MASTER ERRO FT_GET_STATUS FT_IO_ERROR = 4"}));
    EXPECT_EQ(link.JEX_TX(), 16);
    for (int m : {1, 9, 10, 15}) {
        ASSERT_TRUE(Escreve(Poll(m)));
        EXPECT_EQ(link.JEX_TX(), m);
    }
    // The device's last bytes are exactly the last poll, so the successful writes are not cut.
    EXPECT_EQ(ftdi.Written(kSerial).substr(ftdi.Written(kSerial).size() - Poll(15).size()),
              Poll(15));
}

TEST_F(LinkUsbTest, DrainLogsEveryTenthRead) {
    Abre();
    const size_t at = Linhas().size();
    // Nine reads over two drains, then a tenth with a zero byte in what it read.
    ftdi.QueueRx(kSerial, std::string(120, 'a'));  // 50 + 50 + 20
    link.LimpaBufferMaster();
    ftdi.QueueRx(kSerial, std::string(300, 'b'));  // six more
    link.LimpaBufferMaster();
    EXPECT_EQ(Desde(at), LineList{});
    ftdi.QueueRx(kSerial, "xy\0z"s);
    link.LimpaBufferMaster();
    // The tenth read logs its byte count, 4, and the buffer as text, which stops at the zero byte,
    // hence "xy".
    EXPECT_EQ(Desde(at), LineList{"LIMPOU_BUFFER_MASTER - NUM_BYTES:4 BUFFER:xy"});

    const size_t at2 = Linhas().size();
    ftdi.QueueRx(kSerial, "c");
    ftdi.Fail(FakeFtd2xx::kRead, kIo);
    link.LimpaBufferMaster();
    ftdi.Fail(FakeFtd2xx::kGetQueueStatus, plat::FT_INVALID_HANDLE);
    link.LimpaBufferMaster();
    // A failing read and a failing queue status each end a drain with one line of their own.
    EXPECT_EQ(Desde(at2),
              (LineList{"ERRO FT_READ (LIMPA_BUFFER) MASTER  FT_IO_ERROR = 4",
                        "ERRO FT_GET_QUEUE_STATUS(LIMPA_BUFFER) MASTER  FT_INVALID_HANDLE = 1"}));
}

// ---- bounds against an endless stream

TEST_F(LinkUsbTest, AnEndlessStreamCostsOneFailedExchange) {
    Abre();
    ASSERT_TRUE(Escreve(Poll(3)));
    ftdi.sem_fim = true;
    // Run on another thread, so a hunt that never ended could not hold up the test past its twenty
    // seconds.
    auto recebe = std::async(std::launch::async, [this] { return link.blObtemRespJex(); });
    if (recebe.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        sinais.FLAG_TERMINAR_THREAD = true;  // frees the thread
        recebe.wait();
        FAIL() << "the STX hunt did not end";
    }
    EXPECT_FALSE(recebe.get());
    // The STX hunt gives up after 1920 bytes and logs the count.
    EXPECT_EQ(Linhas().back(), "blObtemRespJex - SEM_STX_EM 1920 BYTES");

    ftdi.LimpaChamadas();
    auto drena = std::async(std::launch::async, [this] { link.LimpaBufferMaster(); });
    if (drena.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        sinais.FLAG_TERMINAR_THREAD = true;
        drena.wait();
        FAIL() << "the drain did not end";
    }
    // The drain stops at 40 reads. Each read follows a queue-status call, so the record holds 80
    // calls.
    EXPECT_EQ(ftdi.NumChamadas(), 2u * 40u);
    EXPECT_EQ(Linhas().back(), "LimpaBufferMaster - MAX_LEITURAS 40");
}

TEST_F(LinkUsbTest, TheBoundsCutNoLegalAnswer) {
    Abre();
    ASSERT_TRUE(Escreve(Poll(3)));
    const std::string resposta = jex::EscreveResposta(3, 1,
                                                      "\xF4"
                                                      "0123");
    // An STX at the last place the hunt still allows is found, and the answer is read whole.
    ftdi.QueueRx(kSerial, std::string(vormic::LinkUsbJex::kMaxBytesSemStx - 1, 'x') + resposta);
    EXPECT_TRUE(link.blObtemRespJex());
    EXPECT_EQ(Rx(), resposta.substr(0, resposta.size() - 3));

    // A drain takes what several answers leave.
    ftdi.QueueRx(kSerial, std::string(5 * resposta.size(), 'y'));
    link.LimpaBufferMaster();
    uint32_t resta = 1;
    // Called on the base class so the call is not recorded and bypasses the endless-stream branch.
    // The remaining count shows the drain emptied the queue.
    ASSERT_EQ(ftdi.FakeFtd2xx::GetQueueStatus(link.HMASTER(), &resta), plat::FT_OK);
    EXPECT_EQ(resta, 0u);
}

// ---- acknowledgements

enum class Arma { Nao, Ack, Cmd };

struct CasoAck {
    const char* nome;
    Arma arma;
    std::string resposta;  // what the module sends after the frame
    // How many 100 ms pauses blMensagemTxJex is expected to take.
    size_t pausas;
    LineList linhas;
    // Whether the acknowledgement wait is still armed once the send returns.
    bool aguarda_depois;
    bool le;  // the link reads after the write
};

// Answers with code 12 from module 3, and one from module 4. kOutra is an answer of another kind
// from module 3.
const std::string kAck = jex::EscreveResposta(3, 12, "\x06");
const std::string kAckOutro = jex::EscreveResposta(4, 12, "\x06");
const std::string kNak = jex::EscreveResposta(3, 12, "\x15");
const std::string kOutra = jex::EscreveResposta(3, 1,
                                                "\xF4"
                                                "0123");
// Drops the two check digits and the terminator. This is the form the link holds and logs a frame
// in.
std::string AteF0(const std::string& s) {
    return s.substr(0, s.size() - 3);
}

class LinkUsbAckTest : public LinkUsbTest, public ::testing::WithParamInterface<CasoAck> {};

TEST_P(LinkUsbAckTest, WaitAfterTheFrame) {
    const CasoAck& c = GetParam();
    // The module answers at 9600-baud pace; reads wait the device's own time-out.
    ftdi.read_timeout_ms = c.resposta.empty() ? 1 : -1;
    // Every write gets the case's bytes back as the module's answer.
    ftdi.SetResponder([&c](const std::string&, const std::string&) { return c.resposta; });
    Abre();
    // Arms the wait for module 3. The flag marks it as a command's wait.
    if (c.arma != Arma::Nao) espera.Arma(3, c.arma == Arma::Cmd);
    const size_t at = Linhas().size();
    ftdi.LimpaChamadas();
    EXPECT_TRUE(Envia(Poll(3)));
    EXPECT_EQ(Pausas(), std::vector<uint32_t>(c.pausas, 100));
    EXPECT_EQ(Desde(at), c.linhas);
    EXPECT_EQ(espera.AGUARDA_ACK(), c.aguarda_depois);
    const LineList chamadas = ftdi.Chamadas();
    EXPECT_EQ(std::count(chamadas.begin(), chamadas.end(), "Read 1") > 0, c.le);
}

// Without a wait, and with a command's wait, a poll is not followed by a read. An ack clears the
// wait and a nak keeps it, each with a line. Another answer or another module's ack before the ack
// costs a second pause and a second read. With no answer, four rounds of twenty empty tries end in
// the wait's time-out line.
INSTANTIATE_TEST_SUITE_P(
    Casos, LinkUsbAckTest,
    ::testing::Values(CasoAck{"PollSemEspera", Arma::Nao, kOutra, 1, {}, false, false},
                      CasoAck{"EsperaDeComandoNaoLe", Arma::Cmd, kAck, 1, {}, true, false},
                      CasoAck{"Ack",
                              Arma::Ack,
                              kAck,
                              1,
                              {"JEX_INFORMOU_ACK_OK\t         JEX: 3 RX " + AteF0(kAck)},
                              false,
                              true},
                      CasoAck{"Nak",
                              Arma::Ack,
                              kNak,
                              1,
                              {"*** JEX_INFORMOU_NAK         JEX: 3 RX " + AteF0(kNak)},
                              true,
                              true},
                      CasoAck{"OutraRespostaDepoisAck",
                              Arma::Ack,
                              kOutra + kAck,
                              2,
                              {"JEX_INFORMOU_ACK_OK\t         JEX: 3 RX " + AteF0(kAck)},
                              false,
                              true},
                      CasoAck{"AckDeOutroModuloDepoisAck",
                              Arma::Ack,
                              kAckOutro + kAck,
                              2,
                              {"JEX_INFORMOU_ACK_OK\t         JEX: 3 RX " + AteF0(kAck)},
                              false,
                              true},
                      CasoAck{"SemResposta",
                              Arma::Ack,
                              "",
                              5,
                              {"MAX_TENTATIVA_LER_MASTER BYTES_LIDOS: 0 TENTATIVA: 20 JEX: 3",
                               "MAX_TENTATIVA_LER_MASTER BYTES_LIDOS: 0 TENTATIVA: 20 JEX: 3",
                               "MAX_TENTATIVA_LER_MASTER BYTES_LIDOS: 0 TENTATIVA: 20 JEX: 3",
                               "MAX_TENTATIVA_LER_MASTER BYTES_LIDOS: 0 TENTATIVA: 20 JEX: 3",
                               "*** blMensagemTxJex - MAX_ESPERA_ACK - TEMPO: 400ms"},
                              true,
                              true}),
    [](const ::testing::TestParamInfo<CasoAck>& i) { return std::string(i.param.nome); });

TEST_F(LinkUsbTest, CommandAckNeedsNoLineAndKeepsTheWait) {
    Abre();
    espera.Arma(3, true);
    ASSERT_TRUE(Escreve(Poll(3)));
    ftdi.QueueRx(kSerial, kAck);
    const size_t at = Linhas().size();
    // Returns true with no line, and the command's wait is left armed.
    EXPECT_TRUE(link.blVerificaAckJex());
    EXPECT_EQ(Desde(at), LineList{});
    EXPECT_TRUE(espera.AGUARDA_ACK());
}

TEST_F(LinkUsbTest, ANakLineHoldsAWholeHundredByteFrame) {
    // The sizeof operand is not evaluated, so declval only names the buffer's type. The extra byte
    // holds the terminator after a frame of kTamRx bytes.
    static_assert(sizeof(std::declval<vormic::LinkUsbJex&>().BUF_RX()) == jex::kTamRx + 1,
                  "BUF_RX has room for a terminator");
    Abre();
    espera.Arma(3, false);
    ASSERT_TRUE(Escreve(Poll(3)));
    // A six-byte head padded with 'n' to 99 bytes, then 0xF0, makes a 100-byte frame. The line
    // logs all of it.
    std::string nak =
        "\x02"
        "3\xF6"
        "12\x15";
    while (nak.size() < 99) nak += 'n';
    nak += '\xF0';
    ftdi.QueueRx(kSerial, ComLrc(nak));
    const size_t at = Linhas().size();
    EXPECT_TRUE(link.blVerificaAckJex());
    EXPECT_EQ(Desde(at), LineList{"*** JEX_INFORMOU_NAK         JEX: 3 RX " + nak});
}

TEST_F(LinkUsbTest, ACommandArmsTheWaitForItsModule) {
    Abre();
    for (bool aguarda : {false, true}) {
        SCOPED_TRACE(aguarda);
        espera.Limpa();
        ftdi.LimpaChamadas();
        // One write and one pause each time. The GetStatus after the write and the drain's
        // queue-status call follow.
        EXPECT_TRUE(Comando(Poll(12), aguarda));
        EXPECT_EQ(espera.AGUARDA_ACK(), aguarda);
        EXPECT_EQ(espera.AGUARDA_ACK_CMD(), aguarda);
        if (aguarda) {
            EXPECT_EQ(espera.Modulo(), 12);
        }
        // Written, then drained.
        EXPECT_EQ(ftdi.Chamadas(), (LineList{"Write " + std::to_string(Poll(12).size()),
                                             "GetStatus", "GetQueueStatus"}));
    }
    EXPECT_EQ(Pausas(), (std::vector<uint32_t>{100, 100}));

    // A frame that cannot be written arms nothing.
    espera.Limpa();
    const size_t at = Linhas().size();
    // Three failures use every write try, so the command fails before arming.
    ftdi.Fail(FakeFtd2xx::kWrite, kIo, 3);
    EXPECT_FALSE(Comando(Poll(12), true));
    EXPECT_FALSE(espera.AGUARDA_ACK());
    EXPECT_EQ(Desde(at).back(), "blComandoTxJex - ERRO ENVIA_MSG_PARA_MASTER");
}

// ---- stop request and reset

TEST_F(LinkUsbTest, StopAndResetTouchNoDevice) {
    Abre();
    for (int caso = 0; caso < 2; ++caso) {
        SCOPED_TRACE(caso);
        const bool parar = caso == 0;
        sinais.FLAG_TERMINAR_THREAD = parar;
        sinais.RESET_EM_CURSO = !parar;
        ftdi.LimpaChamadas();
        const size_t at = Linhas().size();
        uint8_t b = 0;
        // Nine lines from five calls. The direct drain, write and read log one each, and
        // blObtemRespJex logs through its read. Envia drains, writes and logs its own error, while
        // Comando writes and logs its error with no drain first.
        link.LimpaBufferMaster();
        EXPECT_FALSE(Escreve(Poll(3)));
        EXPECT_FALSE(link.blLeCaracMaster(b));
        EXPECT_FALSE(link.blObtemRespJex());
        EXPECT_FALSE(Envia(Poll(3)));
        EXPECT_FALSE(Comando(Poll(3), true));
        EXPECT_EQ(ftdi.NumChamadas(), 0u);
        const LineList esperadas =
            parar ? LineList{"LimpaBufferMaster - SOLICITADO_TERMINAR_THREAD",
                             "blEscreveBufferMaster - SOLICITADO_TERMINAR_THREAD",
                             "blLeCaracMaster - SOLICITADO_TERMINAR_THREAD",
                             "blLeCaracMaster - SOLICITADO_TERMINAR_THREAD",
                             "LimpaBufferMaster - SOLICITADO_TERMINAR_THREAD",
                             "blEscreveBufferMaster - SOLICITADO_TERMINAR_THREAD",
                             "blMensagemTxJex - ERRO ENVIA_MSG_PARA_MASTER",
                             "blEscreveBufferMaster - SOLICITADO_TERMINAR_THREAD",
                             "blComandoTxJex - ERRO ENVIA_MSG_PARA_MASTER"}
                  : LineList{"LimpaBufferMaster - RESET_EM_CURSO",
                             "blEscreveBufferMaster - MASTER - RESET_EM_CURSO",
                             "blLeCaracMaster - MASTER - RESET_EM_CURSO",
                             "blLeCaracMaster - MASTER - RESET_EM_CURSO",
                             "LimpaBufferMaster - RESET_EM_CURSO",
                             "blEscreveBufferMaster - MASTER - RESET_EM_CURSO",
                             "blMensagemTxJex - ERRO ENVIA_MSG_PARA_MASTER",
                             "blEscreveBufferMaster - MASTER - RESET_EM_CURSO",
                             "blComandoTxJex - ERRO ENVIA_MSG_PARA_MASTER"};
        EXPECT_EQ(Desde(at), esperadas);
        EXPECT_FALSE(espera.AGUARDA_ACK());
    }
}

TEST_F(LinkUsbTest, AStopDuringTheAckWaitEndsItAtOnce) {
    Abre();
    espera.Arma(3, false);
    // The stop comes during the pause after the write.
    ao_pausar = [this] { sinais.FLAG_TERMINAR_THREAD = true; };
    const size_t at = Linhas().size();
    // The frame was written, so the send still returns true. The ack read then stops at once with
    // the stop line, with no twenty-try line.
    EXPECT_TRUE(Envia(Poll(3)));
    EXPECT_EQ(Pausas(), std::vector<uint32_t>{100});
    EXPECT_EQ(Desde(at), LineList{"blLeCaracMaster - SOLICITADO_TERMINAR_THREAD"});
}

// ---- quiet lines

TEST_F(LinkUsbTest, QuietLinesWhileCommunicationFails) {
    for (int erros : {4, 5}) {
        SCOPED_TRACE(erros);
        // Each round starts with the error count cleared and the master closed, so the count set
        // next is the only one in force.
        link.InicializaVariaveis();
        link.FechaMaster();
        ftdi.AddDevice(kSerial);
        Erros(erros);
        const size_t at = Linhas().size();
        ASSERT_EQ(link.AbreMaster(), 1);
        sinais.RESET_EM_CURSO = true;
        uint8_t b = 0;
        link.LimpaBufferMaster();
        EXPECT_FALSE(link.blLeCaracMaster(b));
        EXPECT_FALSE(Envia(Poll(3)));
        sinais.RESET_EM_CURSO = false;
        EXPECT_FALSE(link.blLeCaracMaster(b));
        // Not quiet: a write error, the stop line, the command's error.
        ftdi.Fail(FakeFtd2xx::kWrite, kIo, 3);
        EXPECT_FALSE(Comando(Poll(3), false));
        sinais.FLAG_TERMINAR_THREAD = true;
        link.LimpaBufferMaster();
        sinais.FLAG_TERMINAR_THREAD = false;

        // The "JEX: 0" in the read line holds because no frame was written since the variables
        // were reset.
        const LineList quietas =
            Mais(kLinhasAbertura,
                 {"LimpaBufferMaster - RESET_EM_CURSO", "blLeCaracMaster - MASTER - RESET_EM_CURSO",
                  "LimpaBufferMaster - RESET_EM_CURSO",
                  "blEscreveBufferMaster - MASTER - RESET_EM_CURSO",
                  "blMensagemTxJex - ERRO ENVIA_MSG_PARA_MASTER",
                  "MAX_TENTATIVA_LER_MASTER BYTES_LIDOS: 0 TENTATIVA: 20 JEX: 0"});
        const LineList sempre = {"ERRO blEscreveBufferMaster MASTER  FT_IO_ERROR = 4 TENT 0",
                                 "ERRO blEscreveBufferMaster MASTER  FT_IO_ERROR = 4 TENT 1",
                                 "ERRO blEscreveBufferMaster MASTER  FT_IO_ERROR = 4 TENT 2",
                                 "ERRO blEscreveBufferMaster MASTER_MAX_TENTATIVAS 3",
                                 "blComandoTxJex - ERRO ENVIA_MSG_PARA_MASTER",
                                 "LimpaBufferMaster - SOLICITADO_TERMINAR_THREAD"};
        // With five or more errors, the opening lines, the reset lines, the send error and the
        // twenty-try line are withheld. Write errors, the command error and the stop line are
        // logged either way.
        EXPECT_EQ(Desde(at), erros >= 5 ? sempre : Mais(quietas, sempre));
        // The failures in this round do not add to the count set before it.
        EXPECT_EQ(link.NUM_ERROS_COMUNICACAO(), static_cast<uint32_t>(erros));
    }
}

TEST_F(LinkUsbTest, InicializaVariaveisStartsAfresh) {
    Abre();
    ASSERT_TRUE(Escreve(Poll(7)));
    const std::string resposta = jex::EscreveResposta(7, 1,
                                                      "\xF4"
                                                      "0123");
    ftdi.QueueRx(kSerial, resposta.substr(0, 4));
    EXPECT_FALSE(link.blObtemRespJex());
    Erros(6);
    // Clears the target module and the error count, but the half-read frame is still in the
    // receiver until ReiniciaRecepcao.
    link.InicializaVariaveis();
    EXPECT_EQ(link.JEX_TX(), 0);
    EXPECT_EQ(link.NUM_ERROS_COMUNICACAO(), 0u);
    // The receiver is the new run's polling thread's to start again.
    link.ReiniciaRecepcao();
    EXPECT_EQ(link.TamanhoRx(), 0u);
    // The rest of the old frame is no frame now.
    ftdi.QueueRx(kSerial, resposta.substr(4));
    // Without its head, the leftover tail holds no STX to start a frame, so nothing is accepted.
    EXPECT_FALSE(link.blObtemRespJex());
}

}  // namespace
