/*
 * Tests plat::SystemProcesses(): starting a program by its full Windows path, timed waits, exit
 * codes, refusal of bare names, and batch files run through the command interpreter. PlaceDevcon
 * puts FAKE_DEVCON where a full path reaches it: in the temporary folder on Windows, and elsewhere
 * under Windows/System32 of a folder set as QEV_DRIVE_C. The tool records its arguments in
 * devcon.log beside itself, and DevconLog reads that file back.
 */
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
    // setenv with overwrite 1 stays in effect for the rest of the process, because nothing
    // restores it here.
    setenv("QEV_DRIVE_C", tmp.str().c_str(), 1);
    fs::create_directories(tmp.path() / "Windows" / "System32");
    fs::copy_file(FAKE_DEVCON, tmp.path() / "Windows" / "System32" / "devcon");
    // The returned path has no .exe, on Windows as well.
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
    // The log holds the arguments joined by a blank and ended by a newline.
    EXPECT_EQ(DevconLog(tmp), "disable *VID_0124*PID_1603\n");
}

TEST(Processes, ARunningProgramIsReportedAndNotEnded) {
    TempDir tmp;
    const std::string devcon = PlaceDevcon(tmp);
    auto p = plat::SystemProcesses().Start(devcon, {"sleep", "1500", "enable"});
    ASSERT_NE(p, nullptr);
    // After 50 ms, "sleep 1500" is still running, so ExitCode gives kStillActive. The timed-out
    // Wait must not end it, as the later "enable" in the log shows.
    EXPECT_FALSE(p->Wait(50));
    EXPECT_EQ(p->ExitCode(), plat::Process::kStillActive);
    // Left alone, it ends by itself.
    EXPECT_TRUE(p->Wait(20000));
    EXPECT_EQ(DevconLog(tmp), "enable\n");
}

TEST(Processes, NothingIsLookedForElsewhere) {
    TempDir tmp;
    PlaceDevcon(tmp);
    // The bare name "devcon" is refused even though the tool was placed, and a missing full path
    // gives nullptr too.
    EXPECT_EQ(plat::SystemProcesses().Start("devcon", {"disable"}), nullptr);
#ifdef _WIN32
    EXPECT_EQ(plat::SystemProcesses().Start(tmp.str() + "\\missing", {}), nullptr);
#else
    EXPECT_EQ(plat::SystemProcesses().Start("C:\\Windows\\System32\\missing", {}), nullptr);
#endif
}

// A batch file runs through the command interpreter with its path as one argument, blanks
// in the folder name included.
TEST(Processes, RunsABatchThroughTheInterpreter) {
    TempDir tmp;
    fs::create_directories(tmp.path() / "Tarvo Dir");
#ifdef _WIN32
    const std::string bat = tmp.str() + "\\Tarvo Dir\\Tarvo_Reset.bat";
    std::ofstream(tmp.path() / "Tarvo Dir" / "Tarvo_Reset.bat")
        << "@echo ran> \"%~dp0out.txt\"\r\n";
#else
    setenv("QEV_DRIVE_C", tmp.str().c_str(), 1);
    const std::string bat = "C:\\Tarvo Dir\\Tarvo_Reset.bat";
    std::ofstream(tmp.path() / "Tarvo Dir" / "Tarvo_Reset.bat")
        << "echo ran > \"$(dirname \"$0\")/out.txt\"\n";
#endif
    auto p = plat::SystemProcesses().StartBatch(bat);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->Wait(20000));
    std::ifstream in(tmp.path() / "Tarvo Dir" / "out.txt");
    std::string line;
    std::getline(in, line);
    // Only the first three characters are compared, since the Windows echo leaves "\r" at the end
    // of the line that getline reads.
    EXPECT_EQ(line.substr(0, 3), "ran");
    // Only a full path: nothing is looked for in the current folder.
    EXPECT_EQ(plat::SystemProcesses().StartBatch("Tarvo_Reset.bat"), nullptr);
}

}  // namespace
