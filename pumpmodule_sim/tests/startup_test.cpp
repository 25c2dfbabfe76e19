// The start-up block of the day log.
#include "sim_fixture.h"

namespace {

TEST_F(SimTest, StartUpBlockByteForByte) {
    // With FTD2XX.DLL present in the system folder, its line in the log carries a date instead of
    // "NAO EXISTE".
    fp.drive.Write("C:\\Windows\\system32\\FTD2XX.DLL", "x");
    D().WindowHandle(kHwnd);
    // The log is read only after both OpenDevice and CloseDevice have returned 1.
    ASSERT_EQ(D().OpenDevice(1), 1);
    ASSERT_EQ(D().CloseDevice(), 1);
    // These are the expected lines in order from the top of the log. The empty entry stands for
    // the FTD2XX.DLL line, whose date is not fixed.
    const std::vector<std::string> inicio = {
        "------- INICIO LOG VORMIC.DLL -----------",
        "COMPUTADOR CAIXA01",
        "USUARIO operador",
        "WIN_MAJOR_VERSION  6",
        "WIN_MINOR_VERSION  1",
        "WIN_BUILDER_NUMBER 7601",
        "WIN_PLATAFORM_ID   2",
        "WIN_CSD_VERSION    SERVICE PACK 1",
        "DIRETORIO APLICACAO C:\\APP",
        "NAO EXISTE ARQUIVO VORMIC.DLL EM C:\\app",
        "NAO EXISTE ARQUIVO TARVOACTIVEX.DLL EM C:\\app",
        "NAO EXISTE ARQUIVO FTD2XX.DLL EM C:\\app",
        "DIRETORIO SISTEMA C:\\WINDOWS\\SYSTEM32",
        "NAO EXISTE ARQUIVO VORMIC.DLL EM C:\\Windows\\system32",
        "NAO EXISTE ARQUIVO TARVOACTIVEX.DLL EM C:\\Windows\\system32",
        "",  // FTD2XX.DLL: its date, checked below
        "VERS\xC3O MASTER\t\t\t\t3101",
        "DEL_POL_JEX\t\t\t\t300",
        "READ_TIMEOUT       \t\t100",
        "TENTA_READ         \t\t 25",
        "WRITE_TIMEOUT      \t\t 50",
        "TENTA_WRITE        \t\t  3",
        "WAIT_RES_MSG       \t\t 50",
        "PRIORIDADE_THREAD  \t\t  2",
        "TEMPO MOSTRA VERSAO (min)\t 15",
        "MAXRESET_MASTER    \t\t 10",
        "OpenDevice - CONFIGUROU O SOCKET",
    };
    const auto lines = Lines();
    ASSERT_GE(lines.size(), inicio.size());
    for (size_t i = 0; i < inicio.size(); ++i) {
        if (inicio[i].empty()) {
            // rfind with position 0 returns 0 only when the line starts with the prefix, so this
            // is a starts-with check.
            EXPECT_EQ(lines[i].rfind("FTD2XX.DLL DATE_TIME ", 0), 0u) << lines[i];
            continue;
        }
        // The index is streamed so that a failure names the line that differs.
        EXPECT_EQ(lines[i], inicio[i]) << i;
    }
    // The version the DLL reports must match the MASTER value logged above.
    EXPECT_EQ(D().VersaoDll(), 3101);
}

TEST_F(SimTest, StartUpBlockErrorLines) {
    // With every system query failing, each gives an ERRO line, and no file-check lines follow
    // before VERSÃO MASTER.
    fp.system.computer = "";
    fp.system.user = "";
    fp.system.version_ok = false;
    fp.system.current_dir = "";
    fp.system.system_dir = "";
    D().WindowHandle(kHwnd);
    ASSERT_EQ(D().OpenDevice(1), 1);
    ASSERT_EQ(D().CloseDevice(), 1);
    const auto lines = Lines();
    const std::vector<std::string> esperado = {
        "------- INICIO LOG VORMIC.DLL -----------",
        "ERRO OBTENDO NOME COMPUTADOR",
        "ERRO OBTENDO USUARIO",
        "ERRO OBTENDO VERSAO DO WINDOWS",
        "ERRO OBTENDO DIRETORIO APLICACAO",
        "ERRO OBTENDO DIRETORIO SISTEMA",
        "VERS\xC3O MASTER\t\t\t\t3101",
    };
    ASSERT_GE(lines.size(), esperado.size());
    // Only the leading lines are compared. The ASSERT_GE above keeps this slice in range.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + esperado.size()), esperado);
}

}  // namespace
