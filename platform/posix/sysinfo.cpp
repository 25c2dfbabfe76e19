/*
 * Answers questions about the host in Windows terms: computer name, user name, version, current
 * directory and system directory. Each answer comes from POSIX calls or environment variables.
 * SystemSystemInfo hands out one PosixSystemInfo for the whole process. Each method fills its
 * out-parameter and returns whether it could.
 */
#include "platform/sysinfo.h"

#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "drive.h"

namespace plat {
namespace {

// "major.minor.build", each part decimal digits that fit 32 bits.
bool ParseVersion(const char* text, uint32_t (&parts)[3]) {
    const char* p = text;
    // Each of the three parts needs at least one digit, and each part after the first needs a
    // leading dot. So "6.1" fails at the third part, and "06" gives 6.
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && *p++ != '.') return false;
        if (*p < '0' || *p > '9') return false;
        uint64_t v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + static_cast<uint64_t>(*p++ - '0');
            // Checked after every digit, v never exceeds 0xFFFFFFFF before the next multiply, so
            // it cannot overflow 64 bits.
            if (v > 0xFFFFFFFFull) return false;
        }
        parts[i] = static_cast<uint32_t>(v);
    }
    return *p == '\0';
}

class PosixSystemInfo final : public SystemInfo {
  public:
    bool ComputerName(std::string& out) override {
        char name[HOST_NAME_MAX + 1] = {};
        // The zeroed array keeps a terminating NUL in its last byte even if the name is cut at the
        // length passed.
        if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return false;
        out = name;
        return true;
    }

    bool UserName(std::string& out) override {
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
        struct passwd pw {};
        struct passwd* found = nullptr;
        if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
            found->pw_name && *found->pw_name) {
            out = found->pw_name;
            return true;
        }
        const char* user = getenv("USER");
        if (!user || !*user) return false;
        out = user;
        return true;
    }

    bool Version(WindowsVersion& out) override {
        const char* text = getenv("QEV_WINDOWS_VERSION");
        // Without the variable these defaults stand. With it, text that ParseVersion rejects fails
        // the call rather than falling back to them.
        uint32_t parts[3] = {6, 1, 7601};
        if (text && !ParseVersion(text, parts)) return false;
        out.major = parts[0];
        out.minor = parts[1];
        out.build = parts[2];
        out.platform_id = 2;  // the NT family
        out.csd = (parts[0] == 6 && parts[1] == 1 && parts[2] == 7601) ? "Service Pack 1" : "";
        return true;
    }

    bool CurrentDirectory(std::string& out) override {
        std::vector<char> buf(PATH_MAX);
        if (!getcwd(buf.data(), buf.size())) return false;
        const std::string cwd = buf.data();
        const std::string windows = posix::WindowsPathUnder(posix::DriveRoot(), cwd);
        out = windows.empty() ? cwd : windows;
        return true;
    }

    bool SystemDirectory(std::string& out) override {
        out = "C:\\Windows\\System32";
        return true;
    }
};

}  // namespace

SystemInfo& SystemSystemInfo() {
    static SystemInfo* const info = new PosixSystemInfo;
    return *info;
}

}  // namespace plat
