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

  private:
    std::atomic<uint32_t> ultima_{0};
    std::atomic<uint32_t> atual_{0};
};

}  // namespace qev
