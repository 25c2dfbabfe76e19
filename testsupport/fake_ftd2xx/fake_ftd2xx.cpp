// A stand-in for ftd2xx.dll: the D2XX calls our drivers make, on the shared device model,
// driven from the test through fake_ftd2xx.h.
#include "fake_ftd2xx.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "testsupport/ftdi_model.h"

// Every exported D2XX entry point uses stdcall, so its stack cleanup matches the way the drivers
// call these functions.
#define FT_API __attribute__((stdcall))

namespace {

using testsupport::FtdiModel;
using Handle = FtdiModel::Handle;

// Never destroyed: a driver thread may still be inside a call when the process ends.
FtdiModel& M() {
    // The model is created on first use with the two version words given here, and
    // FakeFtdiSetVersions can replace them later.
    static FtdiModel* const m = new FtdiModel(0x00030215, 0x00021218);
    return *m;
}

// Handles round-trip as integers: FT_OpenEx stores the model's handle in the caller's pointer, and
// H turns that pointer back into the handle.
Handle H(void* h) {
    return reinterpret_cast<Handle>(h);
}

// A null serial reaches the model as an empty string.
std::string Serial(const char* s) {
    return s == nullptr ? std::string() : std::string(s);
}

}  // namespace

extern "C" {

// ---- D2XX side ------------------------------------------------------------------------

FT_API uint32_t FT_OpenEx(void* arg, uint32_t flags, void** handle) {
    Handle h = 0;
    // A null `handle` is passed to the model as null, so the model decides that call's status; the
    // caller's pointer is written only on kOk.
    const uint32_t status =
        M().OpenEx(static_cast<const char*>(arg), flags, handle == nullptr ? nullptr : &h);
    if (status == FtdiModel::kOk) *handle = reinterpret_cast<void*>(h);
    return status;
}

FT_API uint32_t FT_Close(void* h) {
    return M().Close(H(h));
}

FT_API uint32_t FT_Read(void* h, void* buffer, uint32_t size, uint32_t* got) {
    return M().Read(H(h), buffer, size, got);
}

FT_API uint32_t FT_Write(void* h, const void* buffer, uint32_t size, uint32_t* written) {
    return M().Write(H(h), buffer, size, written);
}

FT_API uint32_t FT_ResetDevice(void* h) {
    // Calls that only set or trigger something share Simple, tagged with their function id and
    // their arguments in order; for example, FT_SetDataCharacteristics passes {bits, stop,
    // parity}.
    return M().Simple(FtdiModel::kResetDevice, H(h), {});
}

FT_API uint32_t FT_SetBaudRate(void* h, uint32_t baud) {
    return M().Simple(FtdiModel::kSetBaudRate, H(h), {baud});
}

FT_API uint32_t FT_SetDataCharacteristics(void* h, uint8_t bits, uint8_t stop, uint8_t parity) {
    return M().Simple(FtdiModel::kSetDataCharacteristics, H(h), {bits, stop, parity});
}

FT_API uint32_t FT_SetFlowControl(void* h, uint16_t flow, uint8_t xon, uint8_t xoff) {
    return M().Simple(FtdiModel::kSetFlowControl, H(h), {flow, xon, xoff});
}

FT_API uint32_t FT_Purge(void* h, uint32_t mask) {
    return M().Purge(H(h), mask);
}

FT_API uint32_t FT_SetTimeouts(void* h, uint32_t read_ms, uint32_t write_ms) {
    return M().SetTimeouts(H(h), read_ms, write_ms);
}

FT_API uint32_t FT_GetQueueStatus(void* h, uint32_t* rx) {
    return M().GetQueueStatus(H(h), rx);
}

FT_API uint32_t FT_GetStatus(void* h, uint32_t* rx, uint32_t* tx, uint32_t* events) {
    return M().GetStatus(H(h), rx, tx, events);
}

FT_API uint32_t FT_SetLatencyTimer(void* h, uint8_t ms) {
    return M().Simple(FtdiModel::kSetLatencyTimer, H(h), {ms});
}

FT_API uint32_t FT_SetUSBParameters(void* h, uint32_t in_size, uint32_t out_size) {
    return M().Simple(FtdiModel::kSetUSBParameters, H(h), {in_size, out_size});
}

FT_API uint32_t FT_CyclePort(void* h) {
    return M().Simple(FtdiModel::kCyclePort, H(h), {});
}

FT_API uint32_t FT_GetDriverVersion(void* h, uint32_t* version) {
    return M().GetDriverVersion(H(h), version);
}

FT_API uint32_t FT_GetLibraryVersion(uint32_t* version) {
    return M().GetLibraryVersion(version);
}

// Two WORDs, each passed as a 32-bit stack slot (FT_Reload@8).
FT_API uint32_t FT_Reload(uint16_t vendor_id, uint16_t product_id) {
    return M().Reload(vendor_id, product_id);
}

// ---- control side -----------------------------------------------------------------------

void FakeFtdiReset(void) {
    M().Clear();
}

int FakeFtdiAddDevice(const char* serial) {
    // Control calls return 0 on success and -1 on failure. Unlike removal, a null serial is
    // rejected here before it reaches the model.
    if (serial == nullptr) return -1;
    return M().AddDevice(serial) ? 0 : -1;
}

int FakeFtdiRemoveDevice(const char* serial) {
    return M().RemoveDevice(Serial(serial)) ? 0 : -1;
}

void FakeFtdiFailNext(uint32_t function, uint32_t status) {
    // The model's Fail receives the function, the status to report and a count of 1.
    M().Fail(function, status, 1);
}

void FakeFtdiSetVersions(uint32_t library, uint32_t driver) {
    M().SetVersions(library, driver);
}

int FakeFtdiPeerWriteAfter(const char* serial, const void* data, uint32_t size, uint32_t delay_ms) {
    // Null data is accepted only with size 0, which sends an empty byte string.
    if (data == nullptr && size > 0) return -1;
    const std::string bytes(static_cast<const char*>(data), size);
    // The delivery time is fixed at call time on the model's clock; a delay of 50 means now plus
    // 50 ms, and 0 means now.
    const auto at = FtdiModel::Clock::now() + std::chrono::milliseconds(delay_ms);
    return M().PeerWrite(Serial(serial), bytes, at) ? 0 : -1;
}

int FakeFtdiPeerWrite(const char* serial, const void* data, uint32_t size) {
    return FakeFtdiPeerWriteAfter(serial, data, size, 0);
}

int FakeFtdiPeerRead(const char* serial, void* buffer, uint32_t capacity, uint32_t timeout_ms) {
    // The timeout is clamped to the largest int, so 0xFFFFFFFF becomes 2147483647 instead of
    // turning negative.
    const int wait = static_cast<int>(std::min<uint32_t>(timeout_ms, 0x7FFFFFFF));
    return M().PeerRead(Serial(serial), buffer, capacity, wait);
}

int FakeFtdiSetResponder(const char* serial, FakeFtdiResponder fn, void* ctx) {
    if (serial == nullptr || *serial == '\0') return -1;
    FtdiModel::Responder r;
    // A null fn leaves `r` empty, and that empty Responder is still passed to the model.
    if (fn != nullptr) {
        // The wrapper copies fn and ctx. The byte pointer it passes into `bytes` is valid only for
        // the duration of the callback.
        r = [fn, ctx](const std::string& s, const std::string& bytes) {
            fn(ctx, s.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()),
               static_cast<uint32_t>(bytes.size()));
        };
    }
    return M().SetResponder(serial, std::move(r)) ? 0 : -1;
}

uint32_t FakeFtdiCalls(FakeFtdiCall* out, uint32_t capacity) {
    const auto calls = M().Calls();
    // At most `capacity` entries are copied, and none when `out` is null. The return value is
    // always the full count, so with 10 recorded calls and a capacity of 4, four entries are
    // filled and 10 is returned.
    const size_t n = out == nullptr ? 0 : std::min<size_t>(capacity, calls.size());
    for (size_t i = 0; i < n; ++i) {
        FakeFtdiCall c{};
        c.function = calls[i].function;
        c.status = calls[i].status;
        std::copy(std::begin(calls[i].args), std::end(calls[i].args), c.args);
        // `c` is zero-initialised and the copy stops one byte short of the field, so each serial
        // stays NUL-terminated even when cut short.
        const size_t len = std::min(calls[i].serial.size(), sizeof c.serial - 1);
        std::memcpy(c.serial, calls[i].serial.data(), len);
        out[i] = c;
    }
    return static_cast<uint32_t>(calls.size());
}

}  // extern "C"
