#pragma once
#include <cstdint>

#include "common/host_link.h"
#include "relogio.h"

namespace vormic {

constexpr uint32_t kJanelaInvalida = qev::kInvalidWindow;

// The common host link with this driver's options: `hWdHandle` is 0 until WindowHandle is
// called, and PostRecebido stamps `TICK_POST_RECEBIDO` on the driver's clock.
class LigacaoHost : public qev::LigacaoHost {
  public:
    LigacaoHost(plat::Window& window, Relogio32& relogio, plat::Sync& sync);

    uint32_t hWdHandle() const { return Janela(); }
};

}  // namespace vormic
