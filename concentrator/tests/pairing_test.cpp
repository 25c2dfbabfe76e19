// The two sides of the concentrator protocol together: the pump simulator's engine writes each
// kind of answer it gives, the answer goes over to the USB variant, and the driver's receiver
// and analysis read it as they read a slave's. What the host sees is compared with what the
// driver's message table gives for the values the simulator wrote. Where the simulator (which
// answers a driver of major version 3) writes a field that this driver reads otherwise, the
// case says so.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/qev_frames.h"
#include "driver_fixture.h"
#include "simulator/simulador.h"
#include "testsupport/frames.h"

namespace {

using namespace std::string_literals;
using testsupport::AnswerFrame;

// Readable bytes for failure messages.
std::string Show(const std::string& s) {
    static const char d[] = "0123456789ABCDEF";
    std::string o;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            o += static_cast<char>(c);
        } else {
            o += "<"s + d[c >> 4] + d[c & 15] + ">";
        }
    }
    return o;
}

// An addressed request: STX, address, code and fields, ETX, check over address through ETX.
std::string AddressedRequest(char address, const std::string& fields) {
    return testsupport::FrameWithCheck(std::string(1, address) + fields);
}

const char* kSerial[5] = {"", "10000001", "20000001", "30000001", "40000001"};

// A simulator engine (no socket, no thread: datagrams are handed to it) and a driver over
// fake platform parts with every master open.
class Pair {
  public:
    Pair() {
        fp.UseVirtualTime();
        fp.drive.Write("C:\\qevlogx\\keep", "");
        for (int m = 1; m <= 4; ++m) fp.ftdi.AddDevice(kSerial[m]);
        fp.clock.Set(2025, 2, 1, 9, 5, 7);
        sim_clock.Set(2025, 2, 3, 14, 5, 9);
        driver = std::make_unique<qev::Driver>(fp.Get());
        driver->WindowHandle(kHwnd);
        for (int m = 1; m <= 4; ++m) EXPECT_EQ(driver->OpenDevice(m), 1);
        engine = std::make_unique<sim::Simulador>(sim_clock, plat::SystemUdp(), nullptr, 0,
                                                  (sim_dir.root() / "DadosBombas.txt").string());
    }

    // A datagram to the engine; what it sends back.
    std::string ToEngine(const std::string& d) {
        std::string back;
        engine->TrataDatagrama(reinterpret_cast<const uint8_t*>(d.data()), d.size(), false,
                               [&](const uint8_t* b, size_t n) {
                                   back.append(reinterpret_cast<const char*>(b), n);
                                   return true;
                               });
        return back;
    }
    void Request(int s, const std::string& fields) { ToEngine(AddressedRequest(Digit(s), fields)); }
    // A poll and its ACK on the simulator's side alone (reports the test does not look at).
    void PollAck(int s) {
        ToEngine(AddressedRequest(Digit(s), "01090507010225"));
        ToEngine(std::string{Digit(s), '\x06'});
    }

