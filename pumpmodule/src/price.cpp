// The price-change thread. Its queue and sends come with the price-change part; the
// thread's life is here: it sleeps until the driver closes.
#include "driver.h"

namespace vormic {

void Driver::ThreadTrocaPreco(std::shared_ptr<ContextoTrocaPreco> ctx) {
    Log("ThreadTrocaPreco - THREAD_TROCA_PRECO_INICIADA");
    {
        std::unique_lock<std::mutex> hold(ctx->lock);
        ctx->acorda.wait(hold, [&] { return ctx->parar.load(); });
    }
    Log("ThreadTrocaPreco - SOLICITADO_TERMINAR_THREAD_MAIN");
    Log("ThreadTrocaPreco     - THREAD_TROCA_PRECO_FINALIZADA");
}

}  // namespace vormic
