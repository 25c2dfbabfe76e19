#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/clock.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Read = plat::FileSystem::ReadResult;

std::string Contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DriveFiles : public testing::Test {
  protected:
    bool Append(const std::string& path, const std::string& bytes) {
        return files_->Append(path, bytes.data(), bytes.size());
    }

    TempDir drive_;
    std::unique_ptr<plat::FileSystem> files_ = plat::MakeFileSystem(drive_.str());
};

TEST_F(DriveFiles, AppendCreatesTheFileButNeverItsFolder) {
    EXPECT_FALSE(Append("C:\\missing\\log.txt", "x"));
    EXPECT_FALSE(fs::exists(drive_.path() / "missing"));

    fs::create_directory(drive_.path() / "logs");
    // Bytes go as they are: no line-end translation, NUL and 8-bit bytes kept.
    const std::string first("a\r\nb\0\xC3", 6);
    ASSERT_TRUE(Append("C:\\logs\\day.txt", first));
    ASSERT_TRUE(Append("c:\\logs\\day.txt", "\nend"));  // drive letter in either case
    EXPECT_EQ(Contents(drive_.path() / "logs" / "day.txt"), first + "\nend");
    EXPECT_TRUE(files_->Exists("C:\\logs\\day.txt"));
    EXPECT_FALSE(files_->Exists("C:\\logs\\other.txt"));
    EXPECT_TRUE(
        fs::equivalent(files_->HostPath("C:\\logs\\day.txt"), drive_.path() / "logs" / "day.txt"));
}

TEST_F(DriveFiles, ReadHeadForUpdate) {
    std::ofstream(drive_.path() / "empty.dat", std::ios::binary).close();
    std::ofstream(drive_.path() / "data.dat", std::ios::binary) << "abcdefgh";
    fs::create_directory(drive_.path() / "folder");
    struct Case {
        const char* path;
        size_t size;
        Read result;
        const char* bytes;
    } const cases[] = {
        {"C:\\data.dat", 4, Read::Ok, "abcd"},
        {"C:\\data.dat", 100, Read::Ok, "abcdefgh"},  // short file: what there is
        {"C:\\data.dat", static_cast<size_t>(-1), Read::Ok, "abcdefgh"},  // no huge buffer
        {"C:\\empty.dat", 10, Read::Ok, ""},
        {"C:\\absent.dat", 10, Read::OpenFailed, ""},
        {"C:\\folder", 10, Read::OpenFailed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string out = "stale";
        EXPECT_EQ(files_->ReadHeadForUpdate(c.path, c.size, out), c.result);
        if (c.result == Read::Ok) {
            EXPECT_EQ(out, c.bytes);
        }
    }
    EXPECT_FALSE(fs::exists(drive_.path() / "absent.dat"));  // never created
}

// Seconds on a linear scale, from the civil fields.
long long Seconds(const plat::LocalTime& t) {
    const long long y = t.year - (t.month <= 2);
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (t.month + (t.month > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
    const long long days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return ((days * 24 + t.hour) * 60 + t.minute) * 60 + t.second;
}

TEST_F(DriveFiles, LastWriteTimeIsLocalTimeOfTheWrite) {
    plat::Clock& clock = plat::SystemClock();
    const long long before = Seconds(clock.Now());
    ASSERT_TRUE(Append("C:\\stamp.txt", "x"));
    const long long after = Seconds(clock.Now());
    plat::LocalTime t;
    ASSERT_TRUE(files_->LastWriteTime("C:\\stamp.txt", t));
    EXPECT_GE(Seconds(t), before - 2);  // file-time granularity
    EXPECT_LE(Seconds(t), after + 2);
    EXPECT_FALSE(files_->LastWriteTime("C:\\absent.txt", t));
}

TEST_F(DriveFiles, DeleteTellsWhetherAFileWent) {
    ASSERT_TRUE(Append("C:\\gone.txt", "x"));
    EXPECT_TRUE(files_->Delete("C:\\gone.txt"));
    EXPECT_FALSE(fs::exists(drive_.path() / "gone.txt"));
    EXPECT_FALSE(files_->Delete("C:\\gone.txt"));
    fs::create_directory(drive_.path() / "dir");
    EXPECT_FALSE(files_->Delete("C:\\dir"));
    EXPECT_TRUE(fs::exists(drive_.path() / "dir"));
}

TEST_F(DriveFiles, RelativePathsStartAtTheCurrentDirectory) {
    TempDir cwd;
    fs::create_directory(cwd.path() / "sub");
    const fs::path saved = fs::current_path();
    fs::current_path(cwd.path());
    const bool appended = Append("sub\\rel.txt", "r");
    std::string out;
    const Read read = files_->ReadHeadForUpdate("sub\\rel.txt", 10, out);
    fs::current_path(saved);
    EXPECT_TRUE(appended);
    EXPECT_EQ(read, Read::Ok);
    EXPECT_EQ(out, "r");
    EXPECT_EQ(Contents(cwd.path() / "sub" / "rel.txt"), "r");
    EXPECT_FALSE(fs::exists(drive_.path() / "sub"));
}

}  // namespace
