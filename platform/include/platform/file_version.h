#pragma once
// The fixed part of a file's version block (the file version of a DLL or program).
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// Reads the version of the file named by a Windows path ("C:\Windows\System32\x.dll"):
// out = {major, minor, release, build}, the high and low words of the most and then the
// least significant half of the file version. False when the file cannot be read, has no
// version block or its fixed part is missing. On POSIX the path lies under the drive folder
// (QEV_DRIVE_C) and its folder and file names match without regard to case.
bool FileVersion(const std::string& windows_path, uint16_t out[4]);

// The same from the bytes of a PE image (a DLL or program file), without any system call.
// Every offset is checked against `size`: a cut or hostile image gives false.
bool FileVersionFromImage(const uint8_t* image, size_t size, uint16_t out[4]);

}  // namespace plat
