#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The tool copied where the driver looks for it; returns the Windows path to start.
std::string PlaceDevcon(const TempDir& tmp) {
#ifdef _WIN32
    fs::copy_file(FAKE_DEVCON, tmp.path() / "devcon.exe");
    return tmp.str() + "\\devcon";
#else
    setenv("QEV_DRIVE_C", tmp.str().c_str(), 1);
    fs::create_directories(tmp.path() / "Windows" / "System32");
    fs::copy_file(FAKE_DEVCON, tmp.path() / "Windows" / "System32" / "devcon");
    return "C:\\Windows\\System32\\devcon";
#endif
}

std::string DevconLog(const TempDir& tmp) {
#ifdef _WIN32
    std::ifstream in(tmp.path() / "devcon.log");
#else
    std::ifstream in(tmp.path() / "Windows" / "System32" / "devcon.log");
#endif
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Processes, StartsByFullPathAndWaits) {
    TempDir tmp;
    const std::string devcon = PlaceDevcon(tmp);
    auto p = plat::SystemProcesses().Start(devcon, {"disable", "*VID_0124*PID_1603"});
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->Wait(10000));
    EXPECT_EQ(p->ExitCode(), 0u);
    EXPECT_EQ(DevconLog(tmp), "disable *VID_0124*PID_1603\n");
}

TEST(Processes, ARunningProgramIsReportedAndNotEnded) {
    TempDir tmp;
    const std::string devcon = PlaceDevcon(tmp);
    auto p = plat::SystemProcesses().Start(devcon, {"sleep", "1500", "enable"});
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->Wait(50));
    EXPECT_EQ(p->ExitCode(), plat::Process::kStillActive);
    // Left alone, it ends by itself.
    EXPECT_TRUE(p->Wait(20000));
    EXPECT_EQ(DevconLog(tmp), "enable\n");
}

TEST(Processes, NothingIsLookedForElsewhere) {
    TempDir tmp;
    PlaceDevcon(tmp);
    EXPECT_EQ(plat::SystemProcesses().Start("devcon", {"disable"}), nullptr);
#ifdef _WIN32
    EXPECT_EQ(plat::SystemProcesses().Start(tmp.str() + "\\missing", {}), nullptr);
#else
    EXPECT_EQ(plat::SystemProcesses().Start("C:\\Windows\\System32\\missing", {}), nullptr);
#endif
}

}  // namespace
