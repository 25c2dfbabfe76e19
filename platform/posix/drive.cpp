#include "drive.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <string_view>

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

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&](unsigned char x, unsigned char y) { return lower(x) == lower(y); });
}

bool Present(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` equal to `name` without regard to case ("" when none); of several, the
// smallest, so that the choice does not depend on the order of the listing.
std::string EntryIgnoringCase(const std::string& dir, std::string_view name) {
    DIR* d = opendir(dir.c_str());
    if (!d) return std::string();
    std::string found;
    while (const dirent* e = readdir(d)) {
        const std::string_view entry(e->d_name);
        if (SameIgnoringCase(entry, name) && (found.empty() || entry < found)) found = entry;
    }
    closedir(d);
    return found;
}

// Drive C: does not tell "QevLogX" from "qevlogx", the host does: each name of `rest`
// ('/'-separated, below `base`) becomes the name of an existing entry that differs only in
// case. An exact name wins; from the first name found nowhere on, the rest stays as given
// (a file or folder to be created).
std::string WithHostCase(const std::string& base, std::string rest) {
    const auto join = [](const std::string& dir, std::string_view name) {
        return (dir == "/" ? dir : dir + "/") + std::string(name);
    };
    if (Present(join(base, rest))) return rest;
    std::string dir = base;
    size_t start = 0;
    while (start < rest.size()) {
        size_t end = std::min(rest.find('/', start), rest.size());
        if (end > start) {
            const std::string_view name(rest.data() + start, end - start);
            std::string next = join(dir, name);
            if (!Present(next)) {
                const std::string entry = EntryIgnoringCase(dir, name);
                if (entry.empty()) break;
                rest.replace(start, end - start, entry);
                end = start + entry.size();
                next = join(dir, entry);
            }
            dir = std::move(next);
        }
        start = end + 1;
    }
    return rest;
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
        rest = WithHostCase(base, std::move(rest));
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
