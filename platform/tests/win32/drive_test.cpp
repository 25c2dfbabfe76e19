/*
 * Tests the file system layer on the host: how drive C paths map under a root folder, how Append
 * and ReadHeadForUpdate behave while another handle holds the file, and whether a replacement
 * keeps a file's attributes and access list. Each test builds a FileSystem over a fresh TempDir,
 * so every mapped path lands in that folder. The Sharing fixture seeds the file through Append
 * before each test. AccessList turns a file's access list into text, so it can be compared before
 * and after a replacement.
 */
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <string>
#include <vector>

#include "both_ways.h"
#include "platform/files.h"
#include "temp_dir.h"

namespace {

using Read = plat::FileSystem::ReadResult;

// Only a path that starts with C or c, a colon and a backslash is moved under the root. So
// "C:\\qevlogx\\a.txt" becomes r + "\\qevlogx\\a.txt". "C:a.txt" fails the backslash test at index
// 2, and "" is shorter than three characters, so both come back unchanged.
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
        // The constructor strips trailing separators from the root, so r and r + "\\" must give
        // the same host paths.
        auto files = plat::MakeFileSystem(given);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path);
            EXPECT_EQ(files->HostPath(c.path), c.host);
        }
    }
    // The system file system has an empty root, so nothing is mapped and the path passes through
    // as given.
    EXPECT_EQ(plat::SystemFileSystem().HostPath("C:\\qevlogx\\a.txt"), "C:\\qevlogx\\a.txt");
}

// The log writer appends while others may read the file; the update read must not open a
// file that someone is writing.
class Sharing : public testing::Test {
  protected:
    // Append opens with OPEN_ALWAYS, so this creates the file holding "abc". host_ is its on-disk
    // name, which lets OpenOther reach it outside the file system.
    void SetUp() override {
        ASSERT_TRUE(files_->Append("C:\\f.txt", "abc", 3));
        host_ = files_->HostPath("C:\\f.txt");
    }
    // OPEN_EXISTING: this fails if SetUp did not create the file, and the test's ASSERT_NE then
    // stops the case.
    HANDLE OpenOther(DWORD access, DWORD share) {
        return CreateFileA(host_.c_str(), access, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    TempDir drive_;
    std::unique_ptr<plat::FileSystem> files_ = plat::MakeFileSystem(drive_.str());
    std::string host_;
};

// The update read asks for read and write access but shares reading only. A second handle with
// write access (row 2) conflicts with it. A second handle that shares only reading (row 3) refuses
// both the update read's write access and Append's append access.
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
        // The file grows by a "d" on each case where the append succeeds. The update read below
        // still asks for only two bytes.
        EXPECT_EQ(files_->Append("C:\\f.txt", "d", 1), c.append);
        std::string out;
        // The read size is capped at the file's length, so asking for 2 gives "ab" whatever the
        // file has grown to.
        EXPECT_EQ(files_->ReadHeadForUpdate("C:\\f.txt", 2, out), c.read);
        if (c.read == Read::Ok) {
            EXPECT_EQ(out, "ab");
        }
        // Closed before the next case, so each case sees only its own second handle.
        CloseHandle(other);
    }
}

// The first GetFileSecurityA call, with no buffer, only reports the size needed. A size of zero,
// or a failure of either later call, gives "unreadable" instead of throwing.
std::string AccessList(const std::string& path) {
    DWORD size = 0;
    GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::vector<BYTE> descriptor(size);
    char* text = nullptr;
    if (size == 0 ||
        !GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), size,
                          &size) ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorA(
            descriptor.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
        return "unreadable";
    const std::string list = text;
    // The text comes back allocated by the system and must be released with LocalFree once copied.
    LocalFree(text);
    return list;
}

// A replacement keeps the file's attributes and access list, whichever way the bytes go.
TEST(Replacement, KeepsTheAttributesAndAccessListOfTheFile) {
    TempDir drive;
    const auto plain = plat::MakeFileSystem(drive.str());
    ASSERT_TRUE(plain->Append("C:\\settings.ini", "old", 3));
    const std::string host = plain->HostPath("C:\\settings.ini");
    // Everyone may change it, unlike a new file of the folder.
    PSECURITY_DESCRIPTOR everyone = nullptr;
    // Setting an access list unlike the folder's default means a replacement that took a new
    // file's defaults would show as a changed list.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
        "D:(A;;FA;;;WD)", SDDL_REVISION_1, &everyone, nullptr));
    ASSERT_TRUE(SetFileSecurityA(host.c_str(), DACL_SECURITY_INFORMATION, everyone));
    LocalFree(everyone);
    // Hidden and system are among the attribute bits that the replacement copies onto its new
    // file.
    ASSERT_TRUE(SetFileAttributesA(host.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    // The test compares with what the file reports after the set, not with the bits it asked for.
    const DWORD attributes = GetFileAttributesA(host.c_str());
    const std::string access = AccessList(host);
    ReplaceBothWays(drive.str(), [&] {
        EXPECT_EQ(GetFileAttributesA(host.c_str()), attributes);
        EXPECT_EQ(AccessList(host), access);
    });
}

}  // namespace
