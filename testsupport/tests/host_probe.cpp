// A driver library in miniature for the library host's own test: it takes the host's window,
// talks to a converter through the platform's D2XX, writes a day log line and tells the
// host by messages, as the drivers do.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"

#if defined(_WIN32)
#define PROBE_API __stdcall
#else
#define PROBE_API __attribute__((visibility("default")))
#endif

namespace {
uint32_t g_window = 0;
int32_t g_posts = 0;
}  // namespace

extern "C" {

int32_t PROBE_API WindowHandle(uint32_t hwnd) {
    g_window = hwnd;
    return 1;
}

int32_t PROBE_API PostRecebido() {
    return ++g_posts;
}

int32_t PROBE_API Posts() {
    return g_posts;
}

// Writes "ping" to the converter of that serial number and reads up to `capacity` bytes of
// its answer into `out`; sends 0xC020 (bytes read, 1 when "C:\ProgramData\probe.ini" exists)
// and posts 0xC016 (1011, 0). Returns the bytes read, or -1 without the converter.
int32_t PROBE_API Probe(const char* serial, char* out, int32_t capacity) {
    const plat::Platform p = plat::System();
    const plat::LocalTime now = p.clock->Now();
    char log[64];
    std::snprintf(log, sizeof log, "C:\\qevlogx\\qevlog_Probe_%02d%02d%02d.txt", now.day, now.month,
                  now.year % 100);
    const std::string line = std::string("probe ") + serial + "\r\n";
    p.files->Append(log, line.data(), line.size());

    plat::FtHandle h = plat::kFtInvalidHandle;
    if (p.ftdi->OpenEx(serial, plat::FT_OPEN_BY_SERIAL_NUMBER, &h) != plat::FT_OK) return -1;
    p.ftdi->SetTimeouts(h, 100, 50);
    uint32_t n = 0;
    p.ftdi->Write(h, "ping", 4, &n);
    int32_t got = 0;
    for (int tries = 0; tries < 20 && got < capacity; ++tries) {
        if (p.ftdi->Read(h, out + got, static_cast<uint32_t>(capacity - got), &n) != plat::FT_OK)
            break;
        got += static_cast<int32_t>(n);
    }
    p.ftdi->Close(h);
    const bool ini = p.files->Exists("C:\\ProgramData\\probe.ini");
    p.window->Send(g_window, 0xC020, static_cast<uint32_t>(got), ini ? 1 : 0);
    p.window->Post(g_window, 0xC016, 1011, 0);
    return got;
}

}  // extern "C"
