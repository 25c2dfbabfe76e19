#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

namespace qev {

// One run of a driver: what an open starts and the next close ends. Every thread of the run
// (polling, reset, price change, receive) holds it and reads its own stop flag here, so that a
// thread that a close let go sees its own run stopped, never the flag of a later one.
struct Execucao {
    explicit Execucao(uint32_t n) : numero(n) {}
    const uint32_t numero;  // never 0
    std::atomic<bool> parar{false};

    bool Parada() const { return parar.load(); }
};

// The runs of one driver, and which one owns the driver's shared slots now. A part that owns a
// slot (a handle, a socket, an awaited acknowledgement) keeps the number of the run that took
// it and compares it, under the slot's own lock, with the number that a thread, a wait or a
// request carries before it acts: what a dead run started can reach only that run.
class Execucoes {
  public:
    // A new run: its number, which no earlier run had.
    std::shared_ptr<Execucao> Inicia() {
        const uint32_t n = ultima_.fetch_add(1) + 1;
        atual_.store(n);
        return std::make_shared<Execucao>(n);
    }
    // The close: no run is current until the next start.
    void Encerra() { atual_.store(0); }
    // The current run's number, 0 while none.
    uint32_t Atual() const { return atual_.load(); }
    bool EhAtual(uint32_t n) const { return n != 0 && n == atual_.load(); }

    // The number of the last run started, 0 before any.
    uint32_t Ultima() const { return ultima_.load(); }

  private:
    std::atomic<uint32_t> ultima_{0};
    std::atomic<uint32_t> atual_{0};
};

// The run that the calling thread works for: a run's thread names it as it starts, for its
// whole life. The host's threads have none (and keep none while they run a window procedure
// of the driver: a call on a run's thread keeps that run's).
inline thread_local const Execucao* execucao_da_thread = nullptr;

class AssumeExecucao {
  public:
    explicit AssumeExecucao(const Execucao* e) : anterior_(execucao_da_thread) {
        execucao_da_thread = e;
    }
    ~AssumeExecucao() { execucao_da_thread = anterior_; }
    AssumeExecucao(const AssumeExecucao&) = delete;
    AssumeExecucao& operator=(const AssumeExecucao&) = delete;

  private:
    const Execucao* anterior_;
};

// A call may act on a slot that the run numbered `dono` took: it comes from a host's thread,
// or from that run's own thread while it is not being stopped.
inline bool DaExecucao(uint32_t dono) {
    const Execucao* e = execucao_da_thread;
    return e == nullptr || (!e->Parada() && e->numero == dono);
}

// A call may act on the slots of `runs`: it comes from a host's thread, or from a thread of
// the current run that is not being stopped. What a dead run's thread asks is refused.
inline bool PodeAgir(const Execucoes& runs) {
    const Execucao* e = execucao_da_thread;
    return e == nullptr || (!e->Parada() && runs.EhAtual(e->numero));
}

}  // namespace qev
