// The host's window and the PostRecebido hand-shake.
#include "host_link.h"

namespace vormic {

void LigacaoHost::EnviaEvento(uint32_t msg, uint32_t wparam, int32_t lparam) {
    SuspendePolling();
    ++em_envio_;
    window_.Send(hWdHandle_.load(), msg, wparam, lparam);
    --em_envio_;
}

void LigacaoHost::Posta(uint32_t msg, uint32_t wparam, int32_t lparam) {
    window_.Post(hWdHandle_.load(), msg, wparam, lparam);
}

}  // namespace vormic
