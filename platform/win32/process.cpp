#include "platform/process.h"

#include <windows.h>

namespace plat {
namespace {

class WinProcess final : public Process {
  public:
    explicit WinProcess(HANDLE h) : h_(h) {}
    ~WinProcess() override { CloseHandle(h_); }
    bool Wait(uint32_t timeout_ms) override {
        return WaitForSingleObject(h_, timeout_ms) == WAIT_OBJECT_0;
    }
    uint32_t ExitCode() override {
        DWORD code = kStillActive;
        if (!GetExitCodeProcess(h_, &code)) return kStillActive;
        return code;
    }

  private:
    HANDLE h_;
};

bool FullPath(const std::string& path) {
    return path.size() >= 3 && path[1] == ':' && path[2] == '\\';
}

// Starts `application` (a full path, or nullptr to take it from the command line) hidden.
std::unique_ptr<Process> Launch(const char* application, std::string command) {
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(application, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &si, &pi)) {
        return nullptr;
    }
    CloseHandle(pi.hThread);
    return std::make_unique<WinProcess>(pi.hProcess);
}

// The command interpreter: COMSPEC when it names a full path, else cmd.exe of the system
// folder; "" when neither is known.
std::string Interpretador() {
    char buf[MAX_PATH + 1] = {};
    DWORD n = GetEnvironmentVariableA("COMSPEC", buf, sizeof buf);
    if (n > 0 && n < sizeof buf && FullPath(buf)) return buf;
    n = GetSystemDirectoryA(buf, sizeof buf);
    if (n == 0 || n >= sizeof buf) return "";
    return std::string(buf, n) + "\\cmd.exe";
}

class WinProcesses final : public Processes {
  public:
    std::unique_ptr<Process> Start(const std::string& path,
                                   const std::vector<std::string>& args) override {
        // A full path only: nothing is looked for in the search path or the current folder.
        if (!FullPath(path)) return nullptr;
        std::string command = "\"" + path + "\"";
        for (const auto& a : args) command += " " + a;
        // No application name: Windows then adds ".exe" to a name without an extension,
        // and a full path is not looked for anywhere else.
        return Launch(nullptr, command);
    }
    std::unique_ptr<Process> StartBatch(const std::string& path) override {
        // A quote in the path would end its quoting early.
        if (!FullPath(path) || path.find('"') != std::string::npos) return nullptr;
        const std::string cmd = Interpretador();
        if (cmd.empty()) return nullptr;
        // The interpreter by its own full path: nothing is searched for.
        return Launch(cmd.c_str(), "\"" + cmd + "\" /c \"" + path + "\"");
    }
};

}  // namespace

Processes& SystemProcesses() {
    static Processes* const p = new WinProcesses;
    return *p;
}

}  // namespace plat
