#pragma once
// Flags that several parts of the pump-module driver read. Each has one writer, named here;
// the others only read it.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/execucao.h"

namespace vormic {

struct Sinais {
    std::atomic<bool> FLAG_TERMINAR_THREAD{false};  // lifecycle: set by CloseDevice
    std::atomic<bool> RESET_EM_CURSO{false};        // reset part: the master is closed for a reset
    // lifecycle: a run starts at each open and ends at the close; a thread of an older run
    // acts on nothing of a later one.
    qev::Execucoes execucoes;
};

// The acknowledgement (answer 12) awaited: armed when the awaited frame is written, naming the
// module it was written to, so that failures meanwhile count on that module.
class EsperaAck {
  public:
    EsperaAck() = default;
    // The wait is the current run's: a thread of an ended run arms nothing.
    explicit EsperaAck(const qev::Execucoes& execucoes) : execucoes_(&execucoes) {}

    void Arma(int modulo, bool de_comando) {
        std::lock_guard<std::mutex> hold(lock_);
        if (!DaExecucaoAtual()) return;
        modulo_ = modulo;
        AGUARDA_ACK_CMD_ = de_comando;
        AGUARDA_ACK_ = true;
    }
    // A fuelling record awaits its ACK, and a command's wait, if one is armed, stays armed.
    void ArmaMantendoComando(int modulo) {
        std::lock_guard<std::mutex> hold(lock_);
        if (!DaExecucaoAtual()) return;
        modulo_ = modulo;
        AGUARDA_ACK_ = true;
    }
    void Limpa() {
        std::lock_guard<std::mutex> hold(lock_);
        AGUARDA_ACK_ = false;
        AGUARDA_ACK_CMD_ = false;
    }
    void LimpaAck() { AGUARDA_ACK_ = false; }

    // An answer 12 with ACK: the wait ends, and a command's also ends the count of ACK frames
    // sent again. True when the wait was a command's.
    bool AckRecebido() {
        const bool de_comando = AGUARDA_ACK_CMD_.load();
        if (de_comando) CONTA_TENTATIVA_ACK_.store(0);
        Limpa();
        return de_comando;
    }
    // The module polled on (answer 01) while its ACK was awaited: the ACK frame goes again, up to
    // five times, each counted once it went (its wait may meanwhile end a command's); the sixth
    // time the wait is given up (`Desiste`: true when a command awaited the ACK).
    bool PodeReenviar() const { return CONTA_TENTATIVA_ACK_.load() <= 4; }
    uint8_t AckReenviado() { return ++CONTA_TENTATIVA_ACK_; }
    bool Desiste() {
        CONTA_TENTATIVA_ACK_.store(0);
        const bool de_comando = AGUARDA_ACK_CMD_.load();
        Limpa();
        return de_comando;
    }
    // ACK frames sent again; it lives as long as the library, from one wait to the next.
    uint8_t CONTA_TENTATIVA_ACK() const { return CONTA_TENTATIVA_ACK_.load(); }
    void DefineTentativaAck(uint8_t n) { CONTA_TENTATIVA_ACK_.store(n); }
    bool AGUARDA_ACK() const { return AGUARDA_ACK_; }
    bool AGUARDA_ACK_CMD() const { return AGUARDA_ACK_CMD_; }
    int Modulo() const { return modulo_; }

  private:
    bool DaExecucaoAtual() const { return !execucoes_ || qev::PodeAgir(*execucoes_); }

    const qev::Execucoes* execucoes_ = nullptr;
    std::mutex lock_;  // an arming and the open's clearing, one at a time
    std::atomic<bool> AGUARDA_ACK_{false};
    std::atomic<bool> AGUARDA_ACK_CMD_{false};
    std::atomic<int> modulo_{0};
    std::atomic<uint8_t> CONTA_TENTATIVA_ACK_{0};
};

}  // namespace vormic
