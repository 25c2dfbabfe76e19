/*
 * Starts programs as child processes and reports when they end and with what code. A path is first
 * mapped to a host path with posix::MapWindowsPath under posix::DriveRoot(), and is then run
 * directly or as a shell script. Each PosixProcess starts a detached thread that blocks in waitpid
 * and then records the end in a Child it shares by shared_ptr. That lets the thread finish safely
 * even after the process object is gone. Wait and ExitCode only read that shared state under its
 * mutex.
 */
#include "platform/process.h"

#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "drive.h"

extern char** environ;

namespace plat {
namespace {

// What the process object and the thread that reaps the child share.
struct Child {
    std::mutex mu;
    std::condition_variable cv;
    bool ended = false;
    // Stays kStillActive until the reaping thread records the end.
    uint32_t code = Process::kStillActive;
};

class PosixProcess final : public Process {
  public:
    explicit PosixProcess(pid_t pid) : child_(std::make_shared<Child>()) {
        // A thread waits for the child, so that a timed wait blocks instead of polling.
        std::thread([pid, c = child_] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            std::lock_guard<std::mutex> hold(c->mu);
            c->ended = true;
            // A normal exit gives its own status, and an end by signal gives 1: exit(3) yields 3,
            // a SIGKILL yields 1.
            c->code = WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status)) : 1u;
            c->cv.notify_all();
        }).detach();
    }
    // True as soon as the child has ended; a timeout of 0 only checks.
    bool Wait(uint32_t timeout_ms) override {
        std::unique_lock<std::mutex> hold(child_->mu);
        return child_->cv.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                                   [&] { return child_->ended; });
    }
    uint32_t ExitCode() override {
        std::lock_guard<std::mutex> hold(child_->mu);
        return child_->code;
    }

  private:
    std::shared_ptr<Child> child_;
};

class PosixProcesses final : public Processes {
  public:
    std::unique_ptr<Process> Start(const std::string& path,
                                   const std::vector<std::string>& args) override {
        const std::string host = posix::MapWindowsPath(posix::DriveRoot(), path);
        // Only results that are absolute host paths are run; anything else returns nullptr without
        // spawning.
        if (host.empty() || host[0] != '/') return nullptr;  // full paths only
        std::vector<std::string> words{host};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // argv points into words, which must outlive posix_spawn; argv[0] is the host path itself.
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, host.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            return nullptr;
        }
        return std::make_unique<PosixProcess>(pid);
    }
    // Runs the file with /bin/sh, passing no further arguments.
    std::unique_ptr<Process> StartBatch(const std::string& path) override {
        const std::string host = posix::MapWindowsPath(posix::DriveRoot(), path);
        if (host.empty() || host[0] != '/') return nullptr;  // full paths only
        // The path is one argument of the shell, never part of a command text.
        std::string sh = "sh";
        std::string script = host;
        char* argv[] = {sh.data(), script.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) return nullptr;
        return std::make_unique<PosixProcess>(pid);
    }
};

}  // namespace

Processes& SystemProcesses() {
    static Processes* const p = new PosixProcesses;
    return *p;
}

}  // namespace plat
