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

// The acknowledgements (answer 12) awaited: a command's, armed once its frame is written and
// naming the module it went to, and a fuelling record's, naming the module whose record was
// acknowledged. Each is its module's: an answer 12 of another module ends neither, and the
// failures meanwhile count on the module waited for (the command's first).
class EsperaAck {
  public:
    EsperaAck() = default;
    // The wait is the current run's: a thread of an ended run arms nothing.
    explicit EsperaAck(const qev::Execucoes& execucoes) : execucoes_(&execucoes) {}

    // The one wait: a command's (`de_comando`) or a record's, for `modulo`.
    void Arma(int modulo, bool de_comando) {
        std::lock_guard<std::mutex> hold(lock_);
        if (!DaExecucaoAtual()) return;
        comando_ = de_comando;
        modulo_comando_ = modulo;
        registro_ = !de_comando;
        modulo_registro_ = modulo;
        Publica();
    }
    // A fuelling record awaits its ACK, and a command's wait, if one is armed, stays armed.
    void ArmaMantendoComando(int modulo) {
        std::lock_guard<std::mutex> hold(lock_);
        if (!DaExecucaoAtual()) return;
        registro_ = true;
        modulo_registro_ = modulo;
        Publica();
    }
    // Every wait ends (a failure, the open): the module of the command that awaited its
    // acknowledgement, -1 when none did.
    int Limpa() {
        std::lock_guard<std::mutex> hold(lock_);
        const int m = comando_ ? modulo_comando_ : -1;
        comando_ = registro_ = false;
        Publica();
        return m;
    }
    // The link read an ACK of `modulo` while a record's ACK was awaited: true when it was that
    // record's module, whose wait ends.
    bool LimpaAckDe(int modulo) {
        std::lock_guard<std::mutex> hold(lock_);
        if (!registro_ || modulo_registro_ != modulo) return false;
        registro_ = false;
        Publica();
        return true;
    }

    // An answer 12 with ACK of `modulo`: the waits of that module end, and a command's also
    // ends the count of ACK frames sent again. True when a command's wait ended.
    bool AckRecebido(int modulo) {
        std::lock_guard<std::mutex> hold(lock_);
        const bool de_comando = comando_ && modulo_comando_ == modulo;
        if (de_comando) {
            CONTA_TENTATIVA_ACK_.store(0);
            comando_ = false;
        }
        if (registro_ && modulo_registro_ == modulo) registro_ = false;
        Publica();
        return de_comando;
    }
    // The module polled on (answer 01) while its ACK was awaited: the ACK frame goes again, up to
    // five times, each counted once it went (its wait may meanwhile end a command's); the sixth
    // time the waits are given up (`Desiste`: the module of the command that awaited, else -1).
    bool PodeReenviar() const { return CONTA_TENTATIVA_ACK_.load() <= 4; }
    uint8_t AckReenviado() { return ++CONTA_TENTATIVA_ACK_; }
    int Desiste() {
        CONTA_TENTATIVA_ACK_.store(0);
        return Limpa();
    }
    // ACK frames sent again; it lives as long as the library, from one wait to the next.
    uint8_t CONTA_TENTATIVA_ACK() const { return CONTA_TENTATIVA_ACK_.load(); }
    void DefineTentativaAck(uint8_t n) { CONTA_TENTATIVA_ACK_.store(n); }
    bool AGUARDA_ACK() const { return AGUARDA_ACK_; }
    bool AGUARDA_ACK_CMD() const { return AGUARDA_ACK_CMD_; }
    // The module waited for: the command's while one waits, else the record's.
    int Modulo() const { return modulo_; }

  private:
    bool DaExecucaoAtual() const { return !execucoes_ || qev::PodeAgir(*execucoes_); }
    // What the other threads read, from the waits; under lock_.
    void Publica() {
        AGUARDA_ACK_ = comando_ || registro_;
        AGUARDA_ACK_CMD_ = comando_;
        modulo_ = comando_ ? modulo_comando_ : modulo_registro_;
    }

    const qev::Execucoes* execucoes_ = nullptr;
    std::mutex lock_;  // the waits, one change at a time
    bool comando_ = false;
    int modulo_comando_ = 0;
    bool registro_ = false;
    int modulo_registro_ = 0;
    std::atomic<bool> AGUARDA_ACK_{false};
    std::atomic<bool> AGUARDA_ACK_CMD_{false};
    std::atomic<int> modulo_{0};
    std::atomic<uint8_t> CONTA_TENTATIVA_ACK_{0};
};

}  // namespace vormic
