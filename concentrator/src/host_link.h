#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/window.h"

namespace qev {

constexpr uint32_t kInvalidWindow = 0xFFFFFFFF;

// The host's window and the PostRecebido hand-shake: `HWINDOW`, and `FLAG_POLLING`, which an
// event message clears and PostRecebido sets again. Only this part writes them.
class LigacaoHost {
  public:
    explicit LigacaoHost(plat::Window& window) : window_(window) {}

    void WindowHandle(uint32_t hwnd) { HWINDOW_.store(hwnd); }
    bool SemJanela() const { return HWINDOW_.load() == kInvalidWindow; }

    // PostRecebido, and the polling thread's start: polling again; a wait for it ends.
    void LiberaPolling();
    bool PollingLiberado() const { return FLAG_POLLING_.load() == 1; }
    // Cleared before an event message (once before the messages of a fuelling record) and
    // when a slave is declared failed.
    void SuspendePolling() { FLAG_POLLING_.store(0); }

    // Sent to the host's window and waited for (its procedure has returned).
    void Envia(uint32_t msg, uint32_t wparam, int32_t lparam);
    // Posted, not waited for.
    void Posta(uint32_t msg, uint32_t wparam, int32_t lparam);

    // Waits until the host calls PostRecebido or `parar` is set through Interrompe.
    void AguardaPostRecebido(const std::atomic<bool>& parar);
    void Interrompe(std::atomic<bool>& parar);

  private:
    plat::Window& window_;
    std::atomic<uint32_t> HWINDOW_{kInvalidWindow};
    std::atomic<uint8_t> FLAG_POLLING_{0};
    std::mutex post_lock_;
    std::condition_variable post_cv_;
};

}  // namespace qev
