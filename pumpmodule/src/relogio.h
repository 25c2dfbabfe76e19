#pragma once
#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace vormic {

// The driver's one time base: milliseconds since the library was loaded, on 32 bits, so it
// wraps after 49.7 days. Differences are taken as signed 32-bit numbers.
class Relogio32 {
  public:
    explicit Relogio32(plat::Clock& clock) : clock_(clock), base_(clock.MonotonicMs()) {}
    // The library counts from its load, which comes before its driver is made.
    void ContaDesde(uint64_t carga_ms) { base_.store(carga_ms); }
    uint32_t Agora() const { return static_cast<uint32_t>(clock_.MonotonicMs() - base_.load()); }
    // a - b in milliseconds, across a wrap.
    static int32_t Diferenca(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

  private:
    plat::Clock& clock_;
    std::atomic<uint64_t> base_;
};

}  // namespace vormic
