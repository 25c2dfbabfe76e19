// The version block of a Windows file on POSIX: the path under the drive folder (its names
// matched without regard to case, as the drive mapping does), then the portable reader of
// the image.
#include "platform/file_version.h"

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

}  // namespace

bool FileVersion(const std::string& windows_path, uint16_t out[4]) {
    const std::string host = posix::MapWindowsPath(posix::DriveRoot(), windows_path);
    if (host.empty()) return false;
    const fs::path file = host;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size == 0 || size > kMaxImage) return false;
    std::vector<uint8_t> image(static_cast<size_t>(size));
    std::ifstream in(file, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size())))
        return false;
    return FileVersionFromImage(image.data(), image.size(), out);
}

}  // namespace plat
