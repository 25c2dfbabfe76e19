// The day log's start-up block, the configuration file's path and the removal of old logs.
#include "driver_fixture.h"

namespace {

// Opens the device, lets the threads run one poll, closes it, and compares the head of the day log
// with the start-up block line by line. The expected Windows 6.1 build 7601 lines come from the
// fixture's fake system, and the configuration folder and socket lines follow from that version.
TEST_F(VormicTest, StartUpBlockByteForByte) {
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().OpenDevice(1), 1);
    // Waiting for a poll before CloseDevice gives the threads time to write the lines counted
    // below.
    ASSERT_TRUE(WaitPolls(1));
    ASSERT_EQ(D().CloseDevice(), 1);
    // Tabs and padding are part of each line. "\xC3" is kept as one raw byte followed by 'O', not
    // as UTF-8 text.
    const std::vector<std::string> inicio = {
        "------- INICIO LOG VORMIC.DLL -----------",
        "COMPUTADOR CAIXA01",
        "USUARIO operador",
        "WIN_MAJOR_VERSION  6",
        "WIN_MINOR_VERSION  1",
        "WIN_BUILDER_NUMBER 7601",
        "WIN_PLATAFORM_ID   2",
        "WIN_CSD_VERSION    SERVICE PACK 1",
        "DIRETORIO_APLICACAO C:\\APP",
        "NAO_EXISTE_ARQUIVO VORMIC.DLL EM C:\\app",
        "NAO_EXISTE_ARQUIVO TARVOACTIVEX.DLL EM C:\\app",
        "NAO_EXISTE_ARQUIVO FTD2XX.DLL EM C:\\app",
        "DIRETORIO_SISTEMA C:\\WINDOWS\\SYSTEM32",
        "NAO_EXISTE_ARQUIVO VORMIC.DLL EM C:\\Windows\\system32",
        "NAO_EXISTE_ARQUIVO TARVOACTIVEX.DLL EM C:\\Windows\\system32",
        "NAO_EXISTE_ARQUIVO FTD2XX.DLL EM C:\\Windows\\system32",
        "VERS\xC3O MASTER VORMIC       1812 R1",
        "DEL_POL_JEX        \t\t300",
        "READ_TIMEOUT       \t\t100",
        "TENTA_READ         \t\t 20",
        "WRITE_TIMEOUT      \t\t 50",
        "TENTA_WRITE        \t\t  3",
        "WAIT_RES_MSG       \t\t100",
        "PRIORIDADE_THREAD  \t\t  2",
        "TEMPO_MOSTRA_VERSAO (min)\t         15",
        "MAXRESET_MASTER    \t\t  5",
        "NAO_EXISTE_ARQUIVO_TARVO_DLL.INI_EM C:\\ProgramData\\Tarvo\\",
        "OpenDevice      - LIBERA_SOCKET_CREAT - MODO_WIN_SEVEN",
        "OpenDevice      - CONFIGUROU_O_SOCKET",
    };
    const auto lines = Lines();
    // Guards the prefix slice, since lines.begin() + inicio.size() would run past the end if the
    // log were shorter.
    ASSERT_GE(lines.size(), inicio.size());
    // Only the prefix is fixed. What the threads write after it comes in no set order, so those
    // lines are counted instead.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + inicio.size()), inicio);
    // The threads' lines follow in their own order; the end line comes last, once.
    for (const char* l : {"THREAD_CRIADA", "ThreadMain      - THREAD_INICIADA",
                          "lCriaThreadReset - THREAD_RESET_CRIADA_COM_SUCESSO",
                          "OpenDevice      - SOLICITACAO_CREAT_THREAD_RESET_CONCLUIDA",
                          "ThreadResetControl - THREAD_RESET_INICIADA",
                          "lCriaThreadTrocaPreco - THREAD_TROCA_PRECO_CRIADA_COM_SUCESSO",
                          "OpenDevice      - SOLICITACAO_CREAT_THREAD_TROCA_PRECO_CONCLUIDA",
                          "ThreadTrocaPreco - THREAD_TROCA_PRECO_INICIADA",
                          "ThreadMain      - LIBERA_SOCKET_CLOSE - MODO_WIN_SEVEN",
                          "ThreadMain      - FECHOU_O_SOCKET"}) {
        // Each thread line must appear exactly once, and the streamed text names the line that
        // failed.
        EXPECT_EQ(CountOf(l), 1u) << l;
    }
    EXPECT_EQ(lines.back(), "------- FIM LOG VORMIC.DLL --------------");
    EXPECT_EQ(CountOf("------- FIM LOG VORMIC.DLL --------------"), 1u);
    // Whole lines with their time stamps, and the 0xC3 byte as it stands.
    const std::string file = fp.drive.Read(qev::DayLog::FileName("Vormic", fp.clock.Now()));
    EXPECT_NE(file.find(" VERS\xC3O MASTER VORMIC       1812 R1\r\n"), std::string::npos);
}

