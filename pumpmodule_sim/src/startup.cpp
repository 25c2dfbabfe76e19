// The day log's start-up block of this build.
#include <cstdio>
#include <string>

#include "common/ambiente.h"
#include "driver_sim.h"

namespace vormicsim {

namespace {

// The concentrator driver's texts (blanks, "NAO EXISTE ARQUIVO "), with this driver's files.
const qev::TextosAmbiente& TextosAmbienteSim() {
    static const qev::TextosAmbiente textos = [] {
        qev::TextosAmbiente t = qev::TextosAmbienteQevMaster();
        t.arquivos = {"VORMIC.DLL", "TARVOACTIVEX.DLL", "FTD2XX.DLL"};
        return t;
    }();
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
