#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/files.h"
#include "temp_dir.h"

namespace {

using Read = plat::FileSystem::ReadResult;

TEST(DriveMapping, OnlyDriveCPathsMoveUnderTheRoot) {
    TempDir root;
    const std::string r = root.str();
    const struct {
        const char* path;
        std::string host;
    } cases[] = {
        {"C:\\qevlogx\\a.txt", r + "\\qevlogx\\a.txt"},
        {"c:\\a.txt", r + "\\a.txt"},
        {"C:\\", r + "\\"},
        {"D:\\a.txt", "D:\\a.txt"},
        {"C:a.txt", "C:a.txt"},  // drive-relative: not under the root
        {"logs\\a.txt", "logs\\a.txt"},
        {"", ""},
    };
    // A root given with its trailing separator maps the same.
    for (const std::string& given : {r, r + "\\"}) {
        auto files = plat::MakeFileSystem(given);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path);
            EXPECT_EQ(files->HostPath(c.path), c.host);
        }
    }
    EXPECT_EQ(plat::SystemFileSystem().HostPath("C:\\qevlogx\\a.txt"), "C:\\qevlogx\\a.txt");
}

// The log writer appends while others may read the file; the update read must not open a
// file that someone is writing.
class Sharing : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(files_->Append("C:\\f.txt", "abc", 3));
        host_ = files_->HostPath("C:\\f.txt");
    }
    HANDLE OpenOther(DWORD access, DWORD share) {
        return CreateFileA(host_.c_str(), access, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    TempDir drive_;
    std::unique_ptr<plat::FileSystem> files_ = plat::MakeFileSystem(drive_.str());
    std::string host_;
};

TEST_F(Sharing, WithAnotherHandleOpen) {
    const DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE;
    const struct {
        const char* name;
        DWORD access;
        DWORD share;
        bool append;
        Read read;
    } cases[] = {
        {"reader sharing all", GENERIC_READ, kAll, true, Read::Ok},
        {"writer sharing all", GENERIC_WRITE, kAll, true, Read::OpenFailed},
        {"reader sharing reading", GENERIC_READ, FILE_SHARE_READ, false, Read::OpenFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE other = OpenOther(c.access, c.share);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        EXPECT_EQ(files_->Append("C:\\f.txt", "d", 1), c.append);
        std::string out;
        EXPECT_EQ(files_->ReadHeadForUpdate("C:\\f.txt", 2, out), c.read);
        if (c.read == Read::Ok) {
            EXPECT_EQ(out, "ab");
        }
        CloseHandle(other);
    }
}

}  // namespace