// The configuration file's folder follows the Windows version read by the start-up block,
// and so does the reset-server socket.
TEST_F(VormicTest, ConfigurationPathAndSocketByWindowsVersion) {
    // version_ok says whether the platform's version read succeeds, pasta is the expected
    // configuration folder, and socket says whether the reset-server socket opens.
    struct Case {
        bool version_ok;
        uint32_t major;
        const char* pasta;
        bool socket;
    };
    // Major 5 keeps the Windows folder and opens no socket. Majors 6 and 10 both take ProgramData
    // and the socket. A failed version read falls back the same way as major 5.
    const Case cases[] = {
        {true, 5, "C:\\Windows\\Tarvo\\", false},
        {true, 6, "C:\\ProgramData\\Tarvo\\", true},
        {true, 10, "C:\\ProgramData\\Tarvo\\", true},
        {false, 0, "C:\\Windows\\Tarvo\\", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.major);
        // Each case gets its own platform, so log lines and the UDP open count do not carry over
        // between cases.
        testsupport::FakePlatform p;
        p.UseVirtualTime();
        p.drive.Write("C:\\qevlogx\\keep", "");
        p.system.version_ok = c.version_ok;
        p.system.version.major = c.major;
        {
            // The inner block destroys the driver before its log is read below.
            vormic::Driver d(p.Get(), [](vormic::Driver& d) {
                return std::make_unique<FakeLink>(d.espera_ack);
            });
            d.WindowHandle(kHwnd);
            ASSERT_EQ(d.OpenDevice(1), 1);
            EXPECT_EQ(d.config.ARQUIVO_INI(), std::string(c.pasta) + "tarvo_dll.ini");
            d.CloseDevice();
        }
        const auto lines = p.drive.LogLines("Vormic", p.clock.Now());
        const auto has = [&](const std::string& l) {
            return std::find(lines.begin(), lines.end(), l) != lines.end();
        };
        EXPECT_TRUE(has(std::string("NAO_EXISTE_ARQUIVO_TARVO_DLL.INI_EM ") + c.pasta));
        EXPECT_EQ(has("OpenDevice      - LIBERA_SOCKET_CREAT - MODO_WIN_SEVEN"), c.socket);
        EXPECT_EQ(has("ThreadMain      - FECHOU_O_SOCKET"), c.socket);
        // There is exactly one UDP open when the socket is expected, and none otherwise.
        EXPECT_EQ(p.udp.Opens(), c.socket ? 1 : 0);
    }
}

// Every driver's log goes when more than 15 whole days old by the clock.
TEST_F(VormicTest, OldLogsGoAfterFifteenDays) {
    // With the clock on 20 March 2025, the date after the last '_' is read as ddmmyy. 040325 is 16
    // days back and goes; 050325 is 15 days back and stays, since only more than 15 days removes a
    // log.
    fp.clock.Set(2025, 3, 20, 10, 0, 0);
    const std::vector<std::string> nomes = {
        "qevlog_Vormic_040325.txt",     // 16 days
        "qevlog_QevMaster_050325.txt",  // 15 days
        "qevlog_Vormic_100325.txt",
        "qevlog_notes.txt",               // no date
        "QEVLOG_Vormic_010125.txt",       // not "qevlog"
        "qevlog_QevMaster_310225_x.txt",  // "x.txt" after the last '_'
        "qevlog_Vormic_300225.txt",       // 30 February
        "qevlog_Vormic_000000.txt",
        "qevlog_Vormic_010226.txt",  // next year
    };
    for (const auto& n : nomes) fp.drive.Write("C:\\qevlogx\\" + n, "x");
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().OpenDevice(1), 1);
    D().CloseDevice();
    const auto existe = [&](const std::string& n) {
        return std::filesystem::exists(fp.drive.Host("C:\\qevlogx\\" + n));
    };
    // Only the 4 March log goes. The lowercase-prefix rule, the malformed name, the impossible
    // date and the future date all keep their files.
    EXPECT_FALSE(existe(nomes[0]));
    for (size_t i = 1; i < nomes.size(); ++i) EXPECT_TRUE(existe(nomes[i])) << nomes[i];
    const auto lines = Lines();
    // The removal is logged as the second line, before the computer name, with the folder in the
    // driver's own spelling.
    EXPECT_EQ(lines[1], "APAGOU_LOG  ->C:\\QevLogX\\qevlog_Vormic_040325.txt");
    EXPECT_EQ(lines[2], "COMPUTADOR CAIXA01");

    // A day later the one of 5 March goes too.
    fp.clock.Set(2025, 3, 21, 10, 0, 0);
    // On 21 March the 5 March log is 16 days back and goes, while 10 March is 11 days back and
    // stays.
    ASSERT_EQ(D().OpenDevice(1), 1);
    D().CloseDevice();
    EXPECT_FALSE(existe(nomes[1]));
    EXPECT_TRUE(existe(nomes[2]));
    EXPECT_TRUE(Logged("APAGOU_LOG  ->C:\\QevLogX\\qevlog_QevMaster_050325.txt"));
}

}  // namespace
