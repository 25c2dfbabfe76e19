// The host's window and the PostRecebido hand-shake.
#include "common/host_link.h"

#include <utility>

#include "common/execucao.h"

namespace qev {

LigacaoHost::LigacaoHost(plat::Window& window, Opcoes opcoes)
    : window_(window),
      relogio_ms_(std::move(opcoes.relogio_ms)),
      janela_(opcoes.janela_inicial),
      sync_(opcoes.sync ? *opcoes.sync : plat::SystemSync()) {}

void LigacaoHost::Libera(bool estampa) {
    {
        std::lock_guard<std::mutex> hold(post_lock_);
        FLAG_POLLING_.store(1);
        // Polling first, then the stamp.
        if (estampa && relogio_ms_) TICK_POST_RECEBIDO_.store(relogio_ms_());
    }
    sync_.WakeAll(post_cv_);
}

void LigacaoHost::PostRecebido() {
    Libera(true);
}

void LigacaoHost::LiberaPolling() {
    Libera(false);
}

void LigacaoHost::Envia(uint32_t msg, uint32_t wparam, int32_t lparam) {
    // A host's own thread (an answer from a cache) is no thread that a close waits for.
    const bool da_execucao = execucao_da_thread != nullptr;
    if (da_execucao) ++em_envio_;
    window_.Send(janela_.load(), msg, wparam, lparam);
    if (da_execucao) --em_envio_;
}

void LigacaoHost::Posta(uint32_t msg, uint32_t wparam, int32_t lparam) {
    window_.Post(janela_.load(), msg, wparam, lparam);
}

void LigacaoHost::AguardaPostRecebido(const std::atomic<bool>& parar) {
    std::unique_lock<std::mutex> hold(post_lock_);
    sync_.WaitFor(hold, post_cv_, 0xFFFFFFFFu,
                  [&] { return FLAG_POLLING_.load() == 1 || parar.load(); });
}

void LigacaoHost::Interrompe(std::atomic<bool>& parar) {
    {
        std::lock_guard<std::mutex> hold(post_lock_);
        parar.store(true);
    }
    sync_.WakeAll(post_cv_);
}

}  // namespace qev
