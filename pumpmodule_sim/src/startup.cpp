// What makes the pump-module core the simulator build: its table and its day log's start-up
// block.
#include <cstdio>
#include <string>

#include "common/ambiente.h"
#include "sim_build.h"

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

void LogInfoSistema(vormic::Driver& d) {
    qev::EscreveAmbiente(d.log, *d.P.system, TextosAmbienteSim());
    d.Log("VERS\xC3O MASTER\t\t\t\t" + std::to_string(d.perfil.versao));
    // Fixed texts of the block: none of them governs this build's timing.
    d.Log(Constante("DEL_POL_JEX\t\t\t\t", 300));
    d.Log(Constante("READ_TIMEOUT       \t\t", 100));
    d.Log(Constante("TENTA_READ         \t\t", 25));
    d.Log(Constante("WRITE_TIMEOUT      \t\t", 50));
    d.Log(Constante("TENTA_WRITE        \t\t", 3));
    d.Log(Constante("WAIT_RES_MSG       \t\t", 50));
    d.Log(Constante("PRIORIDADE_THREAD  \t\t", 2));
    d.Log(Constante("TEMPO MOSTRA VERSAO (min)\t", 15));
    d.Log(Constante("MAXRESET_MASTER    \t\t", 10));
}

}  // namespace

const vormic::Perfil kPerfilVormicSim{
    3101,  jex::kVormicSim, vormic::Variante::VormicSim, vormic::kTotaisVormicSim,
    false, LogInfoSistema,
};

std::unique_ptr<vormic::Driver> CriaDriver(const plat::Platform& platform, plat::Udp& udp,
                                           LinkUdpSim::Ganchos ganchos) {
    return std::make_unique<vormic::Driver>(
        platform, kPerfilVormicSim, [&udp, g = std::move(ganchos)](vormic::Driver& d) mutable {
            return std::make_unique<LinkUdpSim>(udp, d.log, d.espera_ack, GanchosDe(d, g));
        });
}

LinkUdpSim::Ganchos GanchosDe(vormic::Driver& d, LinkUdpSim::Ganchos g) {
    if (!g.pausa) g.pausa = [&d](uint32_t ms) { d.PausaDaThread(ms); };
    if (!g.terminar) g.terminar = [&d] { return d.TerminarChamador(); };
    if (!g.ack_de_comando) {
        g.ack_de_comando = [&d](const uint8_t* f, size_t n) { d.AckLidoNaEspera(f, n); };
    }
    if (!g.agora_ms) g.agora_ms = [&d] { return d.P.clock->MonotonicMs(); };
    return g;
}

}  // namespace vormicsim
