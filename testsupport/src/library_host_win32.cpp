// The library host on Windows: LoadLibrary, a real window, devices inside our ftd2xx.dll.
// The test program's folder holds copies of the driver and of the fake.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <list>
#include <string>

#include "fake_ftd2xx.h"
#include "testsupport/library_host.h"

namespace testsupport {
namespace {

// Full path of the test executable, cut at its last backslash, so the result has no trailing
// separator.
std::string ProgramFolder() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.find_last_of('\\'));
}

SYSTEMTIME Today() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return t;
}

class WinHost : public LibraryHost {
  public:
    // Order matters: the fake driver is bound and reset before the library loads, and today's log
    // is deleted so that DayLog returns only what this run writes.
    bool Init(const std::string& name, const std::string& word) {
        word_ = word;
        first_day_ = Today();
        const std::string folder = ProgramFolder();
        // Loaded first by the test, so it is the same module the driver loads later.
        fake_ = LoadLibraryA((folder + "\\ftd2xx.dll").c_str());
        if (!fake_ || !api_.Bind([this](const char* n) { return GetProcAddress(fake_, n); })) {
            ADD_FAILURE() << "cannot load the fake ftd2xx.dll";
            return false;
        }
        api_.Reset();
        // The log folder may already exist, and the failure this then gives is ignored.
        CreateDirectoryA("C:\\qevlogx", nullptr);
        DeleteFileA(TodaysLog().c_str());
        lib_ = LoadLibraryA((folder + "\\" + name + ".dll").c_str());
        if (!lib_) {
            ADD_FAILURE() << "cannot load " << name << ".dll: " << GetLastError();
            return false;
        }
        // Cast through a plain function pointer to get from FARPROC to the WINAPI type; a missing
        // export leaves post_ null.
        post_ = reinterpret_cast<PostFn>(
            reinterpret_cast<void (*)()>(GetProcAddress(lib_, "PostRecebido")));

        WNDCLASSA wc = {};
        wc.lpfnWndProc = &WinHost::Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "QevLibraryTestHost";
        // A later host's registration fails because the class already exists, and CreateWindowA
        // still finds that class.
        RegisterClassA(&wc);
        hwnd_ = CreateWindowA("QevLibraryTestHost", "host", 0, 0, 0, 10, 10, nullptr, nullptr,
                              wc.hInstance, nullptr);
        if (!hwnd_) ADD_FAILURE() << "no window: " << GetLastError();
        // The host pointer is stored only after creation, so messages sent during CreateWindowA
        // reach Proc with no host and go to DefWindowProcA.
        SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        return hwnd_ != nullptr;
    }
    // Removes what this host put on the real disk: the devcon files only if they were installed,
    // and every file written through WriteFile.
    ~WinHost() override {
        if (fake_) api_.Reset();
        if (hwnd_) DestroyWindow(hwnd_);
        if (devcon_) {
            DeleteFileA(DeviceConsolePath("devcon.exe").c_str());
            DeleteFileA(DeviceConsolePath("devcon.log").c_str());
        }
        for (const auto& f : written_) DeleteFileA(f.c_str());
    }

