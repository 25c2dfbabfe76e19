// The polling part's state.
#include "polling.h"

#include <algorithm>

namespace vormic {

int EstadoPolling::ModulosEmTurno() const {
    return std::min<int>(NUM_JEX_.load(), kMaxJex);
}

void EstadoPolling::AvancaJex() {
    const uint8_t atual = JEX_ATUAL_.load();
    JEX_ATUAL_.store(atual < ModulosEmTurno() ? static_cast<uint8_t>(atual + 1) : 1);
}

size_t EstadoPolling::MontaPoll(const plat::LocalTime& agora, uint32_t crc, int flag_abast) {
    std::fill(std::begin(BUF_POLLING_), std::end(BUF_POLLING_), 0);
    return jex::MontaFramePolling(BUF_POLLING_, JEX_ATUAL_.load(), agora, crc, flag_abast);
}

void EstadoPolling::Inicializa(uint32_t agora) {
    {
        std::lock_guard<std::mutex> hold(bico_lock_);
        for (auto& modulo : TAB_BICO_) {
            for (auto& bomba : modulo) {
                for (auto& bico : bomba) bico = EntradaBico{};
            }
        }
        for (int m = 1; m <= kMaxJex; ++m) {
            for (int p = 1; p <= kMaxBomba; ++p) TAB_BICO_[m][p][1].STATUS_EM_CACHE = 1;
        }
    }
    for (int m = 1; m <= kMaxJex; ++m) FALHA_JEX_[m].store(1);
    for (int m = 1; m <= ModulosEmTurno(); ++m) TICK_VERSAO_[m].store(agora);
}

uint8_t EstadoPolling::CONTA_FALHA(int m) const {
    return Modulo(m) ? CONTA_FALHA_[m].load() : 0;
}

void EstadoPolling::ContaFalha(int m) {
    if (Modulo(m) && CONTA_FALHA_[m].load() < 5) ++CONTA_FALHA_[m];
}

void EstadoPolling::ZeraFalha(int m) {
    if (Modulo(m)) CONTA_FALHA_[m].store(0);
}

bool EstadoPolling::FALHA_JEX(int m) const {
    return Modulo(m) && FALHA_JEX_[m].load() != 0;
}

void EstadoPolling::MarcaFalhaJex(int m) {
    if (m >= 1 && m <= kMaxJex) FALHA_JEX_[m].store(1);
}

void EstadoPolling::LimpaFalhaJex(int m) {
    if (Modulo(m)) FALHA_JEX_[m].store(0);
}

bool EstadoPolling::TodosFalharam() const {
    for (int m = 1; m <= kMaxJex; ++m) {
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
    if (CONTA_RESET_MASTER_.load() < 8) ++CONTA_RESET_MASTER_;
}

EntradaBico EstadoPolling::Bico(int m, int p, int n) const {
    if (!Modulo(m) || p < 0 || p > kMaxBomba || n < 0 || n > kMaxBico) return {};
    std::lock_guard<std::mutex> hold(bico_lock_);
    return TAB_BICO_[m][p][n];
}

bool EstadoPolling::AlteraBico(int m, int p, int n,
                               const std::function<void(EntradaBico&)>& altera) {
    if (!Modulo(m) || p < 0 || p > kMaxBomba || n < 0 || n > kMaxBico) return false;
    std::lock_guard<std::mutex> hold(bico_lock_);
    altera(TAB_BICO_[m][p][n]);
    return true;
}

void EstadoPolling::LimpaMarcasCache() {
    std::lock_guard<std::mutex> hold(bico_lock_);
    for (auto& modulo : TAB_BICO_) {
        for (auto& bomba : modulo) {
            for (auto& bico : bomba) {
                bico.TOT_EM_CACHE = 0;
                bico.PPL_EM_CACHE = 0;
                bico.STATUS_EM_CACHE = 0;
                bico.PPL_INFORMADO = 0;
            }
        }
    }
}

}  // namespace vormic
