#pragma once
#include <filesystem>
#include <string>

namespace testsupport {

// The host path under `drive_c` that a Windows path "C:\a\b" (or a relative "a\b") names.
inline std::filesystem::path WindowsPathUnder(const std::filesystem::path& drive_c,
                                              const std::string& windows_path) {
    std::string rest = windows_path;
    if (rest.size() >= 2 && rest[1] == ':') rest.erase(0, 2);
    std::filesystem::path p = drive_c;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('\\', start);
        if (end == std::string::npos) end = rest.size();
        if (end > start) p /= rest.substr(start, end - start);
        start = end + 1;
    }
    return p;
}

}  // namespace testsupport
