#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "posix/env.h"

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

}  // namespace
