// Answers of the simulator build that the core shares with Vormic: the module a refused
// record is counted on, the order of the totals check, and a short version field.
#include <atomic>
#include <string>

#include "analysis_fixture.h"
#include "sim_fixture.h"
#include "testsupport/scripted_module.h"

namespace {

using Module = testsupport::ScriptedModule;

// The sample record (pump 2, nozzle 3) with an end total of 0 and a volume without known
// decimals.
Module::Record RegistroRecusado() {
    Module::Record r = Module::SampleRecord();
    r.volume = "0100020";
    r.end = "000000000";
    return r;
}

std::string Texto(int m, const Module::Answer& a) {
    return jex::EscreveResposta(m, a.code, a.fields);
}

// A refused record is counted against the module that sent it: the sixth one in a row is
// reported for module 3.
TEST_F(SimTest, ARefusedRecordCountsOnItsModule) {
    const std::string registro =
        Texto(3, Module::MakeRecord(jex::RESP_ABAST_BO, RegistroRecusado()));
    udp.responder = [registro](const std::string& d) -> std::vector<Datagrama> {
        if (d.size() < 5 || d.compare(3, 2, "01") != 0) return {};
        return {{registro}};
    };
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().OpenDevice(3), 1);
    ASSERT_TRUE(WaitUntil([&] { return Messages(MM_EVENTO_FALHA_COM_JEX) >= 1; }, 10000));
    for (const auto& m : fp.window.Messages()) {
        if (m.msg == MM_EVENTO_FALHA_COM_JEX) {
            EXPECT_EQ(m.wparam, 300u);
        }
    }
    EXPECT_EQ(CountOf("***ERRO - ucObtemEndJex retornou zero!"), 0u);
}

// A host that closes and opens again from inside its window procedure gets its open, and the
// old thread, ending after the procedure, leaves the new run's socket open.
TEST_F(SimTest, ACloseAndOpenFromTheWindowProcedure) {
    std::atomic<int32_t> aberto{0};
    ReabreNaMensagem([this]() -> vormic::Driver& { return D(); }, MM_EVENTO_FALHA_COM_JEX, 1,
                     aberto);
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().OpenDevice(1), 1);
    ASSERT_TRUE(WaitUntil([&] { return aberto.load() != 0; }, 10000));
    EXPECT_EQ(aberto.load(), 1);
    ASSERT_TRUE(WaitUntil([&] { return CountOf("ThreadMain - THREAD INICIADA") == 2; }));
    EXPECT_EQ(CountOf("ThreadMain - FECHOU O SOCKET"), 0u);
    EXPECT_EQ(udp.OpenSockets(), 1);
    const size_t enviados = udp.Sent().size();
    EXPECT_TRUE(udp.WaitSent(enviados + 2, 5000));
}

// The totals alone are checked first: an end total of 0, or the one of the last record,
// refuses with its own line even when the volume's decimals are unknown.
TEST_F(VormicSimTest, TheTotalsAreCheckedBeforeTheVolumesDecimals) {
    const auto rx = [&](const Module::Record& r) {
        const std::string f = Texto(3, Module::MakeRecord(jex::RESP_ABAST_BO, r));
        const std::string corpo = f.substr(0, f.size() - 3);
        return D().AnalisaRxJex(reinterpret_cast<const uint8_t*>(corpo.data()), corpo.size());
    };
    Module::Record r = RegistroRecusado();
    EXPECT_FALSE(rx(r));
    EXPECT_TRUE(Logged("*** TOTAL_FINAL_IGUAL_ZERO      JEX_BO_BI 323 LPARAM 0"));

    r.volume = "0100023";
    r.end = "000133450";
    ASSERT_TRUE(rx(r));
    r.volume = "0100020";
    EXPECT_FALSE(rx(r));
    EXPECT_TRUE(Logged("*** TOTAL_FINAL_IGUAL_ANTERIOR  JEX_BO_BI 323 LPARAM 133450"));
    EXPECT_EQ(CountOf("*** ABAST_NAO_ENTROU_EM_VALID   JEX_BO_BI 323 LPARAM 133450"), 0u);
}

// A version field cut short by the frame's end logs the digits it holds: no end marker, no
// zero byte.
TEST_F(VormicSimTest, AShortVersionFieldLogsItsDigitsOnly) {
    const std::string f = Rx(3, jex::RESP_POLLING,
                             "\xF4"
                             "12");
    ASSERT_TRUE(D().AnalisaRxJex(reinterpret_cast<const uint8_t*>(f.data()), f.size()));
    EXPECT_TRUE(Logged("JEX_VORMIC 3 - VERSAO 1.2")) << ::testing::PrintToString(Lines());
}

}  // namespace
