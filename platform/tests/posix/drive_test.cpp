#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "both_ways.h"
#include "platform/files.h"
#include "posix/env.h"
#include "temp_dir.h"

namespace {

TEST(SystemDrive, WindowsPathsMapUnderQevDriveC) {
    ScopedEnv drive("QEV_DRIVE_C", "/srv/drive");
    struct Case {
        const char* windows;
        const char* host;
    } const cases[] = {
        {"C:\\qevlogx\\x.txt", "/srv/drive/qevlogx/x.txt"},
        {"c:\\a\\b", "/srv/drive/a/b"},
        {"C:\\", "/srv/drive"},
        {"C:/mixed\\seps", "/srv/drive/mixed/seps"},
        {"/var/tmp/x", "/var/tmp/x"},     // a POSIX path stands
        {"cfg\\qev.ini", "cfg/qev.ini"},  // relative to the current directory
        {"D:\\other", ""},                // no such drive
    };
    plat::FileSystem& files = plat::SystemFileSystem();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windows);
        EXPECT_EQ(files.HostPath(c.windows), c.host);
    }
    drive.Set(nullptr);
    ScopedEnv home("HOME", "/home/op");
    EXPECT_EQ(files.HostPath("C:\\a"), "/home/op/.local/share/qev/drive_c/a");
}

// The host tells names apart by case, drive C: does not: a name differing only in case finds
// the entry that is there, and of several, the one spelled exactly wins.
TEST(SystemDrive, NamesFindHostEntriesWithoutRegardToCase) {
    namespace fs = std::filesystem;
    TempDir drive;
    fs::create_directories(drive.path() / "qevlogx");
    fs::create_directories(drive.path() / "Tarvo" / "Data");
    fs::create_directories(drive.path() / "Tarvo" / "data");
    std::ofstream(drive.path() / "qevlogx" / "Day.txt") << "x";
    ScopedEnv env("QEV_DRIVE_C", drive.str().c_str());
    const std::string r = drive.str();
    struct Case {
        const char* windows;
        std::string host;
    } const cases[] = {
        {"C:\\QevLogX\\day.TXT", r + "/qevlogx/Day.txt"},
        {"C:\\QEVLOGX\\New.txt", r + "/qevlogx/New.txt"},  // a new name as given
        {"C:\\QEVLOGX\\New\\Deeper.txt", r + "/qevlogx/New/Deeper.txt"},
        {"C:\\TARVO\\data\\x", r + "/Tarvo/data/x"},
        {"C:\\TARVO\\Data\\x", r + "/Tarvo/Data/x"},
        {"C:\\TARVO\\DATA\\x", r + "/Tarvo/Data/x"},   // no exact match: the smaller name
        {"C:\\tarvo\\\\data\\", r + "/Tarvo//data/"},  // separators kept
    };
    plat::FileSystem& files = plat::SystemFileSystem();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windows);
        EXPECT_EQ(files.HostPath(c.windows), c.host);
    }
}

// A replacement keeps what the host holds about the file, whichever way the bytes go: its mode
// and its owner.
TEST(SystemDrive, ReplacementKeepsTheModeAndOwnerOfTheFile) {
    TempDir drive;
    const std::string file = drive.str() + "/settings.ini";
    std::ofstream(file) << "old";
    ASSERT_EQ(chmod(file.c_str(), 0604), 0);
    // Root gives the file to another user, as an installer does; others keep their own.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(file.c_str(), 4321, 4322), 0);
    }
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    ReplaceBothWays(drive.str(), [&] {
        struct stat after {};
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
    });
}

}  // namespace
