#include "platform/file_version.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// The concentrator driver built with this tree carries its version block; the test runs in
// the folder it was copied to.
TEST(Win32FileVersion, ReadsTheDriversOwnVersionBlock) {
    std::array<uint16_t, 4> v{};
    ASSERT_TRUE(plat::FileVersion("QevMaster.dll", v.data()));
    EXPECT_EQ(v, (std::array<uint16_t, 4>{1, 4, 0, 5}));
}

TEST(Win32FileVersion, MissingFileOrNoBlockGivesFalse) {
    std::array<uint16_t, 4> v{};
    EXPECT_FALSE(plat::FileVersion("C:\\no\\such\\QevMaster.dll", v.data()));
    EXPECT_FALSE(plat::FileVersion("file_version_data.txt", v.data()));
}

}  // namespace
