#include "drive.h"

#include <limits.h>
#include <stdlib.h>

#include <algorithm>

namespace plat::posix {
namespace {

std::string Slashed(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

std::string WithoutTrailingSlashes(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

std::string DriveRoot() {
    const char* drive = getenv("QEV_DRIVE_C");
    if (drive && *drive) return WithoutTrailingSlashes(drive);
    const char* home = getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/qev/drive_c";
}

std::string MapWindowsPath(const std::string& root, const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    if (path.size() >= 2 && path[1] == ':') {
        if (path[0] != 'C' && path[0] != 'c') return std::string();
        std::string rest = Slashed(path.substr(2));
        rest.erase(0, rest.find_first_not_of('/'));
        const std::string base = WithoutTrailingSlashes(root);
        if (rest.empty()) return base;
        return base == "/" ? "/" + rest : base + "/" + rest;
    }
    return Slashed(path);
}

std::string WindowsPathUnder(const std::string& root, const std::string& host_path) {
    // Compare resolved paths: getcwd() gives one without links.
    std::string base = WithoutTrailingSlashes(root);
    char resolved[PATH_MAX];
    if (realpath(base.c_str(), resolved)) base = resolved;
    if (host_path == base) return "C:\\";
    const std::string prefix = base == "/" ? base : base + "/";
    if (host_path.compare(0, prefix.size(), prefix) != 0) return std::string();
    std::string rest = WithoutTrailingSlashes(host_path.substr(prefix.size()));
    std::replace(rest.begin(), rest.end(), '/', '\\');
    return "C:\\" + rest;
}

}  // namespace plat::posix
