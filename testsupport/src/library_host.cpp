// What the library host does alike on every platform.
#include "testsupport/library_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {

// Missing and unreadable files both give an empty string, the same as an empty file, so a caller
// cannot tell these cases apart.
std::string LibraryHost::ReadFile(const std::string& windows_path) {
    std::ifstream in(Path(windows_path), std::ios::binary);
    if (!in) return "";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Parent folders are made first and their errors ignored. Success is judged only after close, so a
// failed open or flush returns false, and only a written path is added to written_.
bool LibraryHost::WriteFile(const std::string& windows_path, const std::string& bytes) {
    const std::filesystem::path p = Path(windows_path);
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out) return false;
    written_.push_back(p.string());
    return true;
}

void LibraryHost::ExportMissing(const char* name) {
    ADD_FAILURE() << "no export " << name;
}

std::string LibraryHost::LogFileName(const std::string& word, int day, int month, int year) {
    char date[16];
    // Each part is reduced modulo 100 to two digits, so day 5, month 1 and year 2024 give "050124"
    // and a name ending in "_050124.txt".
    std::snprintf(date, sizeof date, "%02d%02d%02d", day % 100, month % 100, year % 100);
    return "C:\\qevlogx\\qevlog_" + word + "_" + date + ".txt";
}

std::string LibraryHost::LocalStamp(std::time_t t) {
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    char s[80];  // room for any int, as the compiler checks
    std::snprintf(s, sizeof s, "%02d%02d%02d%02d%02d%02d", local.tm_year % 100, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return s;
}

std::string LibraryHost::StampOf(const std::string& hhnnssddmmyy) {
    // Reorders hhnnssddmmyy into yymmddhhnnss, the order LocalStamp writes, so "093015050124"
    // becomes "240105093015"; any other length gives an empty string.
    if (hhnnssddmmyy.size() != 12) return "";
    return hhnnssddmmyy.substr(10, 2) + hhnnssddmmyy.substr(8, 2) + hhnnssddmmyy.substr(6, 2) +
           hhnnssddmmyy.substr(0, 6);
}

}  // namespace testsupport
