// The older reset mode (a Windows major version of 5): the master is reset through D2XX, with
// no reset server. The Windows version is the program's own: on POSIX the setting below,
// under Wine the prefix's version for this program, which the test command sets.
#include <stdlib.h>

#include "reset_library_fixture.h"

namespace {

class VormicResetXpLibraryTest : public VormicResetLibraryTest {
  protected:
    void SetUp() override {
#ifndef _WIN32
        setenv("QEV_WINDOWS_VERSION", "5.1.2600", 1);
#endif
        VormicResetLibraryTest::SetUp();
    }
};

TEST_F(VormicResetXpLibraryTest, ASilentModuleEscalatesToADeviceReset) {
    ASSERT_EQ(OpenDevice_(1), 1);
    ASSERT_TRUE(WaitLog(" ThreadReset - OPEN_OK_MASTER \r\n", kEscaladaMs));
    EXPECT_EQ(LogCount(" WIN_MAJOR_VERSION  5\r\n"), 1u);
    EXPECT_EQ(Count(MM_EVENTO_FALHA_COM_JEX, 100, 0), 1u);
    EXPECT_EQ(LogCount(" ThreadReset - INICIO_RESET_MASTER     - MODO_WIN_XP\r\n"), 1u);
    EXPECT_EQ(LogCount(" ThreadReset - FT_RESET_DEVICE_OK  FT_OK\r\n"), 1u);
    EXPECT_EQ(LogCount(" ThreadReset - FT_CLOSE:  FT_OK\r\n"), 1u);
    EXPECT_EQ(LogCount(" ThreadReset - NUM_CONTA_RESET: 1\r\n"), 1u);
    EXPECT_EQ(LogCount("MODO_WIN_SEVEN"), 0u);
    const size_t polls = modules.Polled().size();
    EXPECT_TRUE(host->PumpUntil([&] { return modules.Polled().size() > polls; }, 5000));
}

}  // namespace
