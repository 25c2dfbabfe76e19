/*
 * Writes a description of the machine to a day log: the computer and user names, the five Windows
 * version fields, and for the application and system directories the directory itself followed by
 * one line for each file named in the texts. Any item that cannot be read gets its own error line
 * and the rest carries on. The value returned is the major version, or 0 when the version could
 * not be read.
 */
#include "common/ambiente.h"

#include <algorithm>
#include <cctype>

namespace qev {

namespace {

// Each byte goes through unsigned char, so bytes above 127 never reach std::toupper as a negative
// value.
std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

}  // namespace

const TextosAmbiente& TextosAmbienteQevMaster() {
    static const TextosAmbiente textos{
        "COMPUTADOR ",
        "ERRO OBTENDO NOME COMPUTADOR",
        "USUARIO ",
        "ERRO OBTENDO USUARIO",
        {"WIN_MAJOR_VERSION  ", "WIN_MINOR_VERSION  ", "WIN_BUILDER_NUMBER ", "WIN_PLATAFORM_ID   ",
         "WIN_CSD_VERSION    "},
        "ERRO OBTENDO VERSAO DO WINDOWS",
        "DIRETORIO APLICACAO ",
        "ERRO OBTENDO DIRETORIO APLICACAO",
        "DIRETORIO SISTEMA ",
        "ERRO OBTENDO DIRETORIO SISTEMA",
        {"QEVMASTER.DLL", "QEVMASTERX.DLL", "FTD2XX.DLL"},
    };
    return textos;
}

uint32_t EscreveAmbiente(DayLog& log, plat::SystemInfo& system, const TextosAmbiente& textos) {
    std::string texto;
    log.GravaLog(system.ComputerName(texto) ? textos.computador + texto
                                            : std::string(textos.erro_computador));
    log.GravaLog(system.UserName(texto) ? textos.usuario + texto
                                        : std::string(textos.erro_usuario));
    // Stays 0 when the version call fails, and that 0 is what the caller receives.
    uint32_t major = 0;
    plat::WindowsVersion v;
    if (system.Version(v)) {
        log.GravaLog(textos.versao[0] + std::to_string(v.major));
        log.GravaLog(textos.versao[1] + std::to_string(v.minor));
        log.GravaLog(textos.versao[2] + std::to_string(v.build));
        log.GravaLog(textos.versao[3] + std::to_string(v.platform_id));
        log.GravaLog(textos.versao[4] + Upper(v.csd));
        major = v.major;
    } else {
        log.GravaLog(textos.erro_versao);
    }
    const auto diretorio = [&](bool ok, const std::string& dir, const char* titulo,
                               const char* erro) {
        if (!ok) {
            log.GravaLog(erro);
            return;
        }
        log.GravaLog(titulo + Upper(dir));
        // Every listed file gets a line, even a missing one: LogDataArquivo then writes the
        // not-found text.
        for (const auto& nome : textos.arquivos) {
            log.LogDataArquivo(dir, nome, textos.nao_existe_arquivo);
        }
    };
    std::string dir;
    bool ok = system.CurrentDirectory(dir);
    diretorio(ok, dir, textos.diretorio_aplicacao, textos.erro_aplicacao);
    ok = system.SystemDirectory(dir);
    diretorio(ok, dir, textos.diretorio_sistema, textos.erro_sistema);
    return major;
}

}  // namespace qev
