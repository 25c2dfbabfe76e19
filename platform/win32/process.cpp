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

class WinProcesses final : public Processes {
  public:
    std::unique_ptr<Process> Start(const std::string& path,
                                   const std::vector<std::string>& args) override {
        // A full path only: nothing is looked for in the search path or the current folder.
        if (path.size() < 3 || path[1] != ':' || path[2] != '\\') return nullptr;
        std::string command = "\"" + path + "\"";
        for (const auto& a : args) command += " " + a;
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION pi = {};
        // No application name: Windows then adds ".exe" to a name without an extension,
        // and a full path is not looked for anywhere else.
        if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                            nullptr, nullptr, &si, &pi)) {
            return nullptr;
        }
        CloseHandle(pi.hThread);
        return std::make_unique<WinProcess>(pi.hProcess);
    }
};

}  // namespace

Processes& SystemProcesses() {
    static Processes* const p = new WinProcesses;
    return *p;
}

}  // namespace plat
