/*
 * Provides the platform's Ftd2xx interface on Windows by loading ftd2xx.dll at run time and
 * forwarding each call to the matching export. Load runs once under std::call_once. It tries this
 * module's own folder and then the system folder, binds function pointers into the shared g_api
 * table, and publishes that table through g_loaded with release ordering. OpenEx,
 * GetLibraryVersion and Reload call Load, while every call that takes a device handle reads the
 * table through Loaded and returns an error status when the library or that export is absent. A
 * device must therefore be opened before the handle calls can reach the library.
 */
#include "platform/ftd2xx.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

namespace plat {
namespace {

// The D2XX entry points as ftd2xx.dll exports them: stdcall, bound by ordinal (FT_Reload by
// name).
using FT_HANDLE = void*;
using FtOpenEx = ULONG(WINAPI*)(PVOID, DWORD, FT_HANDLE*);
using FtHandleOnly = ULONG(WINAPI*)(FT_HANDLE);
using FtUlong = ULONG(WINAPI*)(FT_HANDLE, ULONG);
using FtUlong2 = ULONG(WINAPI*)(FT_HANDLE, ULONG, ULONG);
using FtUchar = ULONG(WINAPI*)(FT_HANDLE, UCHAR);
using FtDataChar = ULONG(WINAPI*)(FT_HANDLE, UCHAR, UCHAR, UCHAR);
using FtFlow = ULONG(WINAPI*)(FT_HANDLE, USHORT, UCHAR, UCHAR);
using FtLibVersion = ULONG(WINAPI*)(LPDWORD);
using FtDword = ULONG(WINAPI*)(FT_HANDLE, LPDWORD);
using FtReadWrite = ULONG(WINAPI*)(FT_HANDLE, LPVOID, DWORD, LPDWORD);
using FtStatusFn = ULONG(WINAPI*)(FT_HANDLE, LPDWORD, LPDWORD, LPDWORD);
using FtReload = ULONG(WINAPI*)(WORD, WORD);

// Table of entry points, filled once inside Load and only read afterwards; a field stays null when
// the library failed to load or lacks that export.
struct Api {
    HMODULE lib = nullptr;
    FtOpenEx open_ex = nullptr;
    FtHandleOnly cycle_port = nullptr;
    FtUlong set_baud_rate = nullptr;
    FtDataChar set_data_characteristics = nullptr;
    FtFlow set_flow_control = nullptr;
    FtUlong2 set_timeouts = nullptr;
    FtUlong2 set_usb_parameters = nullptr;
    FtUchar set_latency_timer = nullptr;
    FtUlong purge = nullptr;
    FtLibVersion get_library_version = nullptr;
    FtDword get_driver_version = nullptr;
    FtDword get_queue_status = nullptr;
    FtReadWrite read = nullptr;
    FtReadWrite write = nullptr;
    FtStatusFn get_status = nullptr;
    FtHandleOnly reset_device = nullptr;
    FtHandleOnly close = nullptr;
    FtReload reload = nullptr;
};

// Its address lies inside this module, so asking for the module that holds this address finds the
// file containing this code rather than the host executable.
const char kModuleAnchor = 0;

// The folder (with its trailing '\') of the module that holds this code, or "".
std::string OwnFolder() {
    HMODULE self = nullptr;
    // UNCHANGED_REFCOUNT leaves the module's load count as it is, so no FreeLibrary is owed for
    // this handle.
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            &kModuleAnchor, &self))
        return {};
    char buf[MAX_PATH];
    const DWORD n = GetModuleFileNameA(self, buf, sizeof buf);
    if (n == 0 || n >= sizeof buf) return {};  // a cut name would name another file
    std::string path(buf, n);
    // Either separator is accepted and the slash is kept, so "C:\app\x.dll" gives "C:\app\" and
    // "ftd2xx.dll" can be appended directly.
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The system directory with a trailing '\' added when absent, or "" when the call fails or the
// path does not fit the buffer.
std::string SystemFolder() {
    char buf[MAX_PATH];
    const UINT n = GetSystemDirectoryA(buf, sizeof buf);
    if (n == 0 || n >= sizeof buf) return {};
    std::string path(buf, n);
    if (path.back() != '\\') path += '\\';
    return path;
}

// Only full paths: a bare name would let the current folder or PATH supply the library.
HMODULE LoadFtd2xx() {
    // Own folder first, then the system folder; an empty string from either helper means that
    // location is unknown and is skipped.
    for (const std::string& folder : {OwnFolder(), SystemFolder()}) {
        if (folder.empty()) continue;
        const std::string path = folder + "ftd2xx.dll";
        // With a full path, LOAD_WITH_ALTERED_SEARCH_PATH makes the DLL's own dependencies resolve
        // from its folder first rather than from the executable's folder.
        if (HMODULE h = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH))
            return h;
    }
    return nullptr;
}

