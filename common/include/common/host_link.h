#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/sync.h"
#include "platform/window.h"

namespace qev {

constexpr uint32_t kInvalidWindow = 0xFFFFFFFF;

// The host's window and the PostRecebido hand-shake of a driver: the window handle, and
// `FLAG_POLLING`, which an event clears and PostRecebido sets again. Only this part writes
// them. What differs between the drivers is given at construction.
class LigacaoHost {
  public:
    struct Opcoes {
        // The handle before WindowHandle is called (the concentrator's -1, the pump-module's 0).
        uint32_t janela_inicial = kInvalidWindow;
        // When given, PostRecebido stamps its clock value (`TICK_POST_RECEBIDO`).
        std::function<uint32_t()> relogio_ms;
        // Where the wait for PostRecebido waits (the system's when not given).
        plat::Sync* sync = nullptr;
    };

    explicit LigacaoHost(plat::Window& window) : LigacaoHost(window, Opcoes{}) {}
    LigacaoHost(plat::Window& window, Opcoes opcoes);

    void WindowHandle(uint32_t hwnd) { janela_.store(hwnd); }
    uint32_t Janela() const { return janela_.load(); }
    // Only a handle of -1 stops the thread creation.
    bool JanelaInvalida() const { return janela_.load() == kInvalidWindow; }

    // The host acknowledged an event: polling again (a wait for it ends), and since when.
    void PostRecebido();
    // The polling thread's start (and the pump-module's 60 s time-out): polling again.
    void LiberaPolling();
    void SuspendePolling() { FLAG_POLLING_.store(0); }
    bool PollingLiberado() const { return FLAG_POLLING_.load() == 1; }
    uint32_t TICK_POST_RECEBIDO() const { return TICK_POST_RECEBIDO_.load(); }

    // Sent to the host's window and waited for (its procedure has returned). Polling is
    // held by the caller, once for the messages of a fuelling record.
    void Envia(uint32_t msg, uint32_t wparam, int32_t lparam);
    // An event on its own: polling is held first, then the message is sent and waited for.
    void EnviaEvento(uint32_t msg, uint32_t wparam, int32_t lparam) {
        SuspendePolling();
        Envia(msg, wparam, lparam);
    }
    // Posted, not waited for.
    void Posta(uint32_t msg, uint32_t wparam, int32_t lparam);
    // True while a thread of the driver's runs (not a host's thread) waits in a message for
    // the host's window procedure.
    bool EmEnvio() const { return em_envio_.load() > 0; }

    // Waits until the host calls PostRecebido or `parar` is set through Interrompe.
    void AguardaPostRecebido(const std::atomic<bool>& parar);
    void Interrompe(std::atomic<bool>& parar);

  private:
    void Libera(bool estampa);

    plat::Window& window_;
    const std::function<uint32_t()> relogio_ms_;
    std::atomic<uint32_t> janela_;
    std::atomic<uint8_t> FLAG_POLLING_{0};
    std::atomic<uint32_t> TICK_POST_RECEBIDO_{0};
    std::atomic<int> em_envio_{0};
    std::mutex post_lock_;
    std::condition_variable post_cv_;
    plat::Sync& sync_;
};

}  // namespace qev
