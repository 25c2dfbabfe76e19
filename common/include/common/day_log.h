#pragma once
#include <mutex>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"

namespace qev {

// A number as its decimal text, as the log lines write it.
inline std::string Num(long long v) {
    return std::to_string(v);
}

// A text as a C string shows it: up to its first zero byte.
inline std::string_view AteZero(std::string_view texto) {
    return texto.substr(0, texto.find('\0'));
}

// Two digits each: "ddmmyy".
std::string FormatDdMmYy(const plat::LocalTime& t);

// The driver's day log: one file per day in "C:\qevlogx", one line per call, nothing kept
// open between lines. Texts are Windows-1252 bytes and are written as they stand, up to a
// zero byte: a line is text and never holds one.
class DayLog {
  public:
    static constexpr const char* kFolder = "C:\\qevlogx";

    // `word` names the driver in the file name: qevlog_<word>_ddmmyy.txt
    DayLog(std::string word, plat::FileSystem& files, plat::Clock& clock);

    void GravaLog(std::string_view text);
    // "<file> DATE_TIME dd/mm/yy hh:nn:ss", or `nao_existe` + "<file> EM <folder>" (each
    // driver has its own text for a missing file).
    void LogDataArquivo(const std::string& folder, const std::string& file,
                        const char* nao_existe = "NAO EXISTE ARQUIVO ");

    // Full name of the day file of driver `word` for that date.
    static std::string FileName(std::string_view word, const plat::LocalTime& t);

  private:
    std::string word_;
    plat::FileSystem& files_;
    plat::Clock& clock_;
    std::mutex lock_;  // whole lines, across every thread of the driver
};

}  // namespace qev
