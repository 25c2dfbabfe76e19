// The start-up block, the configuration file and the removal of old logs.
#include "driver_fixture.h"

namespace {

using LineList = std::vector<std::string>;

// Lines the start-up block writes after the configuration-file line and before the three
// configuration values, in this exact order; the first test also puts them after a missing-file
// line, and the second test expects its own different head.
const LineList kBlockAfterIni = {
    "COMPUTADOR CAIXA01",
    "USUARIO operador",
    "WIN_MAJOR_VERSION  6",
    "WIN_MINOR_VERSION  1",
    "WIN_BUILDER_NUMBER 7601",
    "WIN_PLATAFORM_ID   2",
    "WIN_CSD_VERSION    SERVICE PACK 1",
    "DIRETORIO APLICACAO C:\\APP",
    "NAO EXISTE ARQUIVO QEVMASTER.DLL EM C:\\app",
    "NAO EXISTE ARQUIVO QEVMASTERX.DLL EM C:\\app",
    "NAO EXISTE ARQUIVO FTD2XX.DLL EM C:\\app",
    "DIRETORIO SISTEMA C:\\WINDOWS\\SYSTEM32",
    "NAO EXISTE ARQUIVO QEVMASTER.DLL EM C:\\Windows\\system32",
    "NAO EXISTE ARQUIVO QEVMASTERX.DLL EM C:\\Windows\\system32",
    "NAO EXISTE ARQUIVO FTD2XX.DLL EM C:\\Windows\\system32",
    "VERS\xC3O QEVMASTER  1405",
    "DEL_POL_QEVSLAVE   500",
    "READ_TIMEOUT       100",
    "TENTA_READ          20",
    "WRITE_TIMEOUT       50",
    "TENTA_WRITE          3",
    "WAIT_RES_MSG        50",
    "WAIT_RES_CMD        50",
    "WAIT_ENV_ACK        15",
    "MAXPROCURA_STX      15",
    "PRIORIDADE_THREAD   15",
    "TEMPO MOSTRA VERSAO (min) 15",
};

// Lines from opening device 1 with major version 6: the two socket lines come after "OPEN
// QEVMASTER 1", which with major version 0 is the last line.
const LineList kOpenMaster1 = {
    "SOLICITADO OPEN QEVMASTER 1",
    "FT_SET_USB_PARAMETERS INTRANSFERSIZE PARA 64 BYTES ",
    "FT_SET_LATENCY_TIMER 10 MS",
    "FT_PURGE_BUFFER_TX_RX",
    "OpenDevice - VERSAO_DLL_FTDI: 0x30214",
    "OpenDevice - VERSAO_DRIVER_FTDI: 0x20812",
    "OPEN QEVMASTER 1",
    "OpenDevice - LIBERA_SOCKET_CREAT - MODO_WIN_SEVEN",
    "OpenDevice - CONFIGUROU O SOCKET",
};

TEST_F(DriverTest, StartUpBlockByteForByte) {
    // The timestamp gives each line the prefix "09:07:03:000 ", and day 05, month 03, year 24 name
    // the file qevlog_QevMaster_050324.txt.
    fp.clock.Set(2024, 3, 5, 9, 7, 3, 0);
    ASSERT_EQ(D().OpenDevice(1), 1);

    // No Tarvo_dll.ini exists, so the three values logged below are the defaults 10, 5000 and
    // 5000.
    LineList expected = {"------- INICIO LOG QEVMASTER.DLL -----------",
                         "NAO EXISTE ARQUIVO TARVO_DLL.INI EM C:\\app"};
    expected.insert(expected.end(), kBlockAfterIni.begin(), kBlockAfterIni.end());
    expected.insert(expected.end(), {"MAXRESET_MASTER     10", "DESABILITA_TIMEOUT 5000",
                                     "HABILITA_TIMEOUT   5000"});
    expected.insert(expected.end(), kOpenMaster1.begin(), kOpenMaster1.end());
    std::string bytes;
    // Every line ends in CRLF and the whole file is compared, so any extra, missing or changed
    // byte fails.
    for (const auto& l : expected) bytes += "09:07:03:000 " + l + "\r\n";
    EXPECT_EQ(fp.drive.Read("C:\\qevlogx\\qevlog_QevMaster_050324.txt"), bytes);
    // The accented letter is one Windows-1252 byte.
    EXPECT_NE(bytes.find("VERS\xC3O QEVMASTER  1405\r\n"), std::string::npos);
}

TEST_F(DriverTest, StartUpItemsThatCannotBeObtained) {
    // Each cleared item makes its start-up lookup fail; the empty current directory also leaves
    // the path in the missing-file line empty.
    fp.system.computer.clear();
    fp.system.user.clear();
    fp.system.version_ok = false;
    fp.system.current_dir.clear();
    fp.system.system_dir.clear();
    ASSERT_EQ(D().OpenDevice(1), 1);
    const LineList lines = Lines();
    // Only the first eight lines are checked here; the last line is checked on its own below.
    const LineList head(lines.begin(), lines.begin() + 8);
    EXPECT_EQ(head, (LineList{"------- INICIO LOG QEVMASTER.DLL -----------",
                              "NAO EXISTE ARQUIVO TARVO_DLL.INI EM ",
                              "ERRO OBTENDO NOME COMPUTADOR", "ERRO OBTENDO USUARIO",
                              "ERRO OBTENDO VERSAO DO WINDOWS", "ERRO OBTENDO DIRETORIO APLICACAO",
                              "ERRO OBTENDO DIRETORIO SISTEMA", "VERS\xC3O QEVMASTER  1405"}));
    // Major version 0: the older reset mode, no reset-server socket.
    EXPECT_EQ(lines.back(), "OPEN QEVMASTER 1");
}

TEST_F(DriverTest, ConfigurationFile) {
    struct Case {
        const char* content;  // nullptr: no file
        uint32_t max, des, hab;
    };
    // Worked cases: "120503" gives 12, 5000, 3000; "051002" gives 5, 10000, 2000; "15" changes
    // only the first value. An empty string is a file with no content, which differs from nullptr
    // only in the missing-file log line.
    const Case cases[] = {
        {nullptr, 10, 5000, 5000},   {"120503", 12, 5000, 3000},     {"051002", 5, 10000, 2000},
        {"160101", 10, 5000, 5000},  {"", 10, 5000, 5000},           {"15", 15, 5000, 5000},
        {" 7 9  ", 7, 9000, 5000},   {"04xx11\r\n", 10, 5000, 5000}, {"+8-3 6", 8, 5000, 6000},
        {"1a0910", 10, 9000, 10000}, {"155", 15, 5000, 5000},        {"99999999", 10, 5000, 5000},
    };
    for (const auto& c : cases) {
        // A new platform and driver for each case, so no value or log line carries over from the
        // previous case.
        testsupport::FakePlatform p;
        p.drive.Write("C:\\qevlogx\\keep", "");
        if (c.content) p.drive.Write("C:\\app\\Tarvo_dll.ini", c.content);
        qev::Driver d(p.Get());
        d.LeArquivoIni();
        const std::string what = c.content ? c.content : "(none)";
        EXPECT_EQ(d.MAXRESET_MASTER.load(), c.max) << what;
        EXPECT_EQ(d.DESABILITA_TIMEOUT.load(), c.des) << what;
        EXPECT_EQ(d.HABILITA_TIMEOUT.load(), c.hab) << what;
        const LineList lines = p.drive.LogLines("QevMaster", p.clock.Now());
        // Only a missing file logs a line; a file that exists logs nothing, even when its content
        // leaves the defaults in place.
        EXPECT_EQ(lines,
                  c.content ? LineList{} : LineList{"NAO EXISTE ARQUIVO TARVO_DLL.INI EM C:\\app"})
            << what;
    }
}

TEST_F(DriverTest, ConfigurationFileThatCannotBeOpened) {
    // A folder of that name exists but cannot be opened as a file.
    std::filesystem::create_directories(fp.drive.Host("C:\\app\\Tarvo_dll.ini"));
    D().LeArquivoIni();
    EXPECT_EQ(Lines(),
              (LineList{"ERRO ABRINDO ARQUIVO TARVO_DLL.INI", "ERRO LENDO ARQUIVO TARVO_DLL.INI"}));
    // After both errors the defaults are still in place.
    EXPECT_EQ(D().MAXRESET_MASTER.load(), 10u);
    EXPECT_EQ(D().HABILITA_TIMEOUT.load(), 5000u);
}

TEST_F(DriverTest, ConfigurationFileIsLookedForInTheCurrentDirectoryOnly) {
    // A file that exists only in the system directory is ignored, so the first value stays at its
    // default of 10.
    fp.drive.Write("C:\\Windows\\system32\\Tarvo_dll.ini", "120503");
    D().LeArquivoIni();
    EXPECT_EQ(D().MAXRESET_MASTER.load(), 10u);
}

TEST_F(DriverTest, OldLogsAreRemovedOnlyInsideTheNoonWindow) {
    struct Case {
        int h, m, s, ms;
        bool removes;
    };
    // The edge cases show the window: 12:00:00.000 doesn't remove, 12:00:00.001 and 12:09:59.999
    // do, and 12:10:00.000 doesn't.
    const Case cases[] = {{12, 0, 0, 0, false},   {12, 0, 0, 1, true},   {12, 5, 0, 0, true},
                          {12, 9, 59, 999, true}, {12, 10, 0, 0, false}, {11, 59, 59, 999, false},
                          {0, 5, 0, 0, false}};
    // The clock reads 20 March 2025, so 150325 is exactly five days back and is removed for
    // QevMaster and QevMasterX; 140325, six days back, stays.
    const std::string old_own = "C:\\qevlogx\\qevlog_QevMaster_150325.txt";
    const std::string old_sibling = "C:\\qevlogx\\qevlog_QevMasterX_150325.txt";
    const std::string other_day = "C:\\qevlogx\\qevlog_QevMaster_140325.txt";
    for (const auto& c : cases) {
        fp.drive.Write(old_own, "x");
        fp.drive.Write(old_sibling, "x");
        fp.drive.Write(other_day, "x");
        fp.clock.Set(2025, 3, 20, c.h, c.m, c.s, c.ms);
        // Called twice. The expected list holds each deletion once, so the second call must log
        // nothing more.
        D().ApagaLogsAntigos();
        D().ApagaLogsAntigos();
        const LineList lines = Lines();
        const std::string at = std::to_string(c.h) + ":" + std::to_string(c.m);
        EXPECT_EQ(!std::filesystem::exists(fp.drive.Host(old_own)), c.removes) << at;
        EXPECT_EQ(!std::filesystem::exists(fp.drive.Host(old_sibling)), c.removes) << at;
        EXPECT_TRUE(std::filesystem::exists(fp.drive.Host(other_day))) << at;
        if (c.removes) {
            EXPECT_EQ(lines, (LineList{"APAGOU LOG  ->" + old_own, "APAGOU LOG  ->" + old_sibling}))
                << at;
        } else {
            EXPECT_TRUE(lines.empty()) << at;
        }
        // Deletes the day's log this case wrote, so the next case starts without these lines.
        std::filesystem::remove(fp.drive.Host(qev::DayLog::FileName("QevMaster", fp.clock.Now())));
    }
}

TEST_F(DriverTest, RemovalCrossesMonthAndYear) {
    fp.drive.Write("C:\\qevlogx\\qevlog_QevMaster_290224.txt", "x");
    // Five days before 5 March 2024 is 29 February, a leap day, so the 290224 file is the one
    // removed.
    fp.clock.Set(2024, 3, 5, 12, 1, 0, 0);
    D().ApagaLogsAntigos();
    EXPECT_FALSE(
        std::filesystem::exists(fp.drive.Host("C:\\qevlogx\\qevlog_QevMaster_290224.txt")));
}

}  // namespace
