/*
 * Appends timestamped lines to a text file named by the day, and logs the last-write time of
 * files. The file name is rebuilt from the clock's date for every line, so each line lands in the
 * file of the day it was stamped.
 */
#include "common/day_log.h"

#include <cstdio>

namespace qev {

namespace {

// Each value is cut to its last two digits: 5, 3, 2024 with '/' gives "05/03/24".
std::string TwoDigits(int a, int b, int c, char sep) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d%c%02d%c%02d", a % 100, sep, b % 100, sep, c % 100);
    return buf;
}

}  // namespace

// Two digits each of day, month and year: day 5, month 3, year 2024 gives "050324".
std::string FormatDdMmYy(const plat::LocalTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", t.day % 100, t.month % 100, t.year % 100);
    return buf;
}

DayLog::DayLog(std::string word, plat::FileSystem& files, plat::Clock& clock)
    : word_(std::move(word)), files_(files), clock_(clock) {}

std::string DayLog::FileName(std::string_view word, const plat::LocalTime& t) {
    std::string name = kFolder;
    name += "\\qevlog_";
    name += word;
    name += '_';
    name += FormatDdMmYy(t);
    name += ".txt";
    return name;
}

void DayLog::GravaLog(std::string_view text) {
    std::lock_guard<std::mutex> hold(lock_);
    // Date and time are read under the lock, so lines after midnight go to the new day.
    const plat::LocalTime now = clock_.Now();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d:%03d ", now.hour % 100, now.minute % 100,
                  now.second % 100, now.millisecond % 1000);
    std::string line;
    line.reserve(text.size() + 16);
    line += stamp;
    line += AteZero(text);
    line += "\r\n";
    // A line that cannot be written is lost; the caller carries on.
    files_.Append(FileName(word_, now), line.data(), line.size());
}

void DayLog::LogDataArquivo(const std::string& folder, const std::string& file,
                            const char* nao_existe) {
    plat::LocalTime t;
    // When the time cannot be read, the line holds the caller's text, the file name and the folder
    // instead of a date.
    if (!files_.LastWriteTime(plat::JoinPath(folder, file), t)) {
        GravaLog(nao_existe + file + " EM " + folder);
        return;
    }
    GravaLog(file + " DATE_TIME " + TwoDigits(t.day, t.month, t.year, '/') + " " +
             TwoDigits(t.hour, t.minute, t.second, ':'));
}

}  // namespace qev
