// The version block of a Windows file on POSIX: the path under the drive folder, its names
// matched without regard to case (Windows does not tell "System32" from "system32"), then
// the portable reader of the image.
#include "platform/file_version.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "drive.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

// A version check needs no more than this; a larger file is not a driver.
constexpr std::uintmax_t kMaxImage = 64u << 20;

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// `rest` (folders and file below `dir`, '/'-separated) with each name as the folder spells it.
fs::path Resolve(fs::path dir, const std::string& rest) {
    size_t start = 0;
    while (start <= rest.size()) {
        const size_t end = std::min(rest.find('/', start), rest.size());
        const std::string name = rest.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        std::error_code ec;
        fs::path next = dir / name;
        if (!fs::exists(next, ec)) {
            bool found = false;
            for (fs::directory_iterator it(dir, ec), last; !ec && it != last; it.increment(ec)) {
                if (SameIgnoringCase(it->path().filename().string(), name)) {
                    next = it->path();
                    found = true;
                    break;
                }
            }
            if (!found) return {};
        }
        dir = std::move(next);
    }
    return dir;
}

}  // namespace

bool FileVersion(const std::string& windows_path, uint16_t out[4]) {
    const std::string root = posix::DriveRoot();
    const std::string host = posix::MapWindowsPath(root, windows_path);
    if (host.empty()) return false;
    fs::path file = host;
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        const std::string prefix = root == "/" ? root : root + "/";
        const bool under_root = host.compare(0, prefix.size(), prefix) == 0;
        file = under_root ? Resolve(root, host.substr(prefix.size())) : fs::path();
        if (file.empty()) return false;
    }
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size == 0 || size > kMaxImage) return false;
    std::vector<uint8_t> image(static_cast<size_t>(size));
    std::ifstream in(file, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size())))
        return false;
    return FileVersionFromImage(image.data(), image.size(), out);
}

}  // namespace plat
