// The POSIX stand-in for drive C: and the mapping between Windows and host paths.
#pragma once
#include <string>

namespace plat::posix {

// $QEV_DRIVE_C, or $HOME/.local/share/qev/drive_c when it is unset.
std::string DriveRoot();

// "C:\a\b" -> "<root>/a/b", each name below root spelled as the existing entry that differs
// only in case ("C:\QevLogX" finds "<root>/qevlogx"); "/x/y" as it stands; "a\b" -> "a/b"
// (relative to the current directory). Another drive letter names nothing: "".
std::string MapWindowsPath(const std::string& root, const std::string& path);

// The Windows form ("C:\a\b") of a host path lying under root, or "" when it does not.
std::string WindowsPathUnder(const std::string& root, const std::string& host_path);

}  // namespace plat::posix