// Binds one export by ordinal; GetProcAddress gives null for a missing ordinal, which leaves fn
// null for the callers to test.
template <class Fn>
void Bind(HMODULE lib, WORD ordinal, Fn& fn) {
    FARPROC p = GetProcAddress(lib, MAKEINTRESOURCEA(ordinal));
    // Through void(*)() so that the compiler accepts the change of function type.
    fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(p));
}

Api g_api;
std::once_flag g_load_once;
// Null until the first load attempt finishes; after that it always points at g_api, even when the
// library could not be found.
std::atomic<const Api*> g_loaded{nullptr};

// Loads the library once; never from DllMain, only at the first open. It is never freed:
// driver threads may still be inside it when the host unloads us.
const Api& Load() {
    std::call_once(g_load_once, [] {
        Api& a = g_api;
        a.lib = LoadFtd2xx();
        if (a.lib != nullptr) {
            Bind(a.lib, 27, a.open_ex);
            Bind(a.lib, 69, a.cycle_port);
            Bind(a.lib, 7, a.set_baud_rate);
            Bind(a.lib, 8, a.set_data_characteristics);
            Bind(a.lib, 9, a.set_flow_control);
            Bind(a.lib, 17, a.set_timeouts);
            Bind(a.lib, 33, a.set_usb_parameters);
            Bind(a.lib, 29, a.set_latency_timer);
            Bind(a.lib, 16, a.purge);
            Bind(a.lib, 76, a.get_library_version);
            Bind(a.lib, 75, a.get_driver_version);
            Bind(a.lib, 18, a.get_queue_status);
            Bind(a.lib, 3, a.read);
            Bind(a.lib, 4, a.write);
            Bind(a.lib, 21, a.get_status);
            Bind(a.lib, 6, a.reset_device);
            Bind(a.lib, 2, a.close);
            // FT_Reload alone is bound by its name.
            a.reload = reinterpret_cast<FtReload>(
                reinterpret_cast<void (*)()>(GetProcAddress(a.lib, "FT_Reload")));
        }
        // Stored whether or not the library loaded, so a non-null Loaded() means "attempted", and
        // callers still test each function pointer.
        g_loaded.store(&a, std::memory_order_release);
    });
    // Returning g_api directly is sound because call_once makes every caller wait for, and see,
    // the writes done in the lambda.
    return g_api;
}

// Calls that take a handle come after an open, so they never load the library themselves.
const Api* Loaded() {
    // The acquire pairs with the release store in Load, so any thread that sees the pointer also
    // sees the bound fields.
    return g_loaded.load(std::memory_order_acquire);
}

// What a call returns when the library or its function is missing.
constexpr FtStatus kMissing = FT_OTHER_ERROR;

// Inverse of the cast in OpenEx: the platform handle carries the D2XX pointer unchanged.
FT_HANDLE H(FtHandle h) {
    return reinterpret_cast<FT_HANDLE>(h);
}

class Win32Ftd2xx final : public Ftd2xx {
  public:
    FtStatus OpenEx(const char* serial, uint32_t flags, FtHandle* handle) override {
        const Api& a = Load();
        // A missing library or export reports FT_DEVICE_NOT_FOUND here, unlike the handle calls,
        // which report kMissing.
        if (a.open_ex == nullptr) return FT_DEVICE_NOT_FOUND;
        FT_HANDLE h = nullptr;
        // D2XX takes a non-const PVOID, hence the const_cast; serial and flags pass through
        // untouched.
        const FtStatus st = a.open_ex(const_cast<char*>(serial), flags, &h);
        // The caller's handle is written only on FT_OK, so after a failure it keeps whatever it
        // held before.
        if (st == FT_OK && handle != nullptr) *handle = reinterpret_cast<FtHandle>(h);
        return st;
    }

