#include <gtest/gtest.h>
#include <windows.h>

#include <functional>

#include "platform/ftd2xx.h"

namespace {

// ctest runs this program in the folder of our fake ftd2xx.dll; the program's own folder
// and the system folder have none.
TEST(MissingFtd2xx, EveryCallFailsCleanlyAndNothingIsLoaded) {
    char cwd[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(sizeof cwd, cwd), 0u);
    ASSERT_NE(GetFileAttributesA("ftd2xx.dll"), INVALID_FILE_ATTRIBUTES)
        << "expected to run in the folder of the fake";
    ASSERT_TRUE(SetDllDirectoryA(cwd));  // and on the search path as well

    plat::Ftd2xx& f = plat::SystemFtd2xx();
    plat::FtHandle h = 1234;
    EXPECT_EQ(f.OpenEx("QEV00123", plat::FT_OPEN_BY_SERIAL_NUMBER, &h), plat::FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(h, 1234u);
    uint32_t a = 0, b = 0, c = 0;
    char buf[4] = {};
    const std::function<plat::FtStatus()> others[] = {
        [&] { return f.GetLibraryVersion(&a); },
        [&] { return f.CyclePort(h); },
        [&] { return f.SetBaudRate(h, 9600); },
        [&] { return f.SetDataCharacteristics(h, 8, 0, 0); },
        [&] { return f.SetFlowControl(h, 0, 0x11, 0x13); },
        [&] { return f.SetTimeouts(h, 100, 100); },
        [&] { return f.SetUSBParameters(h, 64, 64); },
        [&] { return f.SetLatencyTimer(h, 2); },
        [&] { return f.Purge(h, plat::FT_PURGE_RX); },
        [&] { return f.GetDriverVersion(h, &a); },
        [&] { return f.GetQueueStatus(h, &a); },
        [&] { return f.Read(h, buf, sizeof buf, &a); },
        [&] { return f.Write(h, buf, sizeof buf, &a); },
        [&] { return f.GetStatus(h, &a, &b, &c); },
        [&] { return f.ResetDevice(h); },
        [&] { return f.Close(h); },
        [&] { return f.Reload(0x0124, 0x1603); },
    };
    for (size_t i = 0; i < std::size(others); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(others[i](), plat::FT_OTHER_ERROR);
    }
    EXPECT_EQ(f.OpenEx("QEV00123", plat::FT_OPEN_BY_SERIAL_NUMBER, &h),
              plat::FT_DEVICE_NOT_FOUND);  // a second try stays clean
    EXPECT_EQ(GetModuleHandleA("ftd2xx.dll"), nullptr);

    // The set-up would have caught a loader that asks for the bare name.
    EXPECT_NE(LoadLibraryA("ftd2xx.dll"), nullptr);
}

}  // namespace
