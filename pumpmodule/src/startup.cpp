// The day log's start-up block and the removal of old logs.
#include <cstdio>
#include <string>
#include <vector>

#include "common/ambiente.h"
#include "driver.h"

namespace vormic {

namespace {

// Built once on first call as a function-local static; the returned reference is what
// qev::EscreveAmbiente takes to label each line of the environment block.
const qev::TextosAmbiente& TextosAmbienteVormic() {
    static const qev::TextosAmbiente textos{
        "COMPUTADOR ",
        "ERRO_OBTENDO_NOME_COMPUTADOR",
        "USUARIO ",
        "ERRO_OBTENDO_USUARIO",
        {"WIN_MAJOR_VERSION  ", "WIN_MINOR_VERSION  ", "WIN_BUILDER_NUMBER ", "WIN_PLATAFORM_ID   ",
         "WIN_CSD_VERSION    "},
        "ERRO OBTENDO VERSAO DO WINDOWS",
        "DIRETORIO_APLICACAO ",
        "ERRO_OBTENDO_DIRETORIO_APLICACAO",
        "DIRETORIO_SISTEMA ",
        "ERRO_OBTENDO_DIRETORIO_SISTEMA",
        {"VORMIC.DLL", "TARVOACTIVEX.DLL", "FTD2XX.DLL"},
        "NAO_EXISTE_ARQUIVO ",
    };
    return textos;
}

// A label of 19 characters, two tabs, the value right-justified in three characters.
std::string Constante(const char* label, int value) {
    char buf[48];
    // "%-19s" pads the label to 19 characters without cutting longer ones: Constante("TENTA_READ",
    // 20) gives "TENTA_READ" plus nine spaces, two tabs and " 20".
    std::snprintf(buf, sizeof buf, "%-19s\t\t%3d", label, value);
    return buf;
}

constexpr const char* kPastaLogs = "C:\\QevLogX";
// A log is kept while it is at most this many days older than today.
constexpr int kDiasLog = 15;

// Days since 1 March of year 0 (a civil-calendar day count): differences are whole days.
long DiaCivil(int y, int m, int d) {
    // The count starts the year in March, so January and February belong to the year before and
    // the leap day falls at its end.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    // Day of the March-based year: 1 March gives 0, 29 February gives 365, so DiaCivil(2024,2,29)
    // is 739250 and DiaCivil(2024,3,1) is 739251.
    const long doy = (153L * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

bool DataValida(int d, int m, int y) {
    static const int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1) return false;
    const bool bissexto = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= dias[m - 1] + (m == 2 && bissexto ? 1 : 0);
}

// The date ddmmyy after the last '_' of a log's name; false when there is none.
bool DataDoLog(const std::string& nome, long& dia) {
    const size_t sublinhado = nome.rfind('_');
    // Six characters must follow the last '_'; a shorter name is never dated and so never deleted.
    if (sublinhado == std::string::npos || nome.size() < sublinhado + 7) return false;
    const std::string data = nome.substr(sublinhado + 1, 6);
    int v[3];
    for (int i = 0; i < 3; ++i) {
        const char a = data[2 * i], b = data[2 * i + 1];
        if (a < '0' || a > '9' || b < '0' || b > '9') return false;
        v[i] = (a - '0') * 10 + (b - '0');
    }
    if (v[0] == 0 && v[1] == 0 && v[2] == 0) return false;
    // Two-digit years are this century's: the logs are written now.
    const int ano = 2000 + v[2];
    // A date that is no calendar day, such as 310224, leaves its log in place.
    if (!DataValida(v[0], v[1], ano)) return false;
    dia = DiaCivil(ano, v[1], v[0]);
    return true;
}

}  // namespace

void Driver::EscreveInicioLog() {
    // Old logs go first, so the APAGOU_LOG lines come before the system block in the day log.
    ApagaLogsAntigos();
    LogInfoSistema();
}

void Driver::LogInfoSistema() {
    const uint32_t major = qev::EscreveAmbiente(log, *P.system, TextosAmbienteVormic());
    // The reset thread and the polling thread's close test this for a value above 5 to use the
    // reset server's socket.
    win_major = major;
    Log("VERS\xC3O MASTER VORMIC       " + std::to_string(perfil.versao) + " R1");
    Log(Constante("DEL_POL_JEX", DEL_POL_JEX));
    Log(Constante("READ_TIMEOUT", 100));
    Log(Constante("TENTA_READ", 20));
    Log(Constante("WRITE_TIMEOUT", 50));
    Log(Constante("TENTA_WRITE", 3));
    Log(Constante("WAIT_RES_MSG", WAIT_RES_MSG));
    Log(Constante("PRIORIDADE_THREAD", 2));
    Log("TEMPO_MOSTRA_VERSAO (min)\t        " + std::string(" 15"));
    Log(Constante("MAXRESET_MASTER", 5));
    config.DefineArquivoIni(major < 6 ? "C:\\Windows\\Tarvo\\tarvo_dll.ini"
                                      : "C:\\ProgramData\\Tarvo\\tarvo_dll.ini");
}

void Driver::ApagaLogsAntigos() {
    const plat::LocalTime agora = P.clock->Now();
    const long hoje = DiaCivil(agora.year, agora.month, agora.day);
    std::vector<std::string> nomes;
    if (!P.files->ListFiles(kPastaLogs, nomes)) return;
    for (const auto& nome : nomes) {
        if (nome.compare(0, 6, "qevlog") != 0) continue;
        long dia = 0;
        // Today minus 16 days is deleted and minus 15 kept; a log dated after today gives a
        // negative difference and stays.
        if (!DataDoLog(nome, dia) || hoje - dia <= kDiasLog) continue;
        const std::string caminho = std::string(kPastaLogs) + "\\" + nome;
        if (P.files->Delete(caminho)) Log("APAGOU_LOG  ->" + caminho);
    }
}

}  // namespace vormic
