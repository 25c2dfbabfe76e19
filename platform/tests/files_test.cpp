/*
 * Exercises the FileSystem from MakeFileSystem over a temporary folder that stands as drive C:,
 * checking results against what std::filesystem and plain streams see on the host. The DriveFiles
 * fixture gives each test a fresh drive and one FileSystem on it. Tests that need more, such as
 * concurrent writers or a refused temporary file, make further ones over the same folder. Cases
 * cover drive-letter and name case, byte-exact contents, failures leaving nothing behind, and what
 * others see during a replacement or an append.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Read = plat::FileSystem::ReadResult;

// Reads the whole host file as bytes; a file that cannot be opened gives an empty string.
std::string Contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes bytes to the host file, truncating or creating it; its folder must already exist.
void Put(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

using Names = std::vector<std::string>;

class DriveFiles : public testing::Test {
  protected:
    // Takes a std::string so that embedded NUL bytes count in the size.
    bool Append(const std::string& path, const std::string& bytes) {
        return files_->Append(path, bytes.data(), bytes.size());
    }

    TempDir drive_;
    // Declared after drive_, and members are built in declaration order, so the drive folder
    // exists when the FileSystem is made over it.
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
        // Starting from "stale" shows that an Ok read replaces out rather than adding to it.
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
    // Counts days from a fixed origin with a year that begins in March. February and any leap day
    // then come last, and the month lengths follow one formula. Only differences between results
    // matter here.
    const long long y = t.year - (t.month <= 2);
    // Floor division into 400-year eras of 146097 days, negative years included.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    // Day of a March-based year: March 1 gives 0, and January (index 10) gives (153*10+2)/5 = 306,
    // the days from March 1 to January 1.
    const long long doy = (153 * (t.month + (t.month > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
    const long long days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return ((days * 24 + t.hour) * 60 + t.minute) * 60 + t.second;
}

TEST_F(DriveFiles, LastWriteTimeIsLocalTimeOfTheWrite) {
    plat::Clock& clock = plat::SystemClock();
    // Bracketing the write by the clock's own local time lets the file time be checked without
    // knowing the time zone.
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
    // A second delete finds nothing and reports false. A folder is neither deleted nor reported as
    // gone.
    EXPECT_FALSE(files_->Delete("C:\\gone.txt"));
    fs::create_directory(drive_.path() / "dir");
    EXPECT_FALSE(files_->Delete("C:\\dir"));
    EXPECT_TRUE(fs::exists(drive_.path() / "dir"));
}

TEST_F(DriveFiles, RelativePathsStartAtTheCurrentDirectory) {
    TempDir cwd;
    fs::create_directory(cwd.path() / "sub");
    const fs::path saved = fs::current_path();
    // The current directory is process-wide, so it is put back before any check.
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

TEST_F(DriveFiles, ListFilesGivesTheOrdinaryFilesAsTheHostSpellsThem) {
    const fs::path logs = drive_.path() / "qevlogx";
    fs::create_directories(logs / "sub");
    Put(logs / "qevlog_Vormic_040325.txt", "old");
    Put(logs / "Other.TXT", "x");
    Put(logs / "sub" / "inner.txt", "in");
    fs::create_directory(drive_.path() / "empty");

    struct Case {
        const char* folder;
        bool ok;
        Names names;
    } const cases[] = {
        {"C:\\QevLogX", true, {"Other.TXT", "qevlog_Vormic_040325.txt"}},
        {"C:\\qevlogx\\", true, {"Other.TXT", "qevlog_Vormic_040325.txt"}},
        {"c:\\QEVLOGX\\SUB", true, {"inner.txt"}},
        {"C:\\empty", true, {}},
        {"C:\\missing", false, {}},
        {"C:\\qevlogx\\Other.TXT", false, {}},  // a file is no folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        // Names start as "stale" so every case, failures included, shows ListFiles clearing them:
        // a failed listing gives an empty list.
        Names names{"stale"};
        EXPECT_EQ(files_->ListFiles(c.folder, names), c.ok);
        // Vectors compare in order, and the expected order puts "Other.TXT" before "qevlog_..." as
        // byte order does. The folder "sub" is left out as no ordinary file.
        EXPECT_EQ(names, c.names);
    }
}

// Drive C: does not tell "QevLogX" from "qevlogx": every call finds the entry that is there
// instead of making another one beside it.
TEST_F(DriveFiles, NamesMatchExistingEntriesWithoutRegardToCase) {
    const fs::path logs = drive_.path() / "qevlogx";
    fs::create_directory(logs);
    Put(logs / "Other.TXT", "x");
    Put(logs / "qevlog_Vormic_040325.txt", "old");

    // Each call below spells the names in another case than the host does. Each must reach the
    // entry that is there, not make a new one.
    EXPECT_TRUE(files_->Exists("C:\\QEVLOGX\\other.txt"));
    ASSERT_TRUE(Append("C:\\QevLogX\\OTHER.txt", "y"));
    EXPECT_EQ(Contents(logs / "Other.TXT"), "xy");
    std::string out;
    ASSERT_TRUE(files_->ReadAll("C:\\QevLogX\\other.TXT", out));
    EXPECT_EQ(out, "xy");
    ASSERT_TRUE(files_->ReplaceExisting("c:\\qevLOGx\\OTHER.TXT", "z"));
    EXPECT_EQ(Contents(logs / "Other.TXT"), "z");
    EXPECT_TRUE(files_->Delete("C:\\QevLogX\\QEVLOG_VORMIC_040325.TXT"));
    // A new file takes the name as given, in the folder that is there.
    ASSERT_TRUE(Append("C:\\QevLogX\\New.txt", "n"));
    Names names;
    ASSERT_TRUE(files_->ListFiles("C:\\qevlogx", names));
    // The delete in another case removed qevlog_..., and the new file kept its spelling.
    EXPECT_EQ(names, (Names{"New.txt", "Other.TXT"}));
    EXPECT_EQ(Contents(logs / "New.txt"), "n");
}

TEST_F(DriveFiles, ReadAllGivesEveryByte) {
    const char head[] = "[a]\r\nk=\xC3\0x\n";
    // The head keeps CR LF, a NUL and a high byte; sizeof head - 1 drops only the literal's own
    // terminating NUL.
    const std::string bytes = std::string(head, sizeof head - 1) + std::string(200000, 'v');
    Put(drive_.path() / "big.ini", bytes);
    Put(drive_.path() / "empty.ini", "");
    fs::create_directory(drive_.path() / "folder");
    struct Case {
        const char* path;
        bool ok;
        std::string bytes;
    } const cases[] = {
        {"C:\\big.ini", true, bytes},  // more than one read's worth, NUL and 8-bit bytes kept
        {"C:\\empty.ini", true, ""},
        {"C:\\absent.ini", false, ""},
        {"C:\\folder", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string out = "stale";
        EXPECT_EQ(files_->ReadAll(c.path, out), c.ok);
        // out is compared in failure cases too: ReadAll leaves it empty rather than "stale".
        EXPECT_EQ(out, c.bytes);
    }
}

TEST_F(DriveFiles, ReplaceExistingChangesOnlyAFileThatIsThere) {
    fs::create_directory(drive_.path() / "cfg");
    // Longer than the new contents, so a replacement that did not cut the file would leave a tail.
    Put(drive_.path() / "cfg" / "a.ini", "old contents, longer than the new");
    ASSERT_TRUE(files_->ReplaceExisting("C:\\cfg\\a.ini", std::string("new\r\n\0", 6)));
    EXPECT_EQ(Contents(drive_.path() / "cfg" / "a.ini"), std::string("new\r\n\0", 6));
    ASSERT_TRUE(files_->ReplaceExisting("C:\\cfg\\a.ini", ""));
    EXPECT_EQ(Contents(drive_.path() / "cfg" / "a.ini"), "");

    EXPECT_FALSE(files_->ReplaceExisting("C:\\cfg\\absent.ini", "x"));
    EXPECT_FALSE(files_->ReplaceExisting("C:\\missing\\a.ini", "x"));
    fs::create_directory(drive_.path() / "cfg" / "dir.ini");
    EXPECT_FALSE(files_->ReplaceExisting("C:\\cfg\\dir.ini", "x"));
    // Nothing made on the way: no new file, no temporary left behind.
    Names names;
    // Only a.ini is listed: no failure created absent.ini or left a temporary, and the dir.ini
    // folder is no file.
    ASSERT_TRUE(files_->ListFiles("C:\\cfg", names));
    EXPECT_EQ(names, Names{"a.ini"});
}

// Where no file may be made beside the one replaced (a folder whose files the user may change
// but where he may not create any), the new bytes go into the file itself: a reader that
// opened it before sees them, and the file is cut to their size.
TEST_F(DriveFiles, AReplacementTheFolderRefusesWritesTheFileInPlace) {
    const auto refusing =
        plat::MakeFileSystem(drive_.str(), plat::HostRefusals{.temporary_file = true});
    fs::create_directory(drive_.path() / "cfg");
    const fs::path file = drive_.path() / "cfg" / "a.ini";
    Put(file, "old contents, longer than the new");
    fs::create_directory(drive_.path() / "cfg" / "dir.ini");
    // Opened before any replacement, this stream keeps reading the same file. It sees new bytes
    // only if they went into that file itself.
    std::ifstream reader(file, std::ios::binary);
    ASSERT_TRUE(reader);
    struct Case {
        const char* path;
        std::string bytes;
        bool ok;
        std::string after;  // a.ini's contents then, as its reader sees them
    } const cases[] = {
        {"C:\\cfg\\a.ini", std::string("new\r\n\0", 6), true, std::string("new\r\n\0", 6)},
        {"C:\\cfg\\a.ini", std::string(100000, 'x'), true, std::string(100000, 'x')},
        {"C:\\cfg\\A.INI", "", true, ""},
        {"C:\\cfg\\absent.ini", "x", false, ""},  // never created
        {"C:\\cfg\\dir.ini", "x", false, ""},
    };
    // For the two failing cases after is "", because the A.INI case just emptied a.ini and a
    // refused replacement leaves it as it was.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.bytes.size()));
        EXPECT_EQ(refusing->ReplaceExisting(c.path, c.bytes), c.ok);
        // Resets the state the previous read left before rewinding.
        reader.clear();
        reader.seekg(0);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), c.after);
    }
    reader.close();
    Names names;
    // Listed through the ordinary files_ over the same folder: neither the in-place writes nor the
    // failures made a file.
    ASSERT_TRUE(files_->ListFiles("C:\\cfg", names));
    EXPECT_EQ(names, Names{"a.ini"});
}

// A reader holding the file (a host reading its settings) delays a replacement; one that
// keeps holding it gets it refused on Windows, the old file whole and no temporary left.
TEST_F(DriveFiles, AReaderHoldingTheFileDelaysAReplacementOrGetsItRefused) {
    Put(drive_.path() / "held.ini", "old");
    // Lists the drive root; while held.ini is held, a second entry is the new file waiting beside
    // it.
    const auto names = [&] {
        Names n;
        EXPECT_TRUE(files_->ListFiles("C:\\", n));
        return n;
    };
    {
        std::ifstream holder(drive_.path() / "held.ini", std::ios::binary);
        ASSERT_TRUE(holder);
        auto replaced = std::async(std::launch::async,
                                   [&] { return files_->ReplaceExisting("C:\\held.ini", "new"); });
        // The new bytes wait beside the file; the writer, refused, must still be at it a
        // moment later.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Waits until that second entry shows, ten seconds pass, or the replacement has already
        // finished, as where holding the file does not stop it.
        while (names().size() < 2 && std::chrono::steady_clock::now() < deadline &&
               replaced.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        }
        // A further 30 ms in which a writer still refused must keep trying rather than give up,
        // before the holder lets go.
        replaced.wait_for(std::chrono::milliseconds(30));
        holder.close();
        EXPECT_TRUE(replaced.get());
    }
    EXPECT_EQ(Contents(drive_.path() / "held.ini"), "new");

    std::ifstream holder(drive_.path() / "held.ini", std::ios::binary);
    ASSERT_TRUE(holder);
    // Held throughout this call: either result is accepted, but the contents must match it and no
    // temporary may remain.
    const bool replaced = files_->ReplaceExisting("C:\\held.ini", "newer");
    holder.close();
    EXPECT_EQ(Contents(drive_.path() / "held.ini"), replaced ? "newer" : "new");
    EXPECT_EQ(names(), Names{"held.ini"});
}

TEST_F(DriveFiles, AReaderSeesTheOldOrTheNewFileNeverAPart) {
    const std::string a(300000, 'a');
    // Two contents of very different sizes, so a mix or a part of either cannot equal a or b.
    const std::string b = "[Config_Ini]\r\nCRC=0x001A\r\n";
    Put(drive_.path() / "swap.ini", a);
    std::atomic<bool> done{false};
    std::atomic<int> replaced{0};
    std::thread writer([&] {
        // Even rounds write b and odd rounds a, so the file swaps back and forth 100 times.
        for (int i = 0; i < 100; ++i) {
            // Windows may refuse a replacement while another process holds the file; what
            // matters is what readers see.
            if (files_->ReplaceExisting("C:\\swap.ini", i % 2 ? a : b)) ++replaced;
        }
        done = true;
    });
    auto reader = plat::MakeFileSystem(drive_.str());
    int reads = 0;
    // Reading goes on until the writer is done, and at least once, so the check never runs empty.
    while (!done || reads == 0) {
        std::string out;
        if (!reader->ReadAll("C:\\swap.ini", out)) continue;  // between two names on Windows
        ++reads;
        if (out != a && out != b) {
            ADD_FAILURE() << "a part of " << out.size() << " bytes";
            break;
        }
    }
    writer.join();
    EXPECT_GT(replaced.load(), 0);
    Names names;
    ASSERT_TRUE(files_->ListFiles("C:\\", names));
    EXPECT_EQ(names, Names{"swap.ini"});
}

// Every writer of a day file appends whole lines at the end, whatever the others do between
// its open and its write.
TEST_F(DriveFiles, AppendsFromManyWritersKeepEveryLine) {
    constexpr int kWriters = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([this, w] {
            // Each thread makes its own FileSystem over the same drive, as separate writers would.
            auto files = plat::MakeFileSystem(drive_.str());  // a writer of its own
            for (int i = 0; i < kLines; ++i) {
                const std::string line = "writer " + std::to_string(w) + " line " +
                                         std::to_string(i) + std::string(i % 37, '.') + "\r\n";
                EXPECT_TRUE(files->Append("C:\\day.txt", line.data(), line.size()));
            }
        });
    }
    for (auto& t : writers) t.join();

    std::set<std::string> expected;
    size_t expected_size = 0;
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kLines; ++i) {
            const std::string line = "writer " + std::to_string(w) + " line " + std::to_string(i) +
                                     std::string(i % 37, '.');
            expected.insert(line);
            expected_size += line.size() + 2;
        }
    }
    const std::string all = Contents(drive_.path() / "day.txt");
    // The total size rules out extra or duplicated bytes, and the set then requires every line
    // whole.
    EXPECT_EQ(all.size(), expected_size);
    std::set<std::string> seen;
    for (size_t at = 0; at < all.size();) {
        const size_t end = all.find("\r\n", at);
        // A tail with no CR LF means a line was cut or overwritten.
        ASSERT_NE(end, std::string::npos) << "a cut line at " << at;
        seen.insert(all.substr(at, end - at));
        at = end + 2;
    }
    EXPECT_EQ(seen, expected);
}

}  // namespace
