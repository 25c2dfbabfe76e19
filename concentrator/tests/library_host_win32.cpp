// The library test's host on Windows: LoadLibrary, a real window, slaves inside our
// ftd2xx.dll. The test program's folder holds copies of QevMaster.dll and the fake.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "fake_ftd2xx.h"
#include "library_harness.h"

namespace libtest {
namespace {

// Cuts the executable's full path at its last backslash, so a program at C:\t\tests.exe gives
// C:\t.
std::string ProgramFolder() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.find_last_of('\\'));
}

class WinHost : public Host {
  public:
    // The order matters: the fake is loaded and reset first, then the log folder is made and
    // today's log deleted so DayLog sees only this run, and only then is the library loaded.
    bool Init() {
        const std::string folder = ProgramFolder();
        // Loaded first by the test, so it is the same module the driver loads later.
        fake_ = LoadLibraryA((folder + "\\ftd2xx.dll").c_str());
        if (!fake_ || !api_.Bind([this](const char* n) { return GetProcAddress(fake_, n); })) {
            ADD_FAILURE() << "cannot load the fake ftd2xx.dll";
            return false;
        }
        // Called before the library is loaded and before any device is plugged.
        api_.Reset();
        CreateDirectoryA("C:\\qevlogx", nullptr);
        DeleteFileA(LogName().c_str());
        lib_ = LoadLibraryA((folder + "\\QevMaster.dll").c_str());
        if (!lib_) {
            ADD_FAILURE() << "cannot load QevMaster.dll: " << GetLastError();
            return false;
        }
        const bool ok = BindAll([this](const char* name) { return GetProcAddress(lib_, name); });

        // Registering the class a second time fails, but the result is ignored and CreateWindowA
        // uses the class that is already registered.
        WNDCLASSA wc = {};
        wc.lpfnWndProc = &WinHost::Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "QevLibraryTestHost";
        RegisterClassA(&wc);
        hwnd_ = CreateWindowA("QevLibraryTestHost", "host", 0, 0, 0, 10, 10, nullptr, nullptr,
                              wc.hInstance, nullptr);
        if (!hwnd_) ADD_FAILURE() << "no window: " << GetLastError();
        // Proc finds this object through the window's user data; messages that arrive before this
        // line find null there and go to DefWindowProcA.
        SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        return ok && hwnd_;
    }
    // Each cleanup step runs only for what Init or InstallDeviceConsole actually set up.
    ~WinHost() override {
        if (fake_) api_.Reset();
        if (hwnd_) DestroyWindow(hwnd_);
        if (devcon_) {
            DeleteFileA(DeviceConsolePath("devcon.exe").c_str());
            DeleteFileA(DeviceConsolePath("devcon.log").c_str());
        }
    }

    // The responder's context is the address of plugged_[m], a member array, so it stays valid for
    // as long as the host does.
    void Plug(int m, testsupport::ScriptedSlave& slave) override {
        api_.AddDevice(kSerial[m]);
        plugged_[m] = {this, &slave, kSerial[m]};
        api_.SetResponder(kSerial[m], &WinHost::Respond, &plugged_[m]);
    }
    // The handle is narrowed to the 32 bits the exports take as a window.
    uint32_t Window() override { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd_)); }
    // Unsigned tick arithmetic read back as a signed difference still gives the right remaining
    // time when GetTickCount wraps.
    bool PumpUntil(const std::function<bool()>& done, int timeout_ms) override {
        const DWORD deadline = GetTickCount() + static_cast<DWORD>(timeout_ms);
        while (!done()) {
            const LONG left = static_cast<LONG>(deadline - GetTickCount());
            if (left <= 0) return false;
            // Sent messages of other threads are delivered while this thread waits here.
            MsgWaitForMultipleObjects(0, nullptr, FALSE,
                                      static_cast<DWORD>(std::min<LONG>(left, 20)), QS_ALLINPUT);
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        }
        return true;
    }
    // No lock is needed because Proc runs only on the window's thread, which is also the one that
    // calls this.
    std::vector<Message> Messages() override { return messages_; }
    std::string DayLog() override { return ReadAll(LogName()); }
    void Unload() override { FreeLibrary(lib_); }
    void SetAutoPost(bool on) override { auto_post_ = on; }
    // The old log is deleted first, so DeviceConsoleLog reads only calls made after this install.
    bool InstallDeviceConsole() override {
        DeleteFileA(DeviceConsolePath("devcon.log").c_str());
        devcon_ = CopyFileA((ProgramFolder() + "\\fake_devcon.exe").c_str(),
                            DeviceConsolePath("devcon.exe").c_str(), FALSE) != 0;
        return devcon_;
    }
    std::string DeviceConsoleLog() override { return ReadAll(DeviceConsolePath("devcon.log")); }

  private:
    struct Plugged {
        WinHost* host = nullptr;
        testsupport::ScriptedSlave* slave = nullptr;
        const char* serial = "";
    };

    // A file that cannot be opened yields an empty string.
    static std::string ReadAll(const std::string& path) {
        std::string all;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
            std::fclose(f);
        }
        return all;
    }
    static std::string DeviceConsolePath(const char* name) {
        char dir[MAX_PATH];
        const UINT n = GetSystemDirectoryA(dir, MAX_PATH);
        return std::string(dir, n) + "\\" + name;
    }
    // Today's local day, month and two-digit year, each padded to two digits, in that order.
    static std::string LogName() {
        SYSTEMTIME t;
        GetLocalTime(&t);
        char name[64];
        std::snprintf(name, sizeof name, "C:\\qevlogx\\qevlog_QevMaster_%02u%02u%02u.txt", t.wDay,
                      t.wMonth, t.wYear % 100);
        return name;
    }
    // Runs for each write the driver makes to the fake device; any reply is written back to the
    // driver only after LineDelayMs of the request's size has passed.
    static void Respond(void* ctx, const char* serial, const uint8_t* data, uint32_t size) {
        auto* p = static_cast<Plugged*>(ctx);
        const std::string reply =
            p->slave->OnBytes(std::string(reinterpret_cast<const char*>(data), size));
        if (!reply.empty()) {
            p->host->api_.PeerWriteAfter(serial, reply.data(), static_cast<uint32_t>(reply.size()),
                                         static_cast<uint32_t>(LineDelayMs(size)));
        }
    }
    // Only ids from 0xC000 to 0xC0FF, part of the range Windows uses for registered messages, are
    // recorded and auto-posted; everything else gets default handling.
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
        auto* self = reinterpret_cast<WinHost*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (self && msg >= 0xC000 && msg <= 0xC0FF) {
            self->messages_.push_back({msg, static_cast<uint32_t>(w), static_cast<int32_t>(l)});
            if (self->auto_post_ && msg != MM_EVENTO_THREAD_FINALIZADA) self->PostRecebido();
            return 0;
        }
        return DefWindowProcA(hwnd, msg, w, l);
    }

    HMODULE fake_ = nullptr;
    HMODULE lib_ = nullptr;
    HWND hwnd_ = nullptr;
    bool auto_post_ = false;
    bool devcon_ = false;
    FakeFtdiApi api_;
    // Indexed by master number 1 to 4, so slot 0 is unused.
    Plugged plugged_[5];
    std::vector<Message> messages_;  // the window's own thread only
};

}  // namespace

std::unique_ptr<Host> Host::Create() {
    auto host = std::make_unique<WinHost>();
    if (!host->Init()) return nullptr;
    return host;
}

}  // namespace libtest