    // The driver's poll of slave s goes to the engine (the address put in); the answer comes
    // back in the USB variant (the slave digit in place of the address, the check from the
    // pump character on), the driver's receiver reads it from the master and its analysis
    // tells the host; the driver's ACK goes back to the engine.
    std::vector<Sent> Exchange(int s) {
        uint8_t poll[64] = {};
        qev::MontaPolling(poll, sizeof poll, fp.clock.Now());
        const size_t n = qev::CalculaLrc(poll, sizeof poll);
        const std::string usb_poll(reinterpret_cast<const char*>(poll), n);
        const size_t etx = usb_poll.find('\x03');
        answer = ToEngine(AddressedRequest(Digit(s), usb_poll.substr(1, etx - 1)));
        if (answer.size() < 9 || answer[answer.size() - 3] != '\x03' || answer[1] != Digit(s)) {
            ADD_FAILURE() << "no answer from the simulator: " << Show(answer);
            return {};
        }
        const std::string usb =
            AnswerFrame(Digit(s), answer.substr(2, answer.size() - 5));  // pump .. before ETX

        const size_t writes = fp.ftdi.Written(kSerial[s]).size();
        const size_t sent_before = fp.window.Messages().size();
        fp.ftdi.QueueRx(kSerial[s], usb);
        if (driver->RecebeRespostaQevSlave(s, ctx) != qev::Driver::Resposta::Aceita) {
            ADD_FAILURE() << "the driver did not accept " << Show(usb);
            return {};
        }
        driver->AnalisaRxQevSlave(s, ctx);
        const std::string reply = fp.ftdi.Written(kSerial[s]).substr(writes);
        EXPECT_EQ(reply, "\x06");
        ToEngine(std::string(1, Digit(s)) + reply);

        std::vector<Sent> out;
        const auto all = fp.window.Messages();
        for (size_t i = sent_before; i < all.size(); ++i) {
            out.push_back({all[i].msg, all[i].wparam, all[i].lparam});
        }
        return out;
    }

    static char Digit(int s) { return static_cast<char>('0' + s); }
    static constexpr uint32_t kHwnd = 0x00120034;

    testsupport::FakePlatform fp;
    std::unique_ptr<qev::Driver> driver;
    qev::MainThreadCtx ctx;
    testsupport::TempDrive sim_dir;
    testsupport::FakeClock sim_clock;
    std::unique_ptr<sim::Simulador> engine;
    std::string answer;  // the simulator's last answer, addressed variant
};

// Slave 1 or 2 (index 0 or 1), one fuelling of two steps of 122 ml on pump 1 nozzle 1 at the
// default price (1.000), ended with the nozzle hung up and closed by the next tick.
void Fuelling(Pair& p, int s) {
    p.engine->AcionaBico(s - 1, 1, 1);
    p.engine->AvancaSegundo();  // lifted: 02
    p.PollAck(s);
    p.engine->AvancaSegundo();
    p.engine->AvancaSegundo();  // fuelling: 03
    p.PollAck(s);
    p.engine->AvancaAbastecimento(s - 1, 0);
    p.engine->AvancaAbastecimento(s - 1, 0);
    p.engine->AcionaBico(s - 1, 1, 1);
    p.engine->AvancaSegundo();  // closed: 04 on-line, or kept for answer 20 off-line
}

// The same fuelling while the slave is off-line; then it is on-line again (its box unticked),
// and the next poll brings answer 20.
void OffLineFuelling(Pair& p, int s) {
    p.engine->MarcaOffLine(s - 1, true);
    p.PollAck(s);  // a request with the box ticked takes it off-line
    p.engine->AcionaBico(s - 1, 1, 1);
    for (int i = 0; i < 2; ++i) p.engine->AvancaSegundo();
    p.engine->AvancaAbastecimento(s - 1, 0);
    p.engine->AvancaAbastecimento(s - 1, 0);
    p.engine->AcionaBico(s - 1, 1, 1);
    p.engine->AvancaSegundo();
    p.engine->MarcaOffLine(s - 1, false);
}

// Request 09 of a driver of major version 3 (ETX at 9): pumps, two bytes this driver does
// not send, the raw mode, the message type.
std::string Configure3(char type, char mode = '\x0A') {
    return "09"s + "1" + "00" + mode + type;
}

