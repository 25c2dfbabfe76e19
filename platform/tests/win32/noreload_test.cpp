#include <gtest/gtest.h>
#include <windows.h>

#include "platform/ftd2xx.h"

namespace {

// The program's folder holds our fake ftd2xx.dll built without FT_Reload.
TEST(Ftd2xxWithoutReload, ReloadFailsWithAStatusAndTheRestWorks) {
    plat::Ftd2xx& f = plat::SystemFtd2xx();
    uint32_t version = 0;
    ASSERT_EQ(f.GetLibraryVersion(&version), plat::FT_OK);
    const HMODULE lib = GetModuleHandleA("ftd2xx.dll");
    ASSERT_NE(lib, nullptr);
    ASSERT_EQ(GetProcAddress(lib, "FT_Reload"), nullptr);

    EXPECT_EQ(f.Reload(0x0124, 0x1603), plat::FT_OTHER_ERROR);
    EXPECT_EQ(f.Reload(0x0124, 0x1603), plat::FT_OTHER_ERROR);
    plat::FtHandle h = 0;
    EXPECT_EQ(f.OpenEx("QEV00123", plat::FT_OPEN_BY_SERIAL_NUMBER, &h),
              plat::FT_DEVICE_NOT_FOUND);  // the fake's answer: the library is still in use
}

}  // namespace
