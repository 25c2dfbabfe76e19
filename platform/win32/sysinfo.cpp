/*
 * Answers system queries through ANSI Win32 calls into fixed buffers, filling out only on success
 * and returning false when a call fails or its result does not fit.
 */
#include "platform/sysinfo.h"

#include <windows.h>

#include <string>

namespace plat {
namespace {

class Win32SystemInfo final : public SystemInfo {
  public:
    bool ComputerName(std::string& out) override {
        char buf[MAX_PATH + 1];
        DWORD n = sizeof buf;
        // On success n holds the length without the terminating zero.
        if (!GetComputerNameA(buf, &n)) return false;
        out.assign(buf, n);
        return true;
    }

    bool UserName(std::string& out) override {
        char buf[MAX_PATH + 1];
        DWORD n = sizeof buf;  // on return: the length with the terminating zero
        if (!GetUserNameA(buf, &n) || n == 0) return false;
        out.assign(buf, n - 1);
        return true;
    }

    bool Version(WindowsVersion& out) override {
        OSVERSIONINFOA vi{};
        vi.dwOSVersionInfoSize = sizeof vi;
        if (!GetVersionExA(&vi)) return false;
        out.major = vi.dwMajorVersion;
        out.minor = vi.dwMinorVersion;
        out.build = vi.dwBuildNumber;
        out.platform_id = vi.dwPlatformId;
        // strnlen caps the length at the array size, so an unterminated szCSDVersion cannot be
        // read past its end.
        out.csd.assign(vi.szCSDVersion, strnlen(vi.szCSDVersion, sizeof vi.szCSDVersion));
        return true;
    }

    // Both return the length without the zero, or the size needed when the buffer is short.
    bool CurrentDirectory(std::string& out) override {
        char buf[MAX_PATH];
        const DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
        // n >= sizeof buf means the buffer was too short, so an over-long path fails instead of
        // being cut.
        if (n == 0 || n >= sizeof buf) return false;
        out.assign(buf, n);
        return true;
    }

    bool SystemDirectory(std::string& out) override {
        char buf[MAX_PATH];
        const UINT n = GetSystemDirectoryA(buf, sizeof buf);
        if (n == 0 || n >= sizeof buf) return false;
        out.assign(buf, n);
        return true;
    }
};

}  // namespace

SystemInfo& SystemSystemInfo() {
    static Win32SystemInfo info;
    return info;
}

}  // namespace plat
