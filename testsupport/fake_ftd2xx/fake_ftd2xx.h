#pragma once
// Control side of our fake ftd2xx.dll. A test in the same process gets the same module as
// the code under test (LoadLibrary of the same file), so it can add devices, fail calls,
// and play the serial peer: read what the driver wrote and queue what it will read.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Ordinals of the D2XX calls the fake exports (also the `function` in logs and failures);
// FT_Reload is exported by name only and has a number no ordinal takes.
enum {
    FAKE_FT_CLOSE = 2,
    FAKE_FT_READ = 3,
    FAKE_FT_WRITE = 4,
    FAKE_FT_RESET_DEVICE = 6,
    FAKE_FT_SET_BAUD_RATE = 7,
    FAKE_FT_SET_DATA_CHARACTERISTICS = 8,
    FAKE_FT_SET_FLOW_CONTROL = 9,
    FAKE_FT_PURGE = 16,
    FAKE_FT_SET_TIMEOUTS = 17,
    FAKE_FT_GET_QUEUE_STATUS = 18,
    FAKE_FT_GET_STATUS = 21,
    FAKE_FT_OPEN_EX = 27,
    FAKE_FT_SET_LATENCY_TIMER = 29,
    FAKE_FT_SET_USB_PARAMETERS = 33,
    FAKE_FT_CYCLE_PORT = 69,
    FAKE_FT_GET_DRIVER_VERSION = 75,
    FAKE_FT_GET_LIBRARY_VERSION = 76,
    FAKE_FT_RELOAD = 1000,
};

// One D2XX call as the fake saw it. `args` are the numeric arguments in order (a byte
// count for Read and Write, the flags for OpenEx, the vendor and product ids for Reload);
// `serial` names the device ("" when the handle was not one of ours).
typedef struct FakeFtdiCall {
    uint32_t function;
    uint32_t status;
    uint32_t args[3];
    char serial[32];
} FakeFtdiCall;

// Called on the driver's thread after each successful Write, with the bytes written. It may
// queue an answer (FakeFtdiPeerWrite / FakeFtdiPeerWriteAfter). While a responder is set,
// written bytes go to it and not to FakeFtdiPeerRead.
typedef void (*FakeFtdiResponder)(void* ctx, const char* serial, const uint8_t* data,
                                  uint32_t size);

// Forgets every device, handle, failure and logged call; wakes blocked reads.
void FakeFtdiReset(void);
// A device that FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER) finds. 0, or -1 if it exists.
int FakeFtdiAddDevice(const char* serial);
// Unplugs it: later opens fail, calls on its open handle return FT_IO_ERROR (4).
int FakeFtdiRemoveDevice(const char* serial);
// The next call of `function` (an ordinal) returns `status` and does nothing else.
void FakeFtdiFailNext(uint32_t function, uint32_t status);
// What FT_GetLibraryVersion and FT_GetDriverVersion report.
void FakeFtdiSetVersions(uint32_t library, uint32_t driver);
// Bytes the driver's reads will get: now, or `delay_ms` from now (kept in order after the
// bytes already queued). 0, or -1 for an unknown device.
int FakeFtdiPeerWrite(const char* serial, const void* data, uint32_t size);
int FakeFtdiPeerWriteAfter(const char* serial, const void* data, uint32_t size, uint32_t delay_ms);
// Takes the bytes the driver wrote: returns when `capacity` bytes came or `timeout_ms` ran
// out, with the count taken; -1 for an unknown device.
int FakeFtdiPeerRead(const char* serial, void* buffer, uint32_t capacity, uint32_t timeout_ms);
int FakeFtdiSetResponder(const char* serial, FakeFtdiResponder fn, void* ctx);
// Copies up to `capacity` logged calls, oldest first; returns how many were logged.
uint32_t FakeFtdiCalls(FakeFtdiCall* out, uint32_t capacity);

#ifdef __cplusplus
}  // extern "C"

#include <type_traits>

// The control API looked up by name in an already loaded module, for tests that must not
// import ftd2xx.dll themselves (so that the code under test is what loads it).
struct FakeFtdiApi {
    decltype(&FakeFtdiReset) Reset = nullptr;
    decltype(&FakeFtdiAddDevice) AddDevice = nullptr;
    decltype(&FakeFtdiRemoveDevice) RemoveDevice = nullptr;
    decltype(&FakeFtdiFailNext) FailNext = nullptr;
    decltype(&FakeFtdiSetVersions) SetVersions = nullptr;
    decltype(&FakeFtdiPeerWrite) PeerWrite = nullptr;
    decltype(&FakeFtdiPeerWriteAfter) PeerWriteAfter = nullptr;
    decltype(&FakeFtdiPeerRead) PeerRead = nullptr;
    decltype(&FakeFtdiSetResponder) SetResponder = nullptr;
    decltype(&FakeFtdiCalls) Calls = nullptr;

    // `lookup(name)` returns the address of an export or nullptr (GetProcAddress).
    template <class Lookup>
    bool Bind(Lookup lookup) {
        bool ok = true;
        auto one = [&](auto& fn, const char* name) {
            // Through void(*)() so that any kind of address converts without a warning.
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
                reinterpret_cast<void (*)()>(lookup(name)));
            ok = ok && fn != nullptr;
        };
        one(Reset, "FakeFtdiReset");
        one(AddDevice, "FakeFtdiAddDevice");
        one(RemoveDevice, "FakeFtdiRemoveDevice");
        one(FailNext, "FakeFtdiFailNext");
        one(SetVersions, "FakeFtdiSetVersions");
        one(PeerWrite, "FakeFtdiPeerWrite");
        one(PeerWriteAfter, "FakeFtdiPeerWriteAfter");
        one(PeerRead, "FakeFtdiPeerRead");
        one(SetResponder, "FakeFtdiSetResponder");
        one(Calls, "FakeFtdiCalls");
        return ok;
    }
};
#endif
