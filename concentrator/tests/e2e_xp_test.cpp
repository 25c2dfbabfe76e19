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
    const auto reset_line = [](const std::string& l) {
        for (const char* p : {"ThreadResetControl - ", "ERRO MAX RESET DE MASTER",
                              "RESETANDO DISPOSITO", "DESABILITANDO MASTER", "REABILITANDO MASTER",
                              "TERMINOU RESET DE MASTER", "***ERRO", "***TIMEOUT"}) {
            if (l.rfind(p, 0) == 0) return l != "ThreadResetControl - THREAD_RESET_INICIADA";
        }
        return false;
    };
    std::vector<std::string> resets;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(resets), reset_line);
    const auto one = [](const char* count, bool console) {
        std::vector<std::string> v = {
            "ThreadResetControl - INICIO_RESET_QEV_MASTER - MODO_WIN_XP",
            "ThreadResetControl - SOLICITANDO_FT_RESET_DEVICE",
            "ThreadResetControl - FT_RESET_DEVICE_OK  FT_OK",
            "ThreadResetControl - SOLICITANDO_FT_CLOSE",
            "ThreadResetControl - FT_CLOSE:  FT_OK",
            std::string("ThreadResetControl - NUM_CONTA_RESET: ") + count};
        if (console) {
            v.insert(v.end(),
                     {"ERRO MAX RESET DE MASTER 1", "RESETANDO DISPOSITO MASTER 1 VIA GERENCIADOR",
                      "DESABILITANDO MASTER    1", "REABILITANDO MASTER    1",
                      "TERMINOU RESET DE MASTER 1"});
        }
        v.insert(v.end(), {"ThreadResetControl - FIM RESET QEVMASTER 1- MODO_WIN_XP",
                           "ThreadResetControl - SOLICITANDO_CONFIGURA_MASTER",
                           "ThreadResetControl - OPEN_OK_QEVMASTER 1"});
        return v;
    };
    // The first reset finds the count past the limit (10) and runs the device console, which
    // clears it; the second is a device reset only.
    std::vector<std::string> expected = one("11", true);
    const auto second = one("0", false);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(resets, expected);
    EXPECT_EQ(host->DeviceConsoleLog(), "disable *VID_0124*PID_1603\nenable *VID_0124*PID_1603\n");
    // Nothing goes to the reset server in this mode.
    EXPECT_TRUE(server.Datagrams().empty());
    EXPECT_EQ(LogCount("OpenDevice - LIBERA_SOCKET_CREAT - MODO_WIN_SEVEN"), 0u);
}

}  // namespace
}  // namespace e2e
