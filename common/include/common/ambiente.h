#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/day_log.h"
#include "platform/sysinfo.h"

namespace qev {

// The texts of the environment lines of a driver's start-up block.
struct TextosAmbiente {
    const char* computador;  // + the computer name
    const char* erro_computador;
    const char* usuario;  // + the user name
    const char* erro_usuario;
    const char* versao[5];  // + major, minor, build, platform id, service pack
    const char* erro_versao;
    const char* diretorio_aplicacao;  // + the current directory in upper case
    const char* erro_aplicacao;
    const char* diretorio_sistema;  // + the system directory in upper case
    const char* erro_sistema;
    std::vector<std::string> arquivos;  // whose dates are logged in each of the two folders
    const char* nao_existe_arquivo = "NAO EXISTE ARQUIVO ";  // + file + " EM " + folder
};

// The concentrator driver's texts.
const TextosAmbiente& TextosAmbienteQevMaster();

// Writes the computer, user, Windows version and the two folders with the dates of the
// driver's files. Returns the Windows major version read, 0 when it could not be read.
uint32_t EscreveAmbiente(DayLog& log, plat::SystemInfo& system, const TextosAmbiente& textos);

}  // namespace qev
