// The older reset mode (a Windows major version of 5): the master is reset through D2XX and,
// past the reset limit, disabled and enabled by the device console from the system folder.
// The Windows version is the program's own: on POSIX the setting below, under Wine the
// prefix's version for this program, which the test command sets.
#include <stdlib.h>

#include <algorithm>

#include "e2e_fixture.h"

namespace e2e {
namespace {

using Fault = ScriptedSlave::Fault;

class E2eOlderWindowsTest : public E2eTest {
  protected:
    void SetUp() override {
#ifndef _WIN32
        setenv("QEV_WINDOWS_VERSION", "5.1.2600", 1);
#endif
        E2eTest::SetUp();
    }
};

TEST_F(E2eOlderWindowsTest, DamagedAnswersLeadToTheDeviceConsoleThenADeviceReset) {
    ASSERT_TRUE(host->InstallDeviceConsole());
    ScriptedSlave& slave = Slave(1);
    // Three answers with a byte no answer carries there: the receiver gives each up and
    // marks the master for the device console. Then one answer lost on the line.
    for (int i = 0; i < 3; ++i) slave.ScheduleFault(Fault::Damage(8, 0x80));
    slave.ScheduleFault(Fault::Drop());
    Open(1, slave);
    Start(1);
    ASSERT_TRUE(WaitLog("ThreadResetControl - OPEN_OK_QEVMASTER 1", 2, 20000));
    // The slave answers again.
    const size_t seen = slave.Received().size();
    ASSERT_TRUE(host->PumpUntil(
        [&] {
            const auto got = slave.Received();
            return got.size() > seen && got.back() == "\x06";
        },
        5000));

    const auto lines = LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "WIN_MAJOR_VERSION  5"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERRO RECEBEU BYTE NAO ASC -128 QEVSLAVE 1"),
              3);
    // The order of the resets' lines (the device console at the first, past the count) is the
    // core's to check, on the test's clock.
    EXPECT_EQ(host->DeviceConsoleLog(), "disable *VID_0124*PID_1603\nenable *VID_0124*PID_1603\n");
    // Nothing goes to the reset server in this mode.
    EXPECT_TRUE(server.Datagrams().empty());
    EXPECT_EQ(LogCount("OpenDevice - LIBERA_SOCKET_CREAT - MODO_WIN_SEVEN"), 0u);
}

}  // namespace
}  // namespace e2e
