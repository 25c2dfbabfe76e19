// The day log's start-up block of this build.
#include <cstdio>
#include <string>

#include "common/ambiente.h"
#include "driver.h"

namespace vormicsim {

namespace {

const qev::TextosAmbiente& TextosAmbienteSim() {
    static const qev::TextosAmbiente textos{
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
        {"VORMIC.DLL", "TARVOACTIVEX.DLL", "FTD2XX.DLL"},
        "NAO EXISTE ARQUIVO ",
    };
    return textos;
}

// The label as it stands, then the value right-justified in three characters.
std::string Constante(const char* label, int value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%3d", label, value);
    return buf;
}

}  // namespace

void Driver::LogInfoSistema() {
    qev::EscreveAmbiente(log, *P.system, TextosAmbienteSim());
    Log("VERS\xC3O MASTER\t\t\t\t" + std::to_string(kVersao));
    // Fixed texts of the block: none of them governs this build's timing.
    Log(Constante("DEL_POL_JEX\t\t\t\t", 300));
    Log(Constante("READ_TIMEOUT       \t\t", 100));
    Log(Constante("TENTA_READ         \t\t", 25));
    Log(Constante("WRITE_TIMEOUT      \t\t", 50));
    Log(Constante("TENTA_WRITE        \t\t", 3));
    Log(Constante("WAIT_RES_MSG       \t\t", 50));
    Log(Constante("PRIORIDADE_THREAD  \t\t", 2));
    Log(Constante("TEMPO MOSTRA VERSAO (min)\t", 15));
    Log(Constante("MAXRESET_MASTER    \t\t", 10));
}

}  // namespace vormicsim
