// The host's window and the PostRecebido hand-shake, as this driver sets them up.
#include "host_link.h"

namespace vormic {

LigacaoHost::LigacaoHost(plat::Window& window, Relogio32& relogio, plat::Sync& sync)
    : qev::LigacaoHost(window, {0, [&relogio] { return relogio.Agora(); }, &sync}) {}

}  // namespace vormic
