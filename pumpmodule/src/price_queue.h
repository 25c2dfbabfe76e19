#pragma once
// The price changes that wait for their confirmation (status 13), in the order they go out.
// The host's thread queues, ThreadTrocaPreco sends, the answer analysis confirms and the
// close empties: all under the queue's one lock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/sync.h"

namespace vormic {

class FilaTrocaPreco {
  public:
    explicit FilaTrocaPreco(plat::Sync& sync = plat::SystemSync()) : sync_(sync) {}

    // The least time between two sends when no confirmation came in between.
    static constexpr int32_t kPausaMs = 5000;

    struct Troca {
        int modulo = 0, bomba = 0, bico = 0;
        int32_t preco = 0;
        int tipo = 0;  // 0-3, the type digit of command 08
    };

    // At open: the next change may go out at once (the close left the queue empty).
    void Zera();
    // One change more, at the back; a nozzle holds one change at most, so a new change for
    // a nozzle already queued replaces its price and type where it stands. False, and
    // nothing queued, for an address outside modules 1-16, pumps and nozzles 1-4.
    bool Inclui(const Troca& t);
    // The sender's wait: until a change is due at the clock `agora` (the first at once, the
    // next at once after a confirmation, else more than kPausaMs after the last send) or
    // `parar` holds, false then. A change due moves to the back, counts as sent with its
    // price, stamps TICK_TROCA_PRECO and holds back the next.
    bool Proxima(Troca& out, const std::function<uint32_t()>& agora,
                 const std::atomic<bool>& parar);
    // A status 13 of (m, p, n): the next change may go out at once. The nozzle's change
    // leaves the queue when the price sent is the latest one ordered, else it goes out next.
    // The price to cache (price × 10 + type) when a change of that nozzle was sent.
    std::optional<int32_t> Confirma(int m, int p, int n);
    // The hand-over of `t` was refused: it did not go out, so it counts as sent no more.
    void Recusada(const Troca& t);
    // At close, after the sender has ended.
    void Esvazia();
    // Wakes the sender to look again (a stop, or a clock that moved).
    void Acorda();

    // Set to 0 after each send; while 0 the analysis holds back the status 6 event.
    bool TROCA_PRECO_LIBERADA() const { return TROCA_PRECO_LIBERADA_.load() != 0; }
    uint32_t TICK_TROCA_PRECO() const;
    // The changes in the order they go out.
    std::vector<Troca> Fila() const;
    // How many hand-overs were refused so far.
    uint64_t Recusadas() const;

  private:
    struct No {
        Troca pedida;
        std::optional<Troca> enviada;   // the price and type last sent
        std::optional<Troca> anterior;  // what `enviada` held before the last send
    };
    std::deque<No>::iterator Busca(int m, int p, int n);  // under lock_

    mutable std::mutex lock_;
    std::condition_variable acorda_;
    plat::Sync& sync_;
    std::deque<No> fila_;                           // guarded by lock_; the front goes out next
    uint32_t tick_ = 0;                             // TICK_TROCA_PRECO, guarded by lock_; 0 at load
    uint64_t chamadas_ = 0;                         // Acorda calls, guarded by lock_
    uint64_t recusadas_ = 0;                        // guarded by lock_
    std::atomic<uint8_t> TROCA_PRECO_LIBERADA_{1};  // written under lock_
};

}  // namespace vormic
