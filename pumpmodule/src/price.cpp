// The price-change thread: it sends the queued changes one after another, each again at its
// turn until the module confirms it.
#include "driver.h"

namespace vormic {

using qev::Num;

void Driver::IncluiTrocaPrecoFila(int m, int p, int n, int32_t preco, int tipo) {
    Log("IncluiTrocaPrecoFila - INCLUI_TROCA_PRECO_NA_FILA " + Num(m * 100 + p * 10 + n));
    precos.Inclui({m, p, n, preco, tipo});
}

void Driver::ThreadTrocaPreco(std::shared_ptr<ContextoTrocaPreco> ctx) {
    Log("ThreadTrocaPreco - THREAD_TROCA_PRECO_INICIADA");
    FilaTrocaPreco::Troca t;
    while (precos.Proxima(
        t, [this] { return relogio.Agora(); }, ctx->parar)) {
        Log("ThreadTrocaPreco     - TROCA_PRECO: " + Num(t.modulo) + " " + Num(t.bomba) + " " +
            Num(t.bico) + " " + Num(t.preco) + " " + Num(t.tipo));
        jex::Frame frame = {};
        const size_t tam =
            jex::MontaFrameTrocaPreco(frame, t.modulo, t.bomba, t.bico, t.preco, t.tipo);
        // The nozzle's price marks go before the frame does: the confirmation may come back
        // before this thread, at the lowest priority, runs again, and sets them anew.
        bicos.PrecoSaiu(t.modulo, t.bomba, t.bico);
        // A refused hand-over leaves the change queued for its next turn, and a status 13
        // meanwhile must not take it for the price the module got.
        if (EnviaComandoProprio(frame, tam) != 1) precos.Recusada(t);
    }
    Log("ThreadTrocaPreco - SOLICITADO_TERMINAR_THREAD_MAIN");
    Log("ThreadTrocaPreco     - THREAD_TROCA_PRECO_FINALIZADA");
}

}  // namespace vormic
