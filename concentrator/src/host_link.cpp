// The host's window and the PostRecebido hand-shake.
#include "host_link.h"

namespace qev {

void LigacaoHost::LiberaPolling() {
    {
        // The flag is set under post_lock_, so a waiter between its predicate check and its sleep
        // cannot miss the notify.
        std::lock_guard<std::mutex> hold(post_lock_);
        FLAG_POLLING_.store(1);
    }
    post_cv_.notify_all();
}

void LigacaoHost::Envia(uint32_t msg, uint32_t wparam, int32_t lparam) {
    window_.Send(HWINDOW_.load(), msg, wparam, lparam);
}

void LigacaoHost::Posta(uint32_t msg, uint32_t wparam, int32_t lparam) {
    window_.Post(HWINDOW_.load(), msg, wparam, lparam);
}

void LigacaoHost::AguardaPostRecebido(const std::atomic<bool>& parar) {
    std::unique_lock<std::mutex> hold(post_lock_);
    post_cv_.wait(hold, [&] { return FLAG_POLLING_.load() == 1 || parar.load(); });
}

void LigacaoHost::Interrompe(std::atomic<bool>& parar) {
    {
        // Set under the same lock for the same reason, so AguardaPostRecebido cannot sleep past a
        // stop.
        std::lock_guard<std::mutex> hold(post_lock_);
        parar.store(true);
    }
    post_cv_.notify_all();
}

}  // namespace qev
