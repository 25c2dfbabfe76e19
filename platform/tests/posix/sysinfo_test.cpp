/*
 * Tests plat::SystemSystemInfo() on POSIX. The Windows version is parsed from QEV_WINDOWS_VERSION,
 * the current and system folders are given as C: paths under the folder QEV_DRIVE_C names, and the
 * computer and user names come from the host.
 */
#include "platform/sysinfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "posix/env.h"
#include "temp_dir.h"

namespace {

plat::SystemInfo& Info() {
    return plat::SystemSystemInfo();
}

// Unset gives 6.1.7601 with "Service Pack 1", and only 7601 carries that string. Each accepted
// value gives platform_id 2.
TEST(SysInfo, WindowsVersionComesFromTheSetting) {
    struct Case {
        const char* value;  // nullptr: unset
        uint32_t major, minor, build;
        const char* csd;
    } const good[] = {
        {nullptr, 6, 1, 7601, "Service Pack 1"},
        {"6.1.7601", 6, 1, 7601, "Service Pack 1"},
        {"6.1.7600", 6, 1, 7600, ""},
        {"6.2.9200", 6, 2, 9200, ""},
        {"10.0.19045", 10, 0, 19045, ""},
        {"5.1.2600", 5, 1, 2600, ""},
    };
    // The variable starts unset. Each Set applies to the next query, and the old value comes back
    // when env goes out of scope.
    ScopedEnv env("QEV_WINDOWS_VERSION", nullptr);
    for (const auto& c : good) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        env.Set(c.value);
        plat::WindowsVersion v;
        ASSERT_TRUE(Info().Version(v));
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.minor, c.minor);
        EXPECT_EQ(v.build, c.build);
        EXPECT_EQ(v.platform_id, 2u);
        EXPECT_EQ(v.csd, c.csd);
    }
    // Refused values include those without exactly three dot-separated numbers, those with blanks,
    // a sign or letters, and a part too large for 32 bits, such as 99999999999.
    for (const char* bad : {"", "6.1", "6.1.7601.0", "6..7601", "a.b.c", "6.1.7601 ", " 6.1.7601",
                            "-6.1.7601", "6.1.99999999999", "6.1.76x1"}) {
        SCOPED_TRACE(bad);
        env.Set(bad);
        plat::WindowsVersion v;
        EXPECT_FALSE(Info().Version(v));
    }
}

TEST(SysInfo, CurrentDirectoryInWindowsFormUnderTheDrive) {
    namespace fs = std::filesystem;
    TempDir drive;
    TempDir outside;
    fs::create_directories(drive.path() / "qev" / "cfg");
    // The drive is given with a trailing slash, yet the results must not double the separator: the
    // root comes out as "C:\".
    ScopedEnv env("QEV_DRIVE_C", (drive.str() + "/").c_str());
    const fs::path saved = fs::current_path();
    std::string under, top, other;
    fs::current_path(drive.path() / "qev" / "cfg");
    const bool ok1 = Info().CurrentDirectory(under);
    fs::current_path(drive.path());
    const bool ok2 = Info().CurrentDirectory(top);
    fs::current_path(outside.path());
    const bool ok3 = Info().CurrentDirectory(other);
    // The old folder is restored before any EXPECT. Otherwise the process could be left inside
    // folders that TempDir removes.
    fs::current_path(saved);
    EXPECT_TRUE(ok1 && ok2 && ok3);
    EXPECT_EQ(under, "C:\\qev\\cfg");
    EXPECT_EQ(top, "C:\\");
    // A folder outside the drive stays a POSIX path, compared in canonical form because the
    // temporary path may pass through a symlink.
    EXPECT_EQ(other, fs::canonical(outside.path()).string());

    std::string system;
    ASSERT_TRUE(Info().SystemDirectory(system));
    EXPECT_EQ(system, "C:\\Windows\\System32");
}

TEST(SysInfo, ComputerAndUserNames) {
    char host[256] = {};
    // Passing sizeof host - 1 keeps the final zero in place even if the name is cut short.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    std::string name;
    ASSERT_TRUE(Info().ComputerName(name));
    EXPECT_EQ(name, host);
    std::string user;
    ASSERT_TRUE(Info().UserName(user));
    EXPECT_FALSE(user.empty());
}

}  // namespace
