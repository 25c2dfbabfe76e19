// The polling part's state.
#include "polling.h"

#include <algorithm>

namespace vormic {

int EstadoPolling::ModulosEmTurno() const {
    // NUM_JEX is kept as the raw byte, so it is capped here to keep every loop over the 1..kMaxJex
    // tables in bounds; for example, NUM_JEX 20 gives 16 and NUM_JEX 0 gives 0.
    return std::min<int>(NUM_JEX_.load(), jex::kMaxJex);
}

void EstadoPolling::AvancaJex() {
    const uint8_t atual = JEX_ATUAL_.load();
    // Runs round the polled modules: with 3 modules the order is 1, 2, 3, 1. A current value of 0
    // moves to 1, and any value at or past the count falls back to 1, which covers a count that
    // has shrunk.
    JEX_ATUAL_.store(atual < ModulosEmTurno() ? static_cast<uint8_t>(atual + 1) : 1);
}

size_t EstadoPolling::MontaPoll(const plat::LocalTime& agora, uint32_t crc, int flag_abast) {
    std::fill(std::begin(BUF_POLLING_), std::end(BUF_POLLING_), 0);
    return jex::MontaFramePolling(BUF_POLLING_, JEX_ATUAL_.load(), agora, crc, flag_abast);
}

void EstadoPolling::Inicializa(uint32_t agora) {
    for (int m = 1; m <= jex::kMaxJex; ++m) FALHA_JEX_[m].store(1);
    for (int m = 1; m <= ModulosEmTurno(); ++m) TICK_VERSAO_[m].store(agora);
}

uint8_t EstadoPolling::CONTA_FALHA(int m) const {
    return Modulo(m) ? CONTA_FALHA_[m].load() : 0;
}

void EstadoPolling::ContaFalha(int m) {
    // The count stops at 5 rather than growing further.
    if (Modulo(m) && CONTA_FALHA_[m].load() < 5) ++CONTA_FALHA_[m];
}

void EstadoPolling::ZeraFalha(int m) {
    if (Modulo(m)) CONTA_FALHA_[m].store(0);
}

bool EstadoPolling::FALHA_JEX(int m) const {
    return Modulo(m) && FALHA_JEX_[m].load() != 0;
}

void EstadoPolling::MarcaFalhaJex(int m) {
    if (jex::ModuloValido(m)) FALHA_JEX_[m].store(1);
}

void EstadoPolling::LimpaFalhaJex(int m) {
    if (Modulo(m)) FALHA_JEX_[m].store(0);
}

bool EstadoPolling::TodosFalharam() const {
    // Index 0, the "no module" slot, is not part of the check.
    for (int m = 1; m <= jex::kMaxJex; ++m) {
        if (FALHA_JEX_[m].load() == 0) return false;
    }
    return true;
}

void EstadoPolling::DefineTickVersao(int m, uint32_t tick) {
    if (Modulo(m)) TICK_VERSAO_[m].store(tick);
}

uint32_t EstadoPolling::TICK_VERSAO(int m) const {
    return Modulo(m) ? TICK_VERSAO_[m].load() : 0;
}

void EstadoPolling::ContaResetMaster() {
    // The count stops at 8.
    if (CONTA_RESET_MASTER_.load() < 8) ++CONTA_RESET_MASTER_;
}

}  // namespace vormic
