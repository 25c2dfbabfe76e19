// The unit fake of D2XX where the drivers' tests rely on it beyond plain delegation.
#include <gtest/gtest.h>

#include "testsupport/fakes.h"

namespace {

using testsupport::FakeFtd2xx;

// A reload is counted, keeps its ids in the call log in order with the other calls, can be
// failed a number of times, and leaves the devices as they were.
TEST(FakeFtd2xxTest, ReloadIsCountedLoggedAndCanFail) {
    FakeFtd2xx f;
    f.AddDevice("10000001");
    plat::FtHandle h = 0;
    ASSERT_EQ(f.OpenEx("10000001", plat::FT_OPEN_BY_SERIAL_NUMBER, &h), plat::FT_OK);
    ASSERT_EQ(f.Close(h), plat::FT_OK);
    f.Fail(FakeFtd2xx::kReload, plat::FT_DEVICE_NOT_FOUND, 2);
    EXPECT_EQ(f.Reload(0x0124, 0x1603), plat::FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(f.Reload(0x0124, 0x1603), plat::FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(f.Reload(0xFFFF, 0x8000), plat::FT_OK);
    EXPECT_EQ(f.Count(FakeFtd2xx::kReload), 3);
    EXPECT_EQ(f.OpenEx("10000001", plat::FT_OPEN_BY_SERIAL_NUMBER, &h), plat::FT_OK);

    const auto calls = f.Calls();
    ASSERT_EQ(calls.size(), 6u);
    const struct {
        uint32_t function, status, vendor, product;
    } expected[] = {
        {FakeFtd2xx::kOpenEx, plat::FT_OK, 1, 0},
        {FakeFtd2xx::kClose, plat::FT_OK, 0, 0},
        {FakeFtd2xx::kReload, plat::FT_DEVICE_NOT_FOUND, 0x0124, 0x1603},
        {FakeFtd2xx::kReload, plat::FT_DEVICE_NOT_FOUND, 0x0124, 0x1603},
        {FakeFtd2xx::kReload, plat::FT_OK, 0xFFFF, 0x8000},
        {FakeFtd2xx::kOpenEx, plat::FT_OK, 1, 0},
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].function, expected[i].function);
        EXPECT_EQ(calls[i].status, expected[i].status);
        EXPECT_EQ(calls[i].args[0], expected[i].vendor);
        EXPECT_EQ(calls[i].args[1], expected[i].product);
    }
}

}  // namespace