    void* Export(const char* name) override {
        return reinterpret_cast<void*>(GetProcAddress(lib_, name));
    }
    // The device is added to the fake before its responder is set; the responder's context is the
    // list element just appended.
    void Plug(const std::string& serial, ByteResponder responder) override {
        api_.AddDevice(serial.c_str());
        devices_.push_back({this, std::move(responder)});
        api_.SetResponder(serial.c_str(), &WinHost::Respond, &devices_.back());
    }
    uint32_t Window() override { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd_)); }
    // Unsigned tick arithmetic keeps deadline minus now right across the counter's wrap, and the
    // cast to LONG turns it negative once the deadline has passed. With 30 ms left the wait lasts
    // 20 ms, then pending messages are dispatched before done() is asked again.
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
    std::vector<HostMessage> Messages() override { return messages_; }
    void SetAutoPost(bool on, uint32_t except) override {
        auto_post_ = on;
        auto_post_except_ = except;
    }
    std::string DayLog() override {
        const SYSTEMTIME today = Today();
        std::string all = ReadFile(LogOf(first_day_));
        if (today.wDay != first_day_.wDay || today.wMonth != first_day_.wMonth ||
            today.wYear != first_day_.wYear)
            all += ReadFile(LogOf(today));
        return all;
    }
    // Paths are used as given, because this host works on the real C: drive.
    std::string Path(const std::string& windows_path) override { return windows_path; }
    void Unload() override { FreeLibrary(lib_); }
    // The old log is deleted first, so DeviceConsoleLog shows only later calls; CopyFileA with
    // FALSE overwrites an existing devcon.exe.
    bool InstallDeviceConsole() override {
        DeleteFileA(DeviceConsolePath("devcon.log").c_str());
        devcon_ = CopyFileA((ProgramFolder() + "\\fake_devcon.exe").c_str(),
                            DeviceConsolePath("devcon.exe").c_str(), FALSE) != 0;
        return devcon_;
    }
    std::string DeviceConsoleLog() override { return ReadFile(DeviceConsolePath("devcon.log")); }

  private:
    using PostFn = int32_t(WINAPI*)();
    struct Device {
        WinHost* host = nullptr;
        ByteResponder responder;
    };

    std::string LogOf(const SYSTEMTIME& t) const {
        return LogFileName(word_, t.wDay, t.wMonth, t.wYear);
    }
    std::string TodaysLog() const { return LogOf(Today()); }
    // Both devcon files live in the real system directory that GetSystemDirectoryA returns.
    static std::string DeviceConsolePath(const char* name) {
        char dir[MAX_PATH];
        const UINT n = GetSystemDirectoryA(dir, MAX_PATH);
        return std::string(dir, n) + "\\" + name;
    }
    // Called by the fake with the bytes written to one device. A non-empty reply is handed back to
    // be delivered after the line time for the request's size.
    static void Respond(void* ctx, const char* serial, const uint8_t* data, uint32_t size) {
        auto* d = static_cast<Device*>(ctx);
        const std::string reply =
            d->responder(std::string(reinterpret_cast<const char*>(data), size));
        if (!reply.empty()) {
            d->host->api_.PeerWriteAfter(serial, reply.data(), static_cast<uint32_t>(reply.size()),
                                         static_cast<uint32_t>(LineDelayMs(size)));
        }
    }
    // Messages that come with no host pointer, or fall outside 0xC000-0xC0FF, get default
    // handling. Recorded ones return 0 and may trigger PostRecebido.
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
        auto* self = reinterpret_cast<WinHost*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (self && msg >= 0xC000 && msg <= 0xC0FF) {
            self->messages_.push_back({msg, static_cast<uint32_t>(w), static_cast<int32_t>(l)});
            if (self->auto_post_ && msg != self->auto_post_except_ && self->post_) self->post_();
            return 0;
        }
        return DefWindowProcA(hwnd, msg, w, l);
    }

    std::string word_;
    SYSTEMTIME first_day_{};
    HMODULE fake_ = nullptr;
    HMODULE lib_ = nullptr;
    PostFn post_ = nullptr;
    HWND hwnd_ = nullptr;
    bool auto_post_ = false;
    uint32_t auto_post_except_ = 0xC016;
    bool devcon_ = false;
    FakeFtdiApi api_;
    std::list<Device> devices_;          // stable addresses: the fake keeps a pointer to each
    std::vector<HostMessage> messages_;  // the window's own thread only
};

}  // namespace

// An empty log word falls back to the library name; a failed Init gives nullptr.
std::unique_ptr<LibraryHost> LibraryHost::Create(const std::string& name,
                                                 const std::string& log_word) {
    auto host = std::make_unique<WinHost>();
    if (!host->Init(name, log_word.empty() ? name : log_word)) return nullptr;
    return host;
}

}  // namespace testsupport
