#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// A program the driver started. Dropping the object lets go of it; it is never killed.
class Process {
  public:
    static constexpr uint32_t kStillActive = 259;
    virtual ~Process() = default;
    // True when it ended within the time.
    virtual bool Wait(uint32_t timeout_ms) = 0;
    // Its exit code, or kStillActive while it runs.
    virtual uint32_t ExitCode() = 0;
};

class Processes {
  public:
    virtual ~Processes() = default;
    // Starts the program named by its full Windows path (no search path, no current folder,
    // no shell), without a window; nullptr when it could not be started. On Windows a name
    // without an extension gets ".exe".
    virtual std::unique_ptr<Process> Start(const std::string& path,
                                           const std::vector<std::string>& args) = 0;
    // Runs a batch file named by its full Windows path through the command interpreter,
    // without a window: on Windows the one COMSPEC names, else cmd.exe of the system folder
    // (never one found on the search path), with "/c" and the path in quotes; on POSIX `sh`
    // with the path as its one argument. nullptr when it could not be started.
    virtual std::unique_ptr<Process> StartBatch(const std::string& path) = 0;
};

Processes& SystemProcesses();

}  // namespace plat
