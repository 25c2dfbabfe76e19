// A silent module through the exports: the failures escalate to a master reset through the
// reset server, and the master is opened again.
#include <chrono>

#include "reset_library_fixture.h"
#include "testsupport/reset_server_stub.h"

namespace {

using testsupport::ResetServerStub;

TEST_F(VormicResetLibraryTest, ASilentModuleEscalatesToAResetThroughTheServer) {
    ResetServerStub server;
    ASSERT_TRUE(server.listening());
    ASSERT_EQ(OpenDevice_(1), 1);
    ASSERT_TRUE(WaitLog(" ThreadReset - OPEN_OK_MASTER \r\n", kEscaladaMs));
    EXPECT_EQ(Count(MM_EVENTO_FALHA_COM_JEX, 100, 0), 1u);
    EXPECT_EQ(LogCount(" *** TrataErroComJex - RESET_MASTER CONT: 0\r\n"), 1u);
    EXPECT_EQ(server.Datagrams(),
              (std::vector<std::string>{std::string("disable *VID_0124*PID_1603\0", 27),
                                        std::string("enable  *VID_0124*PID_1603\0", 27)}));
    EXPECT_EQ(LogCount(" ThreadReset - FT_CLOSE:  FT_OK\r\n"), 1u);
    // Polls go out again on the reopened master.
    const size_t polls = modules.Polled().size();
    EXPECT_TRUE(host->PumpUntil([&] { return modules.Polled().size() > polls; }, 5000));
}

// The reset waits for the server's reply a bounded time, and a close does not wait for it.
TEST_F(VormicResetLibraryTest, ASilentServerDoesNotHoldCloseDevice) {
    ResetServerStub server;
    ASSERT_TRUE(server.listening());
    server.Script({}, ResetServerStub::Silent());
    ASSERT_EQ(OpenDevice_(1), 1);
    ASSERT_TRUE(host->PumpUntil([&] { return !server.Datagrams().empty(); }, kEscaladaMs));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(CloseDevice_(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(LogCount(" ------- FIM LOG VORMIC.DLL --------------\r\n"), 1u);
}

}  // namespace
