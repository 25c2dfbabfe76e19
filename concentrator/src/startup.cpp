// The day log's start-up block, the configuration file and the removal of old logs.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "common/ambiente.h"
#include "driver.h"

namespace qev {

namespace {

// Right-justified in three characters, more when the value needs them.
std::string Direita3(uint32_t value) {
    // "%3u" pads to at least three characters: 15 becomes " 15", while 5000 stays "5000".
    char buf[16];
    std::snprintf(buf, sizeof buf, "%3u", value);
    return buf;
}

// Label padded to 19 characters, then the value.
std::string Constante(const char* label, uint32_t value) {
    // Labels shorter than 19 characters are padded with spaces on the right. For example,
    // "MAXRESET_MASTER" (15 characters) gets four spaces, then " 10".
    char buf[32];
    std::snprintf(buf, sizeof buf, "%-19s", label);
    return buf + Direita3(value);
}

// A two-character field read like atoi: blanks, one sign, then digits up to the first other
// character (a NUL where the file was shorter).
int LeCampo(const char* field) {
    // Only the two bytes of the field are examined. Examples: " 7" gives 7, "-3" gives -3, "1x"
    // gives 1, and two NULs give 0.
    int i = 0;
    while (i < 2 && field[i] == ' ') ++i;
    bool negativo = false;
    if (i < 2 && (field[i] == '+' || field[i] == '-')) negativo = field[i++] == '-';
    int v = 0;
    for (; i < 2 && field[i] >= '0' && field[i] <= '9'; ++i) v = v * 10 + (field[i] - '0');
    return negativo ? -v : v;
}

// Both bounds are inclusive. A value outside them is replaced by padrao, not clamped to the
// nearest bound.
uint32_t NaFaixa(int v, int lo, int hi, uint32_t padrao) {
    return v >= lo && v <= hi ? static_cast<uint32_t>(v) : padrao;
}

constexpr const char* kArquivoIni = "Tarvo_dll.ini";

}  // namespace

void Driver::LeArquivoIni() {
    std::string dir;
    // The file is looked for in the current directory only.
    const std::string arquivo = P.system->CurrentDirectory(dir) ? plat::JoinPath(dir, kArquivoIni)
                                                                : std::string(kArquivoIni);
    const auto padroes = [this] {
        MAXRESET_MASTER = 10;
        DESABILITA_TIMEOUT = 5000;
        HABILITA_TIMEOUT = 5000;
    };
    if (!P.files->Exists(arquivo)) {
        Log("NAO EXISTE ARQUIVO TARVO_DLL.INI EM " + dir);
        padroes();
        return;
    }
    std::string conteudo;
    // An open failure falls through, so it logs both the open line and the read line before
    // applying the defaults.
    switch (P.files->ReadHeadForUpdate(arquivo, 6, conteudo)) {
        case plat::FileSystem::ReadResult::OpenFailed:
            Log("ERRO ABRINDO ARQUIVO TARVO_DLL.INI");
            [[fallthrough]];
        case plat::FileSystem::ReadResult::ReadFailed:
            Log("ERRO LENDO ARQUIVO TARVO_DLL.INI");
            padroes();
            return;
        case plat::FileSystem::ReadResult::Ok:
            break;
    }
    // The buffer is zero-filled, so a file shorter than six bytes leaves NULs that LeCampo reads
    // as 0, which NaFaixa then turns into the default. Worked example: a file containing "0803"
    // gives MAXRESET_MASTER 8, DESABILITA_TIMEOUT 3000, and HABILITA_TIMEOUT 5000 from the
    // default.
    char buf[6] = {};
    std::copy_n(conteudo.data(), std::min<size_t>(conteudo.size(), sizeof buf), buf);
    MAXRESET_MASTER = NaFaixa(LeCampo(buf), 5, 15, 10);
    // The two timeout fields are in seconds and are multiplied by 1000, so only 2 to 10 seconds
    // are kept.
    DESABILITA_TIMEOUT = NaFaixa(LeCampo(buf + 2) * 1000, 2000, 10000, 5000);
    HABILITA_TIMEOUT = NaFaixa(LeCampo(buf + 4) * 1000, 2000, 10000, 5000);
}

void Driver::EscreveInicioLog() {
    Log("------- INICIO LOG QEVMASTER.DLL -----------");
    // The configuration file is read before the constants are logged, so the three values logged
    // at the end are the ones the driver will use.
    LeArquivoIni();

    // win_major, stored here, is what ResetaMaster and ThreadMain use to choose the socket mode.
    win_major = EscreveAmbiente(log, *P.system, TextosAmbienteQevMaster());

    Log("VERS\xC3O QEVMASTER  " + std::to_string(kVersao));
    Log(Constante("DEL_POL_QEVSLAVE", DEL_POL_QEVSLAVE));
    Log(Constante("READ_TIMEOUT", MasterLink::kReadTimeoutMs));
    Log(Constante("TENTA_READ", MasterLink::kReadTries));
    Log(Constante("WRITE_TIMEOUT", MasterLink::kWriteTimeoutMs));
    Log(Constante("TENTA_WRITE", MasterLink::kWriteTries));
    Log(Constante("WAIT_RES_MSG", WAIT_RES_MSG));
    Log(Constante("WAIT_RES_CMD", WAIT_RES_CMD));
    Log(Constante("WAIT_ENV_ACK", MasterLink::kWaitEnvAckMs));
    Log(Constante("MAXPROCURA_STX", MAXPROCURA_STX));
    Log(Constante("PRIORIDADE_THREAD", 15));
    Log("TEMPO MOSTRA VERSAO (min)" + Direita3(15));
    Log(Constante("MAXRESET_MASTER", MAXRESET_MASTER));
    Log(Constante("DESABILITA_TIMEOUT", DESABILITA_TIMEOUT));
    Log(Constante("HABILITA_TIMEOUT", HABILITA_TIMEOUT));
}

void Driver::ApagaLogsAntigos() {
    const plat::LocalTime agora = P.clock->Now();
    const long ms =
        ((agora.hour * 60L + agora.minute) * 60 + agora.second) * 1000 + agora.millisecond;
    constexpr long kInicio = 12L * 3600 * 1000;
    constexpr long kFim = kInicio + 10L * 60 * 1000;
    if (ms <= kInicio || ms >= kFim) return;
    const plat::LocalTime dia = plat::AddDays(agora, -5);
    for (const char* palavra : {"QevMaster", "QevMasterX"}) {
        const std::string nome = DayLog::FileName(palavra, dia);
        if (P.files->Delete(nome)) Log("APAGOU LOG  ->" + nome);
    }
}

}  // namespace qev
