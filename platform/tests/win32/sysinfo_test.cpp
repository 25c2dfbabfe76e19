/*
 * Checks the system information calls against what the system itself confirms. The names must be
 * non-empty with no terminator counted in, the version must be an NT one, and the system folder
 * must exist and hold kernel32.dll. The current folder must match one the test switched to.
 */
#include "platform/sysinfo.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "temp_dir.h"

namespace {

// Upper-cases in place, so that path comparisons ignore case.
std::string Upper(std::string s) {
    CharUpperA(s.data());
    return s;
}

bool IsFolder(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

class SystemFacts : public testing::Test {
  protected:
    plat::SystemInfo& info_ = plat::SystemSystemInfo();
};

TEST_F(SystemFacts, NamesAreNonEmptyTexts) {
    std::string computer, user;
    ASSERT_TRUE(info_.ComputerName(computer));
    ASSERT_TRUE(info_.UserName(user));
    for (const std::string& s : {computer, user}) {
        SCOPED_TRACE(s);
        EXPECT_FALSE(s.empty());
        EXPECT_EQ(s.find('\0'), std::string::npos);  // no terminator counted in
    }
    EXPECT_LE(computer.size(), static_cast<size_t>(MAX_COMPUTERNAME_LENGTH));
}

TEST_F(SystemFacts, VersionIsAnNtVersion) {
    plat::WindowsVersion v;
    ASSERT_TRUE(info_.Version(v));
    EXPECT_GE(v.major, 5u);
    EXPECT_GT(v.build, 0u);
    EXPECT_EQ(v.platform_id, static_cast<uint32_t>(VER_PLATFORM_WIN32_NT));
    EXPECT_EQ(v.csd.find('\0'), std::string::npos);
}

TEST_F(SystemFacts, FoldersAreWindowsPathsThatExist) {
    std::string system;
    ASSERT_TRUE(info_.SystemDirectory(system));
    EXPECT_TRUE(IsFolder(system)) << system;
    ASSERT_GE(system.size(), 3u);
    EXPECT_EQ(system.substr(1, 2), ":\\");
    EXPECT_EQ(Upper(system.substr(system.size() - 9)), "\\SYSTEM32");
    EXPECT_NE(GetFileAttributesA((system + "\\kernel32.dll").c_str()), INVALID_FILE_ATTRIBUTES);

    TempDir dir;
    char saved[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(sizeof saved, saved), 0u);
    ASSERT_TRUE(SetCurrentDirectoryA(dir.str().c_str()));
    std::string current;
    const bool ok = info_.CurrentDirectory(current);
    // Restored before the result is asserted, so that a failure does not leave the process inside
    // the temporary folder.
    SetCurrentDirectoryA(saved);
    ASSERT_TRUE(ok);
    std::string expected = dir.str();
    // The temporary folder's name may end in a backslash, but the reported current folder is
    // compared without one.
    if (expected.back() == '\\') expected.pop_back();
    EXPECT_EQ(Upper(current), Upper(expected));
}

}  // namespace