TEST(Pairing, EveryAnswerOfTheSimulatorAsTheHostSeesIt) {
    struct Case {
        const char* what;
        int s;                            // the slave
        int model;                        // 0 Gilbarco, 1 Wayne, 2 Mecanica
        char driver_type;                 // the driver's TIPO_MSG_ABAST ('1', '2'), 0: not set
        std::function<void(Pair&)> make;  // brings the simulator to that answer
        std::vector<Sent> host;
        // Where the two sides give a field differently: what the difference is.
        const char* difference = nullptr;
    };
    // One fuelling: V 244 ml ("000244" '3', V-mode '2': 2443), total 244 ml ("00000024" '2':
    // 242), price 1.000 ("001000" '3': 10003); mode A, status byte 0xA1.
    const Case cases[] = {
        {"00 nothing to report", 1, 0, 0, [](Pair&) {}, {}},
        {"18 pump ready", 2, 0, 0, [](Pair& p) { p.engine->AvancaSegundo(); }, {{0xC001, 2011, 0}}},
        {"02 authorised (request 05 in mode B)",
         1,
         0,
         0,
         [](Pair& p) {
             p.Request(1,
                       "091\xB1"
                       "1");
             p.PollAck(1);
             p.Request(1, "0511");
         },
         {{0xC004, 1011, 0}}},
        {"03 fuelling",
         1,
         0,
         0,
         [](Pair& p) {
             p.engine->AcionaBico(0, 1, 1);
             p.engine->AvancaSegundo();
             p.PollAck(1);
             p.engine->AvancaSegundo();
             p.engine->AvancaSegundo();
         },
         {{0xC005, 1011, 0}}},
        {"06 asks for authorisation (mode B, nozzle lifted)",
         1,
         0,
         0,
         [](Pair& p) {
             p.Request(1,
                       "091\xB1"
                       "1");
             p.PollAck(1);
             p.engine->AcionaBico(0, 1, 1);
             p.engine->AvancaSegundo();
         },
         {{0xC003, 1011, 0}}},
        {"07 locked",
         1,
         0,
         0,
         [](Pair& p) {
             p.Request(1, "07110");
             p.engine->AvancaSegundo();
         },
         {{0xC007, 1011, 0}}},
        {"08 unlocked",
         1,
         0,
         0,
         [](Pair& p) {
             p.Request(1, "07110");
             p.Request(1, "07111");
         },
         {{0xC008, 1011, 0}}},
        {"09 preset accepted",
         1,
         0,
         0,
         [](Pair& p) { p.Request(1, "061100500011"); },
         {{0xC009, 1011, 0}}},
        {"10 price of nozzle 3",
         1,
         0,
         0,
         [](Pair& p) { p.Request(1, "03131"); },
         {{0xC00B, 1013, 10003}}},
        {"11 total of nozzle 1 after a fuelling",
         1,
         0,
         0,
         [](Pair& p) {
             Fuelling(p, 1);
             p.PollAck(1);  // answer 04
             p.engine->AvancaSegundo();
             p.PollAck(1);  // answer 18: the pump is idle again
             p.Request(1, "0411");
         },
         {{0xC00D, 1011, 242}}},
        {"12 volume of the last fuelling",
         1,
         0,
         0,
         [](Pair& p) {
             Fuelling(p, 1);
             p.PollAck(1);  // answer 04
             p.engine->AvancaSegundo();
             p.PollAck(1);  // answer 18: the pump is idle again
             p.Request(1, "0811");
         },
         {{0xC00C, 1011, 2443}}},
        {"13 preset cancelled: no message",
         1,
         0,
         0,
         [](Pair& p) {
             p.Request(1, "061100500011");
             p.Request(1, "0811");
         },
         {}},
        {"14 price changed, on nozzle 2",
         3,
         0,
         0,
         [](Pair& p) { p.Request(3, "021200123411"); },
         {{0xC00A, 3012, 0}}},
        {"15 slave configured",
         1,
         0,
         0,
         [](Pair& p) {
             p.Request(1,
                       "11"
                       "1");
         },
         {{0xC012, 1011, 0}}},
        {"17 slave version",
         4,
         0,
         0,
         [](Pair& p) { p.Request(4, "1011"); },
         {{0xC013, 4011, 1301}},
         "the simulator writes its model character where the version's first character goes: "
         "'1' (Gilbarco) reads as version 1301"},
        {"17 slave version of a mechanical slave",
         1,
         2,
         0,
         [](Pair& p) { p.Request(1, "1011"); },
         {{0xC013, 1011, 6301}},
         "model character '6' (mechanical) reads as version 6301"},
        {"19 reset, repeated by request 13",
         1,
         0,
         0,
         [](Pair& p) { p.Request(1, "130"); },
         {{0xC017, 1011, 0}}},
        {"04 short layout, driver type 1",
         1,
         0,
         '1',
         [](Pair& p) { Fuelling(p, 1); },
         {{0xC010, 1011, 242}, {0xC00E, 1011, 10003}, {0xC00F, 1011, 2443}, {0xC006, 1011, 0}}},
        {"04 short layout (type 1 chosen), driver type 1",
         2,
         1,
         '1',
         [](Pair& p) {
             p.Request(2, Configure3('1'));
             p.PollAck(2);
             Fuelling(p, 2);
         },
         {{0xC010, 2011, 242}, {0xC00E, 2011, 10003}, {0xC00F, 2011, 2443}, {0xC006, 2011, 0}}},
        {"04 short layout, mechanical: no price",
         1,
         2,
         '1',
         [](Pair& p) { Fuelling(p, 1); },
         {{0xC010, 1011, 242}, {0xC00E, 1011, 3}, {0xC00F, 1011, 2443}, {0xC006, 1011, 0}}},
        {"20 short layout, driver type 1",
         1,
         0,
         '1',
         [](Pair& p) { OffLineFuelling(p, 1); },
         {{0xC01A, 1011, 242},
          {0xC018, 1011, 10003},
          {0xC019, 1011, 2443},
          {0xC01B, 1011, 140509},
          {0xC01C, 1011, 30225},
          {0xC01D, 1011, 0}}},
        {"04 long layout, driver type 2",
         1,
         0,
         '2',
         [](Pair& p) {
             p.Request(1, Configure3('2'));
             p.PollAck(1);
             Fuelling(p, 1);
         },
         {{0xC026, 1011, 2},
          {0xC023, 1011, 2},
          {0xC024, 1011, 0},
          {0xC025, 1011, 2},
          {0xC027, 1011, 90507},
          {0xC028, 1011, 10225},
          {0xC029, 1011, 0}},
         "the long layout puts the start total at 13-21, the total at 22-30, the price at "
         "31-37 and the V-mode at 38; this driver reads the total at 13-21, the price at "
         "22-28 and the V-mode at 29, so the host gets the start total as the total, the "
         "first digits of the total as the price and no volume (V-mode '4', the total's "
         "digit at 29); the start total follows from that"},
        {"20 long layout, driver type 2",
         1,
         0,
         '2',
         [](Pair& p) {
             p.Request(1, Configure3('2'));
             p.PollAck(1);
             OffLineFuelling(p, 1);
         },
         {{0xC026, 1011, 2},
          {0xC023, 1011, 2},
          {0xC024, 1011, 0},
          {0xC025, 1011, 2},
          {0xC027, 1011, 200100},
          {0xC028, 1011, 321},
          {0xC029, 1011, 0}},
         "as the long 04; and this driver reads the time at 30-35 and the date at 36-41, "
         "where the long layout holds the total's last digit and the price, the V-mode, the "
         "fixed '1' and the raw mode byte (the date reads up to that byte)"},
    };
    for (const auto& c : cases) {
        Pair p;
        p.engine->SelecionaModelo(c.s - 1, c.model);
        p.engine->LigaSlave(c.s - 1);
        if (c.driver_type) p.driver->ConfigConcentradorQev(c.s, 1, 10, c.driver_type - '0');
        c.make(p);
        const std::vector<Sent> host = p.Exchange(c.s);
        EXPECT_EQ(host, c.host) << c.what << "\n  simulator: " << Show(p.answer)
                                << (c.difference ? "\n  difference: "s + c.difference : ""s);
    }
}

}  // namespace
