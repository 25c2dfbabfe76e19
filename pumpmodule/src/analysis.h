#pragma once
// The answer analysis's own state: what it remembers between answers. Written by the polling
// thread alone (and at open, while that thread does not run); the tests read it.
#include <atomic>
#include <cstdint>
#include <functional>

namespace vormic {

class EstadoAnalise {
  public:
    static constexpr int kModulos = 16;
    static constexpr int kBombas = 4;
    static constexpr int kBicos = 4;

    // The last record whose FLAG_ABAST was '2' or above: address and both totals as read.
    struct UltimoAbast {
        uint32_t jex_bo_bi = 0;
        uint32_t total_ini = 0;
        uint32_t total_fin = 0;
        bool operator==(const UltimoAbast&) const = default;
    };

    // At open: the CRC-error count and the last repeated-record check start again.
    void Zera() {
        CONTA_ERRO_CRC_.store(0);
        ultimo_ini_.store(0);
        ultimo_fin_.store(0);
        ultimo_w_.store(0);
    }

    uint32_t CONTA_ERRO_CRC() const { return CONTA_ERRO_CRC_.load(); }
    void ContaErroCrc() { ++CONTA_ERRO_CRC_; }

    UltimoAbast ULTIMO_ABAST() const {
        return {ultimo_w_.load(), ultimo_ini_.load(), ultimo_fin_.load()};
    }
    void DefineUltimoAbast(const UltimoAbast& u) {
        ultimo_w_.store(u.jex_bo_bi);
        ultimo_ini_.store(u.total_ini);
        ultimo_fin_.store(u.total_fin);
    }

    // TOT_ANTERIOR of a nozzle (m 1-16, p and n 0-4); it lives as long as the library.
    uint32_t TOT_ANTERIOR(int m, int p, int n) const {
        return Dentro(m, p, n) ? TOT_ANTERIOR_[m][p][n].load() : 0;
    }
    void DefineTotAnterior(int m, int p, int n, uint32_t v) {
        if (Dentro(m, p, n)) TOT_ANTERIOR_[m][p][n].store(v);
    }

    // The simulator build writes a module's version once per loaded library: true the first
    // time for module m.
    bool PrimeiraVersao(int m) {
        return m >= 1 && m <= kModulos && !VERSAO_LOGADA_[m].exchange(true);
    }

    // The pause between the events of one answer; a test may count them instead of waiting.
    std::function<void(uint32_t ms)> pausa;

    static bool Dentro(int m, int p, int n) {
        return m >= 1 && m <= kModulos && p >= 0 && p <= kBombas && n >= 0 && n <= kBicos;
    }

  private:
    std::atomic<uint32_t> CONTA_ERRO_CRC_{0};
    std::atomic<uint32_t> ultimo_w_{0};
    std::atomic<uint32_t> ultimo_ini_{0};
    std::atomic<uint32_t> ultimo_fin_{0};
    std::atomic<uint32_t> TOT_ANTERIOR_[kModulos + 1][kBombas + 1][kBicos + 1] = {};
    std::atomic<bool> VERSAO_LOGADA_[kModulos + 1] = {};
};

}  // namespace vormic
