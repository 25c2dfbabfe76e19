/*
 * Runs a reset thread's loop until ctx.parar is set or terminar_main returns true, logging its
 * start and its end. Each 200 ms wait that ends without a signal frees pedido and calls the
 * optional idle callback. A signal marks pedido busy, pauses 100 ms and then calls reseta.
 */
#include "common/reset_request.h"

namespace qev {

namespace {
constexpr uint32_t kEsperaResetMs = 200;
constexpr uint32_t kPausaResetMs = 100;
}  // namespace

void ExecutaThreadReset(PedidoReset& pedido, ContextoThreadReset& ctx,
                        const std::function<bool()>& terminar_main,
                        const std::function<bool()>& reseta, DayLog& log, plat::Sync& sync,
                        const TextosThreadReset& textos, const std::function<void()>& ocioso) {
    plat::Event& evento = *ctx.hEventoReset;
    const std::atomic<bool>& parar = ctx.parar;
    log.GravaLog(textos.iniciada);
    while (!parar.load()) {
        const plat::WaitResult r = evento.Wait(kEsperaResetMs);
        if (r != plat::WaitResult::Signaled) {
            pedido.Libera();
            // A broken event still paces the loop.
            if (r == plat::WaitResult::Failed) sync.Sleep(kEsperaResetMs);
            if (ocioso && !parar.load()) ocioso();
            continue;
        }
        pedido.MarcaOcupado();
        if (terminar_main()) {
            log.GravaLog(textos.terminar_main);
            break;
        }
        if (parar.load()) break;
        sync.Sleep(kPausaResetMs);
        // When reseta fails, the event stays signalled, so the next Wait returns at once and the
        // reset is tried again.
        if (reseta()) evento.Reset();
    }
    log.GravaLog(textos.finalizada);
}

}  // namespace qev
