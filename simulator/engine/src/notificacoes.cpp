#include "simulator/notificacoes.h"

#include <chrono>

namespace sim {

void FilaNotificacoes::Notifica(Notificacao n) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        fila_.push_back(std::move(n));
    }
    cv_.notify_all();
}

void FilaNotificacoes::NotificaLote(std::vector<Notificacao>& lote) {
    if (lote.empty()) return;
    {
        std::lock_guard<std::mutex> lock(mu_);
        for (Notificacao& n : lote) fila_.push_back(std::move(n));
    }
    cv_.notify_all();
}

std::vector<Notificacao> FilaNotificacoes::Retira() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Notificacao> out(std::make_move_iterator(fila_.begin()),
                                 std::make_move_iterator(fila_.end()));
    fila_.clear();
    return out;
}

bool FilaNotificacoes::Espera(const std::function<bool(const Notificacao&)>& pred, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        for (const auto& n : fila_)
            if (pred(n)) return true;
        return false;
    });
}

}  // namespace sim
