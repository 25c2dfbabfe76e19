#pragma once
// The export arguments' rules and the exports' return codes, for both builds of the driver.
#include <cstdint>
#include <string>

#include "common/day_log.h"
#include "jex_codec.h"

namespace vormic {

// Every code an export of either build returns. A number that means more than one thing has
// a name for each.
enum class Retorno : int32_t {
    Ok = 1,
    // The arguments, in the order they are tested.
    ModuloInvalido = -1,
    BombaInvalida = -2,
    BicoInvalido = -3,
    TipoOuValorInvalido = -4,      // price or volume type, or a value beyond its field
    ArgumentoInvalido = -5,        // module type or mode, tag number or flag
    TagInvalida = -6,              // a tag that is no tag, or whose CRC does not match
    NaoSuportada = -7,             // not offered by this build, or an unknown special command
    DriverFechado = -8,            // a command export while the polling thread does not run
    ThreadsAnterioresAtivas = -8,  // OpenDevice: a thread an earlier close let go still runs
    ThreadNaoCriada = -8,          // Vormic's OpenDevice: the polling thread was not made
    // The open and the hand-over of a frame to the polling thread.
    JanelaInvalida = -9,
    SemEventoSaida = -10,
    SemEventoEspera = -11,
    SemEventoComando = -12,  // also VormicSim's polling thread that could not be made;
                             // Vormic: its queue of own frames is full
    MasterJaAberto = -13,    // Vormic's OpenDevice; VormicSim: its socket is already set up
    MasterFechado = -13,     // Vormic's hand-over while the master is closed
    ThreadNaoRetomada = -14,
    FilaCheia = -16,             // the hand-over: the host's command queue is full
    SocketNaoConfigurado = -15,  // VormicSim's OpenDevice
    FlagInvalida = -1,           // VormicSim's ObtemAbastecimento
    // VormicSim's hand-over and its receive event.
    SemEventoComandoSim = -1,
    SemLigacaoSim = -2,
    SemEventoSocket = -1,
    SemEventoReset = -1,  // Vormic's reset thread
    // Vormic's reset and price threads.
    ThreadAuxNaoCriada = -2,
    ThreadAuxNaoRetomada = -3,
};

constexpr int32_t Codigo(Retorno r) {
    return static_cast<int32_t>(r);
}

// Module, pump, nozzle, type, mode and flag count by their low byte, read as signed.
inline int Baixo(int32_t v) {
    return static_cast<int8_t>(static_cast<uint8_t>(v & 0xFF));
}

inline int32_t JexBoBi(int m, int p, int n) {
    return m * 100 + p * 10 + n;
}

// Module 1-16, pump 1-4, nozzle 1-4: Ok when all hold, else the first that fails.
inline Retorno ConfereBoBi(int m, int p, int n) {
    if (!jex::ModuloValido(m)) return Retorno::ModuloInvalido;
    if (!jex::BombaValida(p)) return Retorno::BombaInvalida;
    if (!jex::BicoValido(n)) return Retorno::BicoInvalido;
    return Retorno::Ok;
}

// Prices and volumes fill six digits of the frame: a wider or negative value would put a cut
// or a stray character into it.
constexpr int32_t kMaxValor = 999999;

using BuilderBoBi = size_t (*)(jex::Frame&, int, int, int);

// The exports of one nozzle that only send their command: the tests, the line, the frame.
template <class Driver>
int32_t ComandoBoBi(Driver& d, int32_t m32, int32_t p32, int32_t n32, const char* linha,
                    BuilderBoBi monta) {
    const int m = Baixo(m32), p = Baixo(p32), n = Baixo(n32);
    if (const Retorno r = ConfereBoBi(m, p, n); r != Retorno::Ok) return Codigo(r);
    if (!d.ThreadAtiva()) return Codigo(Retorno::DriverFechado);
    d.Log(linha + qev::Num(JexBoBi(m, p, n)));
    jex::Frame f = {};
    const size_t tam = monta(f, m, p, n);
    return d.EnviaComandoThread(f, tam);
}

}  // namespace vormic
