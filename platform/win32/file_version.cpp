// The version block of a file through the system's own version calls.
#include "platform/file_version.h"

#include <windows.h>

#include <vector>

namespace plat {

// A size of zero means the file is missing or has no version block. The root query "\\" gives the
// fixed info, whose high and low words fill out in order. So dwFileVersionMS 0x00010004 with LS
// 0x00000005 gives 1, 4, 0, 5.
bool FileVersion(const std::string& windows_path, uint16_t out[4]) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(windows_path.c_str(), &ignored);
    if (size == 0) return false;
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoA(windows_path.c_str(), 0, size, block.data())) return false;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &len) || !fixed ||
        len < sizeof(VS_FIXEDFILEINFO))
        return false;
    out[0] = HIWORD(fixed->dwFileVersionMS);
    out[1] = LOWORD(fixed->dwFileVersionMS);
    out[2] = HIWORD(fixed->dwFileVersionLS);
    out[3] = LOWORD(fixed->dwFileVersionLS);
    return true;
}

}  // namespace plat