    FtStatus CyclePort(FtHandle h) override {
        const Api* a = Loaded();
        // Each handle call follows this pattern: forward when the table was published and the
        // export exists, else kMissing.
        return a && a->cycle_port ? a->cycle_port(H(h)) : kMissing;
    }
    FtStatus SetBaudRate(FtHandle h, uint32_t baud) override {
        const Api* a = Loaded();
        return a && a->set_baud_rate ? a->set_baud_rate(H(h), baud) : kMissing;
    }
    FtStatus SetDataCharacteristics(FtHandle h, uint8_t bits, uint8_t stop,
                                    uint8_t parity) override {
        const Api* a = Loaded();
        return a && a->set_data_characteristics
                   ? a->set_data_characteristics(H(h), bits, stop, parity)
                   : kMissing;
    }
    FtStatus SetFlowControl(FtHandle h, uint16_t flow, uint8_t xon, uint8_t xoff) override {
        const Api* a = Loaded();
        return a && a->set_flow_control ? a->set_flow_control(H(h), flow, xon, xoff) : kMissing;
    }
    FtStatus SetTimeouts(FtHandle h, uint32_t read_ms, uint32_t write_ms) override {
        const Api* a = Loaded();
        return a && a->set_timeouts ? a->set_timeouts(H(h), read_ms, write_ms) : kMissing;
    }
    FtStatus SetUSBParameters(FtHandle h, uint32_t in_size, uint32_t out_size) override {
        const Api* a = Loaded();
        return a && a->set_usb_parameters ? a->set_usb_parameters(H(h), in_size, out_size)
                                          : kMissing;
    }
    FtStatus SetLatencyTimer(FtHandle h, uint8_t ms) override {
        const Api* a = Loaded();
        return a && a->set_latency_timer ? a->set_latency_timer(H(h), ms) : kMissing;
    }
    FtStatus Purge(FtHandle h, uint32_t mask) override {
        const Api* a = Loaded();
        return a && a->purge ? a->purge(H(h), mask) : kMissing;
    }
    FtStatus GetLibraryVersion(uint32_t* version) override {
        // Takes no handle, so it may come before any open and loads the library itself.
        const Api& a = Load();
        if (a.get_library_version == nullptr) return FT_OTHER_ERROR;
        DWORD v = 0;
        const FtStatus st = a.get_library_version(&v);
        // v starts at 0, so a call that fails without filling it hands the caller 0 rather than
        // garbage.
        if (version != nullptr) *version = v;
        return st;
    }
    FtStatus GetDriverVersion(FtHandle h, uint32_t* version) override {
        const Api* a = Loaded();
        if (!a || !a->get_driver_version) return FT_OTHER_ERROR;
        DWORD v = 0;
        const FtStatus st = a->get_driver_version(H(h), &v);
        if (version != nullptr) *version = v;
        return st;
    }
    FtStatus GetQueueStatus(FtHandle h, uint32_t* rx_bytes) override {
        const Api* a = Loaded();
        if (!a || !a->get_queue_status) return FT_OTHER_ERROR;
        DWORD rx = 0;
        const FtStatus st = a->get_queue_status(H(h), &rx);
        if (rx_bytes != nullptr) *rx_bytes = rx;
        return st;
    }
    FtStatus Read(FtHandle h, void* buffer, uint32_t size, uint32_t* got) override {
        const Api* a = Loaded();
        if (!a || !a->read) return FT_OTHER_ERROR;
        DWORD n = 0;
        // n stays 0 unless D2XX sets it, so got is 0 when nothing was read.
        const FtStatus st = a->read(H(h), buffer, size, &n);
        if (got != nullptr) *got = n;
        return st;
    }
    FtStatus Write(FtHandle h, const void* buffer, uint32_t size, uint32_t* written) override {
        const Api* a = Loaded();
        if (!a || !a->write) return FT_OTHER_ERROR;
        DWORD n = 0;
        // D2XX takes a non-const buffer but only reads it.
        const FtStatus st = a->write(H(h), const_cast<void*>(buffer), size, &n);
        if (written != nullptr) *written = n;
        return st;
    }
    FtStatus GetStatus(FtHandle h, uint32_t* rx_bytes, uint32_t* tx_bytes,
                       uint32_t* events) override {
        const Api* a = Loaded();
        if (!a || !a->get_status) return FT_OTHER_ERROR;
        DWORD rx = 0, tx = 0, ev = 0;
        const FtStatus st = a->get_status(H(h), &rx, &tx, &ev);
        if (rx_bytes != nullptr) *rx_bytes = rx;
        if (tx_bytes != nullptr) *tx_bytes = tx;
        if (events != nullptr) *events = ev;
        return st;
    }
    FtStatus ResetDevice(FtHandle h) override {
        const Api* a = Loaded();
        return a && a->reset_device ? a->reset_device(H(h)) : kMissing;
    }
    // Takes no handle, so it may be the first call: it loads the library itself.
    FtStatus Reload(uint16_t vendor_id, uint16_t product_id) override {
        const Api& a = Load();
        return a.reload ? a.reload(vendor_id, product_id) : kMissing;
    }
    FtStatus Close(FtHandle h) override {
        const Api* a = Loaded();
        return a && a->close ? a->close(H(h)) : kMissing;
    }
};

}  // namespace

// A function-local static, built once on first use; it holds no state of its own, since everything
// lives in g_api.
Ftd2xx& SystemFtd2xx() {
    static Win32Ftd2xx ftdi;
    return ftdi;
}

}  // namespace plat
