// The settings of the configuration file.
#include "settings.h"

#include <gtest/gtest.h>

#include "testsupport/fakes.h"

namespace {

constexpr const char* kIni = "C:\\ProgramData\\Tarvo\\tarvo_dll.ini";

// Each test gets a fresh fake platform, and the configuration is pointed at kIni before any
// reading.
class SettingsTest : public ::testing::Test {
  protected:
    SettingsTest() {
        fp.drive.Write("C:\\qevlogx\\keep", "");
        config.DefineArquivoIni(kIni);
    }
    std::vector<std::string> Lines() { return fp.drive.LogLines("Vormic", fp.clock.Now()); }

    // The members are built in declaration order, and that order matters: the log uses fp's files
    // and clock, and config uses the log.
    testsupport::FakePlatform fp;
    qev::DayLog log{"Vormic", *fp.files, fp.clock};
    vormic::Configuracao config{log, *fp.files};
};

TEST_F(SettingsTest, ValuesAndDefaults) {
    struct Case {
        const char* ini;
        uint32_t crc;
        uint8_t primeiro;
    };
    // Hex and decimal CRC both give 26, and section and key names match in any case. Empty values
    // fall back to 0xFFFF and 1. For MaxJex, 0x110 is 272, and its low byte 0x10 gives 16.
    const Case cases[] = {
        {"[Config_Ini]\r\n", 0xFFFF, 1},
        {"[Config_Ini]\r\nCRC=0x001A\r\nMaxJex=3\r\n", 26, 3},
        {"[CONFIG_INI]\r\ncrc=26\r\nMAXJEX=0\r\n", 26, 0},
        {"[Config_Ini]\r\nCRC=\r\nMaxJex=\r\n", 0xFFFF, 1},
        {"[Config_Ini]\r\nMaxJex=0x110\r\n", 0xFFFF, 16},  // the low byte
    };
    // One config reads every case in turn, so each reading must replace the last one's values: the
    // empty case after the MAXJEX=0 case still expects 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        fp.drive.Write(kIni, c.ini);
        EXPECT_EQ(config.LeArquivoIni(), c.primeiro);
        EXPECT_EQ(config.CRC_TAB(), c.crc);
    }
    EXPECT_TRUE(Lines().empty());  // nothing logged while the file exists
}

TEST_F(SettingsTest, NoFile) {
    // Without the file, the defaults hold and one line names the file's folder.
    EXPECT_EQ(config.LeArquivoIni(), 1);
    EXPECT_EQ(config.CRC_TAB(), 0xFFFFu);
    EXPECT_EQ(
        Lines(),
        (std::vector<std::string>{"NAO_EXISTE_ARQUIVO_TARVO_DLL.INI_EM C:\\ProgramData\\Tarvo\\"}));
}

// FlagAbast is read only at the second reading, and only as a digit.
TEST_F(SettingsTest, FlagAbastAtTheSecondReadingOnly) {
    fp.drive.Write(kIni, "[Config_Ini]\r\nFlagAbast=1\r\n");
    // The first reading skips FlagAbast. MarcaReleitura makes the next reading a re-reading, and
    // only that one takes it.
    config.LeArquivoIni();
    EXPECT_EQ(config.FLAG_OBTEM_ABAST(), 0);
    config.MarcaReleitura();
    config.LeArquivoIni();
    EXPECT_EQ(config.FLAG_OBTEM_ABAST(), 1);

    // "12" is not a single digit, so 0 is kept and one line is logged. The earlier readings logged
    // nothing.
    fp.drive.Write(kIni, "[Config_Ini]\r\nFlagAbast=12\r\n");
    config.LeArquivoIni();
    EXPECT_EQ(config.FLAG_OBTEM_ABAST(), 0);
    EXPECT_EQ(
        Lines(),
        (std::vector<std::string>{"LeArquivoIni    - FLAG_ABAST_FORA_DA_FAIXA 12 - USANDO 0"}));

    // Zera clears the re-reading mark.
    config.Zera();
    EXPECT_FALSE(config.INI_RELIDO());
}

TEST_F(SettingsTest, BatchTimes) {
    struct Case {
        const char* comum;
        const char* fds;
        bool armado;
        vormic::HoraDoDia hora_comum;
        vormic::HoraDoDia hora_fds;
        size_t linhas;  // lines about a time that is none
    };
    // Either valid time arms both batch flags. Missing seconds read as 0. Each out-of-range or
    // malformed time logs one line, and "1:2:3:4" has too many fields.
    const Case cases[] = {
        {"23:00:00", "", true, {23, 0, 0}, {}, 0},
        {"", "7:05", true, {}, {7, 5, 0}, 0},
        {"", "", false, {}, {}, 0},
        {"25:00", "", false, {}, {}, 1},
        {"12:60", "ab", false, {}, {}, 2},
        {"1:2:3:4", "10:30:5", true, {}, {10, 30, 5}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.comum) + "|" + c.fds);
        // Each case gets its own platform, so log counts and earlier values don't carry over.
        testsupport::FakePlatform p;
        p.drive.Write("C:\\qevlogx\\keep", "");
        qev::DayLog l{"Vormic", *p.files, p.clock};
        vormic::Configuracao cfg{l, *p.files};
        cfg.DefineArquivoIni(kIni);
        p.drive.Write(kIni, std::string("[Config_Ini]\r\nResetComum=") + c.comum +
                                "\r\nResetFdS=" + c.fds + "\r\n");
        cfg.LeArquivoIni();
        EXPECT_EQ(cfg.BATCH_NA_HORA(), c.armado);
        EXPECT_EQ(cfg.BATCH_15_MIN(), c.armado);
        EXPECT_EQ(cfg.ResetComum(), c.hora_comum);
        EXPECT_EQ(cfg.ResetFdS(), c.hora_fds);
        EXPECT_EQ(p.drive.LogLines("Vormic", p.clock.Now()).size(), c.linhas);
    }
}

// Without the file the batch keeps what it held.
TEST_F(SettingsTest, NoFileKeepsTheBatch) {
    fp.drive.Write(kIni, "[Config_Ini]\r\nResetComum=06:30\r\n");
    config.LeArquivoIni();
    // The second reading finds no file and leaves the batch time as it was.
    std::filesystem::remove(fp.drive.Host(kIni));
    config.LeArquivoIni();
    EXPECT_TRUE(config.BATCH_NA_HORA());
    EXPECT_EQ(config.ResetComum(), (vormic::HoraDoDia{6, 30, 0}));
}

}  // namespace
