// The answer analysis through the built library: a host's window, modules behind the master.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Vormic.h"
#include "jex_codec.h"
#include "library_fixture.h"

namespace {

using testsupport::ScriptedModule;

class VormicAnalysisLibraryTest : public VormicLibraryFixture {
  protected:
    void SetUp() override {
        VormicLibraryFixture::SetUp();
        if (HasFatalFailure()) return;
        Plug();
    }
};

// After a status event the module is polled no more until the host acknowledges it.
TEST_F(VormicAnalysisLibraryTest, AStatusEventHoldsPollingUntilPostRecebido) {
    host->SetAutoPost(false);
    modules.QueueAnswer(1, ScriptedModule::Status(2, 3, 12));
    ASSERT_EQ(OpenDevice_(1), 1);
    ASSERT_TRUE(WaitFor(MM_EVENTO_BOMBA_PRONTA));
    for (const auto& m : host->Messages()) {
        if (m.msg == MM_EVENTO_BOMBA_PRONTA) {
            EXPECT_EQ(m.wparam, 123u);
            EXPECT_EQ(m.lparam, 0);
        }
    }
    // Three cycles of the polling thread without a poll. A cycle polls first, when it may,
    // then sends the command handed over: each status request goes out in a cycle after the
    // last one's, so four of them enclose three cycles' turns to poll.
    decltype(&::ObtemStatusBomba) status = nullptr;
    ASSERT_TRUE(host->Bind(status, "ObtemStatusBomba"));
    const size_t polls = modules.Polled().size();
    for (int i = 0; i < 4; ++i) {
        const size_t frames = modules.Received().size();
        ASSERT_EQ(status(1, 0), 1);
        ASSERT_TRUE(host->PumpUntil([&] { return modules.Received().size() > frames; }, 5000));
        EXPECT_EQ(modules.Received().back().code, jex::CMD_OBTEM_STATUS_BOMBA);
    }
    EXPECT_EQ(modules.Polled().size(), polls);
    EXPECT_EQ(PostRecebido_(), 1);
    EXPECT_TRUE(host->PumpUntil([&] { return modules.Polled().size() > polls; }, 5000));
}

// A record: its fifteen events in order, then the driver's ACK; the next poll comes after the
// module's answer 12.
TEST_F(VormicAnalysisLibraryTest, ARecordArrivesAsFifteenEventsThenTheAck) {
    host->SetAutoPost(true);
    ScriptedModule::Record r = ScriptedModule::SampleRecord();
    r.pump = 1;
    r.nozzle = 2;
    modules.QueueAnswer(1, ScriptedModule::MakeRecord(jex::RESP_ABAST_BO, r));
    ASSERT_EQ(OpenDevice_(1), 1);
    ASSERT_TRUE(WaitFor(MM_EVENTO_BOMBA_ABASTECEU));
    ASSERT_TRUE(host->PumpUntil([&] { return modules.Polled().size() >= 2; }, 5000));

    std::vector<uint32_t> eventos;
    for (const auto& m : host->Messages()) {
        if (m.msg >= MM_EVENTO_BOMBA_ENVIOU_TOTAL_INI && m.msg <= MM_EVENTO_BOMBA_ABASTECEU) {
            eventos.push_back(m.msg);
            EXPECT_EQ(m.wparam, 112u);
        }
    }
    EXPECT_EQ(eventos,
              (std::vector<uint32_t>{0xC041, 0xC042, 0xC044, 0xC043, 0xC045, 0xC046, 0xC047, 0xC048,
                                     0xC049, 0xC04A, 0xC04B, 0xC04C, 0xC04D, 0xC04E, 0xC04F}));
    // The poll the record answered, the ACK, then polling again; the record went once.
    const auto frames = modules.Received();
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0].code, jex::CMD_POLLING);
    EXPECT_EQ(frames[1].code, jex::CMD_ACK_NAK);
    EXPECT_EQ(frames[1].module, 1);
    EXPECT_EQ(frames[2].code, jex::CMD_POLLING);
    EXPECT_EQ(modules.GetStats().repeats, 0u);
    EXPECT_EQ(modules.Holding(1), 0u);
    const std::string log = host->DayLog();
    EXPECT_NE(log.find("EnviaAckNakJex  - ENVIOU_ACK_NAK_JEX: 1 PARAM: 06"), std::string::npos);
    EXPECT_NE(log.find("JEX_INFORMOU_ACK_OK"), std::string::npos);
}

}  // namespace
