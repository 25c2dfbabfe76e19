/*
 * Tests DayLog against a fake drive and clock. Each line is the time as HH:MM:SS:mmm, a blank, the
 * text and CRLF. Lines go to a file named for the program and the day. It also checks
 * LogDataArquivo's lines and the status texts.
 */
#include "common/day_log.h"

#include <gtest/gtest.h>

#include <regex>

#include "common/status_ft.h"
#include "testsupport/fakes.h"

namespace {

using testsupport::FakePlatform;

class DayLogTest : public ::testing::Test {
  protected:
    // Creates the log folder by writing a file in it, since lines are lost while the folder is
    // missing.
    void SetUp() override { fp.drive.Write("C:\\qevlogx\\keep", ""); }
    FakePlatform fp;
    qev::DayLog log{"QevMaster", *fp.files, fp.clock};
};

TEST_F(DayLogTest, LineIsTimeStampBlankTextAndCrLf) {
    // Fields are zero-padded: 9 h, 5 min, 3 s and 7 ms give 09:05:03:007.
    fp.clock.Set(2025, 12, 13, 9, 5, 3, 7);
    log.GravaLog("ThreadMain      - THREAD_INICIADA");
    log.GravaLog("");
    EXPECT_EQ(fp.drive.Read("C:\\qevlogx\\qevlog_QevMaster_131225.txt"),
              "09:05:03:007 ThreadMain      - THREAD_INICIADA\r\n09:05:03:007 \r\n");
}

TEST_F(DayLogTest, BytesAreWrittenAsTheyStand) {
    log.GravaLog("VERS\xC3O");
    const std::string file = fp.drive.Read(qev::DayLog::FileName("QevMaster", fp.clock.Now()));
    // 13 bytes of stamp and blank, 6 of text and 2 of CRLF; the byte after the 13-byte stamp and
    // the 4 bytes of 'VERS' is at index 17.
    ASSERT_EQ(file.size(), 13u + 6u + 2u);
    EXPECT_EQ(static_cast<unsigned char>(file[17]), 0xC3);
}

// A line ends where its text would end as a C string: no zero byte reaches the file.
TEST_F(DayLogTest, ALineEndsAtItsFirstZeroByte) {
    using namespace std::string_literals;
    log.GravaLog("Modo: \0 Tipo: 1"s);
    log.GravaLog("\0"s);
    const std::string file = fp.drive.Read(qev::DayLog::FileName("QevMaster", fp.clock.Now()));
    EXPECT_EQ(file, "09:07:03:000 Modo: \r\n09:07:03:000 \r\n");
}

TEST_F(DayLogTest, MidnightStartsTheNextDaysFile) {
    fp.clock.Set(2025, 12, 31, 23, 59, 59, 999);
    log.GravaLog("A");
    // Each line goes to the file of its own day, so the day's change splits A and B between two
    // files.
    fp.clock.Set(2026, 1, 1, 0, 0, 0, 0);
    log.GravaLog("B");
    EXPECT_EQ(fp.drive.Read("C:\\qevlogx\\qevlog_QevMaster_311225.txt"), "23:59:59:999 A\r\n");
    EXPECT_EQ(fp.drive.Read("C:\\qevlogx\\qevlog_QevMaster_010126.txt"), "00:00:00:000 B\r\n");
}

TEST(DayLogFolder, MissingFolderLosesLinesUntilItIsCreated) {
    FakePlatform fp;
    qev::DayLog log{"Vormic", *fp.files, fp.clock};
    fp.clock.Set(2024, 3, 5, 10, 0, 0, 0);
    log.GravaLog("lost");
    // Writing a line does not create the folder.
    EXPECT_FALSE(std::filesystem::exists(fp.drive.Host("C:\\qevlogx")));
    std::filesystem::create_directories(fp.drive.Host("C:\\qevlogx"));
    log.GravaLog("kept");
    EXPECT_EQ(fp.drive.Read("C:\\qevlogx\\qevlog_Vormic_050324.txt"), "10:00:00:000 kept\r\n");
}

TEST_F(DayLogTest, LogDataArquivo) {
    fp.drive.Write("C:\\app\\FTD2XX.DLL", "x");
    log.LogDataArquivo("C:\\app", "FTD2XX.DLL");
    log.LogDataArquivo("C:\\app", "QEVMASTER.DLL");
    // The third argument replaces the default wording for a missing file.
    log.LogDataArquivo("C:\\app", "VORMIC.DLL", "NAO_EXISTE_ARQUIVO ");
    const std::string file = fp.drive.Read(qev::DayLog::FileName("QevMaster", fp.clock.Now()));
    // The date and time are the file's own; only their shape is fixed.
    EXPECT_TRUE(std::regex_search(
        file, std::regex(" FTD2XX\\.DLL DATE_TIME \\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\r\n")))
        << file;
    EXPECT_NE(file.find(" NAO EXISTE ARQUIVO QEVMASTER.DLL EM C:\\app\r\n"), std::string::npos);
    // Each driver names a missing file in its own words.
    EXPECT_NE(file.find(" NAO_EXISTE_ARQUIVO VORMIC.DLL EM C:\\app\r\n"), std::string::npos);
}

TEST(TextoStatusFt, Table) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0, " FT_OK"},
        {1, " FT_INVALID_HANDLE = 1"},
        {2, " FT_DEVICE_NOT_FOUND = 2"},
        {8, " FT_DEVICE_NOT_OPENED_FOR_ERASE = 8"},
        {15, " FT_EEPROM_NOT_PROGRAMMED = 15"},
        {18, " FT_OTHER_ERROR = 18"},
        {19, " RETORNO DESCONHECIDO"},
        {0xFFFFFFFFu, " RETORNO DESCONHECIDO"},
    };
    // Codes past 18, up to the largest 32-bit value, get the unknown-return text.
    for (const auto& [status, text] : cases) EXPECT_EQ(qev::TextoStatusFt(status), text) << status;
}

}  // namespace
