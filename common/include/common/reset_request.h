#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/day_log.h"
#include "platform/sync.h"

namespace qev {

// The hand-over of a master reset to a driver's reset thread: the requested master, the time
// of the hand-over and the thread's busy state. Only the request, the reset thread and the
// start of a new run write them.
class PedidoReset {
  public:
    static constexpr uint32_t kPresoMs = 5000;  // a hand-over older than this is stuck

    // What one request does, decided by Decide.
    enum class Passo {
        Entregar,         // handed over: Entrega, then the event is signalled
        Soltar,           // the pending one counts as stuck: the event is cleared
        InformarOcupada,  // the busy line, once per hand-over
        Nada,
    };
    // `livre`: nothing holds a new request back (the concentrator's: the thread is not busy;
    // the pump-module's: no reset in course). `pode_soltar`: a stuck request may be dropped.
    Passo Decide(uint32_t agora_ms, bool livre, bool pode_soltar) {
        if (livre) return Passo::Entregar;
        if (pode_soltar && Preso(agora_ms)) return Passo::Soltar;
        return PrimeiraVezOcupado() ? Passo::InformarOcupada : Passo::Nada;
    }

    bool Ocupado() const { return ocupado_.load() != 0; }
    // Times on a 32-bit millisecond clock; the difference holds across its wrap.
    bool Preso(uint32_t agora_ms) const { return agora_ms - pedido_ms_.load() > kPresoMs; }
    // Written before the event is signalled; the thread reads the master once it wakes.
    void Entrega(int master, uint32_t agora_ms) {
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
    // A new run.
    void Zera() {
        ocupado_ = 0;
        ocupado_logado_ = 0;
    }

  private:
    std::atomic<uint8_t> master_{0};
    std::atomic<uint32_t> pedido_ms_{0};
    std::atomic<uint8_t> ocupado_{0};
    std::atomic<uint8_t> ocupado_logado_{0};
};

// One run of a driver's master-reset thread: its stop flag and the event that wakes it.
struct ContextoThreadReset {
    std::atomic<bool> parar{false};
    std::shared_ptr<plat::Event> hEventoReset;
};

struct TextosThreadReset {
    const char* iniciada;
    const char* terminar_main;  // woken while the polling thread stops
    const char* finalizada;
};

// A driver's reset thread: waits for a request 200 ms at a time (an empty wait clears busy,
// then runs `ocioso` when given), ends on its stop flag or on a request while the polling
// thread stops (`terminar_main`), pauses 100 ms and runs `reseta`. When that reset a master
// (true), a request signalled during the reset is dropped.
void ExecutaThreadReset(PedidoReset& pedido, ContextoThreadReset& ctx,
                        const std::function<bool()>& terminar_main,
                        const std::function<bool()>& reseta, DayLog& log, plat::Sync& sync,
                        const TextosThreadReset& textos,
                        const std::function<void()>& ocioso = nullptr);

}  // namespace qev
