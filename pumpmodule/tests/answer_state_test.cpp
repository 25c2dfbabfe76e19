// What answers leave behind: the acknowledgement a command awaits, the status cache of a whole
// pump, the module a failed frame is counted on, and the driver's clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis_fixture.h"

// Named: the program is compiled as one unit, and its other files have the same constants.
namespace answer_state_test {

constexpr int kM = 3;

// A record accepted while a command's acknowledgement is awaited leaves that wait as it was:
// the command's answer 12 still completes it.
TEST_F(JexAnalysisTest, ARecordKeepsACommandsAcknowledgementAwaited) {
    D().espera_ack.Arma(kM, true);
    ASSERT_TRUE(Rx(kM, Module::MakeRecord(jex::RESP_ABAST_BO, Module::SampleRecord())));
    EXPECT_TRUE(D().espera_ack.AGUARDA_ACK());
    EXPECT_TRUE(D().espera_ack.AGUARDA_ACK_CMD());
    ASSERT_TRUE(Rx(kM, Module::Ack()));
    const auto msgs = Msgs();
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs.back().msg, static_cast<uint32_t>(MM_RESPONDEU_ACK));
    EXPECT_EQ(msgs.back().lparam, 6);
    EXPECT_FALSE(D().espera_ack.AGUARDA_ACK_CMD());
}

// An answer 12 ends only its own module's waits: a record's of module 5 and a command's of
// module 3 end at their own module's ACK, another module's ACK ends neither, and each ACK is
// reported as it comes. Failures meanwhile count on the command's module.
TEST_F(JexAnalysisTest, AnAckEndsOnlyItsOwnModulesWait) {
    D().espera_ack.Arma(kM, true);
    ASSERT_TRUE(Rx(5, Module::MakeRecord(jex::RESP_ABAST_BO, Module::SampleRecord())));
    EXPECT_EQ(D().espera_ack.Modulo(), kM);
    for (int m : {5, 4}) {
        ASSERT_TRUE(Rx(m, Module::Ack()));
        EXPECT_TRUE(D().espera_ack.AGUARDA_ACK_CMD()) << m;
        EXPECT_EQ(D().espera_ack.Modulo(), kM);
    }
    ASSERT_TRUE(Rx(kM, Module::Ack()));
    EXPECT_FALSE(D().espera_ack.AGUARDA_ACK());
    std::vector<uint32_t> acks;
    for (const auto& m : Msgs()) {
        if (m.msg == MM_RESPONDEU_ACK && m.lparam == 6) acks.push_back(m.wparam);
    }
    EXPECT_EQ(acks, (std::vector<uint32_t>{500, 400, 300}));
}

// A status of nozzle 0 names the pump alone: it is cached for the pump as any other.
TEST_F(JexAnalysisTest, AStatusOfNozzleZeroIsCachedForThePump) {
    ASSERT_TRUE(Rx(kM, Module::Status(2, 1, 6)));
    EXPECT_NE(Ini().find("Est_Bo2=49209"), std::string::npos) << Ini();
    ASSERT_TRUE(Rx(kM, Module::Status(2, 0, 12)));
    EXPECT_NE(Ini().find("Est_Bo2=49212"), std::string::npos) << Ini();
    EXPECT_EQ(D().bicos.Bico(kM, 2, 1).STATUS_EM_CACHE, 1);
}

// Vormic counts a failed frame's module from its address character: up to '9' its value
// minus 48, above it its value minus 55 (':' is 3, 'A' is 10); the simulator build reads it as
// the codec does.
TEST_F(JexAnalysisTest, TheModuleOfAFailedFrame) {
    const struct {
        char carac;
        int modulo;
    } casos[] = {{'1', 1}, {'9', 9}, {':', 3}, {'@', 9}, {'A', 10}, {'G', 16}, {'H', 0}, {'0', 0}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.carac);
        const uint8_t frame[] = {jex::STX, static_cast<uint8_t>(c.carac)};
        EXPECT_EQ(D().ucObtemEndJex(frame, sizeof frame), c.modulo);
    }
    EXPECT_EQ(CountOf("*** ERRO - ucObtemEndJex RETORNOU_ZERO!"), 2u);
}

// A version field cut short by the frame's end gives the digits it holds, without the end
// marker or anything past the frame.
TEST_F(JexAnalysisTest, AShortVersionFieldLogsItsDigitsOnly) {
    const std::string f = Frame(kM, {jex::RESP_POLLING,
                                     "\xF4"
                                     "12"});
    ASSERT_TRUE(Rx(f));
    EXPECT_TRUE(Logged("JEX_VORMIC 3 - VERSAO 1.2")) << ::testing::PrintToString(Lines());
}

// The driver's milliseconds count from the library's load, which comes before the driver.
TEST(Relogio32, CountsFromTheLoad) {
    testsupport::FakeClock clock;
    clock.AdvanceMs(5000);
    vormic::Relogio32 r(clock);
    EXPECT_EQ(r.Agora(), 0u);
    r.ContaDesde(clock.MonotonicMs() - 4000);
    EXPECT_EQ(r.Agora(), 4000u);
}

}  // namespace answer_state_test
