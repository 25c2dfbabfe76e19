/*
 * Tests reading the four 16-bit parts of a Windows program's version, both from image bytes in
 * memory and from a file named by a Windows path. The helpers load a test DLL by its version
 * suffix and pass its bytes to plat::FileVersionFromImage. The image tests check both known DLLs,
 * every shortened copy of one, and thousands of randomly damaged copies. The drive tests copy DLLs
 * into a temporary folder that QEV_DRIVE_C points to, then call plat::FileVersion with C: paths.
 */
#include "platform/file_version.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "posix/env.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Version = std::array<uint16_t, 4>;

// Returns the whole file as bytes. A file that cannot be opened yields an empty vector, because
// both stream iterators then start at the end.
std::vector<uint8_t> Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

// For "1405" this builds QEV_TEST_DLLS/QevMaster_1405.dll. QEV_TEST_DLLS names the folder that
// holds the test DLLs.
fs::path Dll(const char* version) {
    return fs::path(QEV_TEST_DLLS) / (std::string("QevMaster_") + version + ".dll");
}

// v.data() is the four-element buffer that the reader fills. The result tells whether a version
// was found.
bool FromImage(const std::vector<uint8_t>& image, Version& v) {
    return plat::FileVersionFromImage(image.data(), image.size(), v.data());
}

TEST(FileVersionImage, ReadsTheFixedPartOfBothTestDlls) {
    struct Case {
        const char* file;
        Version expected;
    } cases[] = {{"3000", {3, 0, 0, 0}}, {"1405", {1, 4, 0, 5}}};
    for (const Case& c : cases) {
        Version v{};
        ASSERT_TRUE(FromImage(Bytes(Dll(c.file)), v)) << c.file;
        EXPECT_EQ(v, c.expected) << c.file;
    }
}

TEST(FileVersionImage, EveryCutOfTheImageIsRefusedOrReadAlike) {
    // Each cut gets its own exact-size buffer, so that a read past its end is caught by the
    // address sanitizer rather than landing in the rest of the file.
    const std::vector<uint8_t> whole = Bytes(Dll("1405"));
    ASSERT_FALSE(whole.empty());
    for (size_t n = 0; n < whole.size(); ++n) {
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(n));
        Version v{};
        if (FromImage(cut, v)) {
            EXPECT_EQ(v, (Version{1, 4, 0, 5})) << "cut at " << n;
        }
    }
    Version v{};
    // A null pointer with zero length must be refused rather than dereferenced.
    EXPECT_FALSE(plat::FileVersionFromImage(nullptr, 0, v.data()));
}

TEST(FileVersionImage, HostileBytesNeverReadOutside) {
    const std::vector<uint8_t> whole = Bytes(Dll("3000"));
    ASSERT_FALSE(whole.empty());
    // The fixed seed 7 makes the 3000 damaged images the same on every run, so a failing round can
    // be replayed.
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> image = whole;
        // A few bytes set to extreme or random values, often in the headers and offsets.
        const int changes = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < changes; ++i) {
            // Half the time the position is limited to the first 0x400 bytes (for a larger image,
            // rng() % 0x400); otherwise it can be any byte of the image.
            const size_t at =
                (rng() % 2) ? rng() % std::min<size_t>(image.size(), 0x400) : rng() % image.size();
            const uint8_t values[] = {0x00, 0xFF, 0x7F, 0x80, static_cast<uint8_t>(rng())};
            image[at] = values[rng() % 5];
        }
        Version v{};
        FromImage(image, v);  // any answer, but no fault
    }
    // Not an image at all.
    const std::string text = "MZ but nothing after it";
    Version v{};
    EXPECT_FALSE(plat::FileVersionFromImage(reinterpret_cast<const uint8_t*>(text.data()),
                                            text.size(), v.data()));
}

// Fixture that makes a fresh temporary folder act as drive C through QEV_DRIVE_C. Members are
// built in declaration order, so drive_ exists before env_ reads its path. The variable is
// restored before the folder is removed.
class DriveVersion : public testing::Test {
  protected:
    // Copies the DLL with the given suffix to a relative path under the drive, creating parent
    // folders first. copy_file throws if the target already exists.
    void Put(const std::string& rel, const char* version) {
        const fs::path p = drive_.path() / rel;
        fs::create_directories(p.parent_path());
        fs::copy_file(Dll(version), p);
    }
    TempDir drive_;
    ScopedEnv env_{"QEV_DRIVE_C", drive_.str().c_str()};
};

// The files are stored as System32 and syswow64, and each is looked up with a different case. The
// lookup must still succeed, while another file name, a missing folder, or drive D must fail.
TEST_F(DriveVersion, WindowsPathsUnderTheDriveWithNamesInAnyCase) {
    Put("Windows/System32/QevMaster.dll", "3000");
    Put("Windows/syswow64/QEVMASTER.DLL", "1405");
    struct Case {
        const char* path;
        bool ok;
        Version expected;
    } cases[] = {
        {"C:\\Windows\\System32\\QevMaster.dll", true, {3, 0, 0, 0}},
        {"c:\\WINDOWS\\system32\\qevmaster.DLL", true, {3, 0, 0, 0}},
        {"C:\\Windows\\SysWOW64\\QevMaster.dll", true, {1, 4, 0, 5}},
        {"C:\\Windows\\System32\\Other.dll", false, {}},
        {"C:\\Windows\\Missing\\QevMaster.dll", false, {}},
        {"D:\\Windows\\System32\\QevMaster.dll", false, {}},
    };
    for (const Case& c : cases) {
        Version v{};
        EXPECT_EQ(plat::FileVersion(c.path, v.data()), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(v, c.expected) << c.path;
        }
    }
}

// An empty file, a text file and a folder all have no version block, so each must give false.
TEST_F(DriveVersion, FilesWithoutAVersionBlockGiveFalse) {
    fs::create_directories(drive_.path() / "Windows");
    std::ofstream(drive_.path() / "Windows" / "empty.dll").close();
    std::ofstream(drive_.path() / "Windows" / "text.dll") << "not a program";
    Version v{};
    EXPECT_FALSE(plat::FileVersion("C:\\Windows\\empty.dll", v.data()));
    EXPECT_FALSE(plat::FileVersion("C:\\Windows\\text.dll", v.data()));
    EXPECT_FALSE(plat::FileVersion("C:\\Windows", v.data()));  // a folder
}

}  // namespace
