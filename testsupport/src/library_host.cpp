// What the library host does alike on every platform.
#include "testsupport/library_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {

std::string LibraryHost::ReadFile(const std::string& windows_path) {
    std::ifstream in(Path(windows_path), std::ios::binary);
    if (!in) return "";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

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
    std::snprintf(date, sizeof date, "%02d%02d%02d", day % 100, month % 100, year % 100);
    return "C:\\qevlogx\\qevlog_" + word + "_" + date + ".txt";
}

}  // namespace testsupport
