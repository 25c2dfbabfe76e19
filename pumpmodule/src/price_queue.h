#pragma once
// The price changes that wait for their confirmation. The queue itself comes with the
// price-change part; the answer analysis already confirms changes through it.
#include <atomic>
#include <cstdint>

namespace vormic {

class FilaTrocaPreco {
  public:
    // At open: the next change may go out at once.
    void Zera() { TROCA_PRECO_LIBERADA_.store(1); }
    // A status 13 of (m, p, n): its change leaves the queue, if queued, and the next may go
    // out at once.
    void Confirma(int m, int p, int n) {
        (void)m, (void)p, (void)n;
        TROCA_PRECO_LIBERADA_.store(1);
    }
    // A change went out: the next waits for its confirmation.
    void MarcaEnviada() { TROCA_PRECO_LIBERADA_.store(0); }
    // Set to 0 after each send; while 0 the analysis holds back the status 6 event.
    bool TROCA_PRECO_LIBERADA() const { return TROCA_PRECO_LIBERADA_.load() != 0; }

  private:
    std::atomic<uint8_t> TROCA_PRECO_LIBERADA_{1};
};

}  // namespace vormic
