#pragma once
#include <atomic>
#include <cstdint>

namespace qev {

// The hand-over of a master reset to the reset thread: the requested master, the time of
// the hand-over and the thread's busy state. Only QevMasterReset, the reset thread and the
// start of a new run write them.
class PedidoReset {
  public:
    static constexpr uint64_t kPresoMs = 5000;  // a hand-over older than this is stuck

    bool Ocupado() const { return ocupado_.load() != 0; }
    bool Preso(uint64_t agora_ms) const { return agora_ms - pedido_ms_.load() > kPresoMs; }
    // Written before the event is signalled; the thread reads the master once it wakes.
    void Entrega(int master, uint64_t agora_ms) {
        pedido_ms_ = agora_ms;
        master_ = static_cast<uint8_t>(master);
        ocupado_logado_ = 0;
    }
    // True the first time it is called since the last hand-over (the busy line once).
    bool PrimeiraVezOcupado() { return ocupado_logado_.exchange(1) == 0; }
    int Master() const { return master_.load(); }

    // The reset thread woke on a request; 200 ms passed without one, or the request was stuck.
    void MarcaOcupado() { ocupado_ = 1; }
    void Libera() { ocupado_ = 0; }
    // A new run (no master open).
    void Zera() {
        ocupado_ = 0;
        ocupado_logado_ = 0;
    }

  private:
    std::atomic<uint8_t> master_{0};
    std::atomic<uint64_t> pedido_ms_{0};  // monotonic time of the last hand-over
    std::atomic<uint8_t> ocupado_{0};
    std::atomic<uint8_t> ocupado_logado_{0};
};

}  // namespace qev
