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
        fila_.insert(fila_.end(), std::make_move_iterator(lote.begin()),
                     std::make_move_iterator(lote.end()));
    }
    cv_.notify_all();
}

std::vector<Notificacao> FilaNotificacoes::Retira() {
    std::vector<Notificacao> out;
    Retira(out);
    return out;
}

void FilaNotificacoes::Retira(std::vector<Notificacao>& saida) {
    // The lists change hands under the lock; the notifications are not moved one by one
    // while the receiver waits for it. The taker's emptied list keeps its room for the next
    // ones.
    saida.clear();
    std::lock_guard<std::mutex> lock(mu_);
    saida.swap(fila_);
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
