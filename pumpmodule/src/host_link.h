#pragma once
#include <atomic>
#include <cstdint>

#include "platform/window.h"
#include "relogio.h"

namespace vormic {

constexpr uint32_t kJanelaInvalida = 0xFFFFFFFF;

// The host's window and the PostRecebido hand-shake: `hWdHandle`, `FLAG_POLLING` and
// `TICK_POST_RECEBIDO`. Only this part writes them.
class LigacaoHost {
  public:
    LigacaoHost(plat::Window& window, Relogio32& relogio) : window_(window), relogio_(relogio) {}

    void WindowHandle(uint32_t hwnd) { hWdHandle_.store(hwnd); }
    uint32_t hWdHandle() const { return hWdHandle_.load(); }
    // Only a window handle of -1 stops the thread creation (0 is "no window yet").
    bool JanelaInvalida() const { return hWdHandle_.load() == kJanelaInvalida; }

    // The host acknowledged an event: polling again, and since when.
    void PostRecebido() {
        FLAG_POLLING_.store(1);
        TICK_POST_RECEBIDO_.store(relogio_.Agora());
    }
    // The polling thread's start and its 60 s time-out.
    void LiberaPolling() { FLAG_POLLING_.store(1); }
    // The failure handling and the driver reload hold polling.
    void SuspendePolling() { FLAG_POLLING_.store(0); }
    bool PollingLiberado() const { return FLAG_POLLING_.load() == 1; }
    uint32_t TICK_POST_RECEBIDO() const { return TICK_POST_RECEBIDO_.load(); }

    // An event: polling is held first, then the message is sent and waited for.
    void EnviaEvento(uint32_t msg, uint32_t wparam, int32_t lparam);
    // Posted, not waited for.
    void Posta(uint32_t msg, uint32_t wparam, int32_t lparam);
    // True while an event waits for the host's window procedure.
    bool EmEnvio() const { return em_envio_.load() > 0; }

  private:
    plat::Window& window_;
    Relogio32& relogio_;
    std::atomic<uint32_t> hWdHandle_{0};
    std::atomic<uint8_t> FLAG_POLLING_{0};
    std::atomic<uint32_t> TICK_POST_RECEBIDO_{0};
    std::atomic<int> em_envio_{0};
};

}  // namespace vormic
