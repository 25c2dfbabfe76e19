// The price changes that wait for their confirmation.
#include "price_queue.h"

#include <chrono>

#include "polling.h"

namespace vormic {

void FilaTrocaPreco::Zera() {
    std::lock_guard<std::mutex> hold(lock_);
    // Taking the lock orders this with Proxima, so the next change goes out without waiting for
    // kPausaMs.
    TROCA_PRECO_LIBERADA_.store(1);
}

std::deque<FilaTrocaPreco::No>::iterator FilaTrocaPreco::Busca(int m, int p, int n) {
    for (auto it = fila_.begin(); it != fila_.end(); ++it) {
        // A linear search by address. Inclui never queues a second node for the same nozzle, so
        // the first match is the only one.
        if (it->pedida.modulo == m && it->pedida.bomba == p && it->pedida.bico == n) return it;
    }
    return fila_.end();
}

bool FilaTrocaPreco::Inclui(const Troca& t) {
    if (!jex::EnderecoValido(t.modulo, t.bomba, t.bico)) return false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        const auto it = Busca(t.modulo, t.bomba, t.bico);
        if (it != fila_.end()) {
            // Only the ordered price is replaced; enviada and anterior stay as they were, so
            // Confirma can tell that the module confirmed an older price.
            it->pedida = t;
        } else {
            fila_.push_back(No{t, std::nullopt, std::nullopt});
        }
        // The counter is bumped under the lock before waking anyone, so the sender's predicate
        // sees the change even if it was not yet waiting.
        ++chamadas_;
    }
    sync_.WakeAll(acorda_);
    return true;
}

bool FilaTrocaPreco::Proxima(Troca& out, const std::function<uint32_t()>& agora,
                             const std::atomic<bool>& parar) {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        if (parar.load()) return false;
        const uint64_t vista = chamadas_;
        // Ends a wait only when some caller bumped chamadas_ or a stop was asked; any other
        // wake-up goes round the loop again.
        const auto nova_chamada = [&] { return chamadas_ != vista || parar.load(); };
        if (fila_.empty()) {
            sync_.WaitFor(hold, acorda_, 0xFFFFFFFFu, nova_chamada);
            continue;
        }
        // The clock's difference as a signed number: it stays right across the wrap.
        const int32_t passado = static_cast<int32_t>(agora() - tick_);
        if (TROCA_PRECO_LIBERADA_.load() != 1 && passado <= kPausaMs) {
            // A worked case: passado 1200 waits 5000 − 1200 + 1 = 3801 ms, and a negative passado
            // counts as 0 and waits 5001 ms. The loop checks again afterwards.
            const int32_t falta = kPausaMs - (passado < 0 ? 0 : passado) + 1;
            sync_.WaitFor(hold, acorda_, static_cast<uint32_t>(falta), nova_chamada);
            continue;
        }
        No no = fila_.front();
        fila_.pop_front();
        no.anterior = no.enviada;
        no.enviada = no.pedida;
        // The front node goes to the back. anterior keeps the earlier enviada so that Recusada can
        // undo this send.
        fila_.push_back(no);
        out = no.pedida;
        tick_ = agora();
        TROCA_PRECO_LIBERADA_.store(0);
        return true;
    }
}

std::optional<int32_t> FilaTrocaPreco::Confirma(int m, int p, int n) {
    std::optional<int32_t> confirmado;
    {
        std::lock_guard<std::mutex> hold(lock_);
        const auto it = Busca(m, p, n);
        if (it != fila_.end() && it->enviada) {
            const Troca enviada = *it->enviada;
            // For example, price 1234 with type 2 gives 12342.
            confirmado = enviada.preco * 10 + enviada.tipo;
            if (enviada.preco == it->pedida.preco && enviada.tipo == it->pedida.tipo) {
                fila_.erase(it);
            } else {
                // The module took an older price: the latest one goes out next.
                No no = *it;
                fila_.erase(it);
                // The node keeps its enviada, and being at the front means the next Proxima sends
                // its latest pedida.
                fila_.push_front(no);
            }
        }
        // The gate opens and the sender is woken even when no sent change matches (m, p, n).
        TROCA_PRECO_LIBERADA_.store(1);
        ++chamadas_;
    }
    sync_.WakeAll(acorda_);
    return confirmado;
}

void FilaTrocaPreco::Recusada(const Troca& t) {
    std::lock_guard<std::mutex> hold(lock_);
    ++recusadas_;
    const auto it = Busca(t.modulo, t.bomba, t.bico);
    // Rolls back only while the node's last send still holds t's price and type, so a node that
    // has since been reordered or removed is left alone.
    if (it != fila_.end() && it->enviada && it->enviada->preco == t.preco &&
        it->enviada->tipo == t.tipo) {
        it->enviada = it->anterior;
    }
}

void FilaTrocaPreco::Esvazia() {
    std::lock_guard<std::mutex> hold(lock_);
    // This neither bumps chamadas_ nor resets tick_ or the gate; Zera reopens the gate at the next
    // open.
    fila_.clear();
}

void FilaTrocaPreco::Acorda() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        ++chamadas_;
    }
    sync_.WakeAll(acorda_);
}

uint64_t FilaTrocaPreco::Recusadas() const {
    std::lock_guard<std::mutex> hold(lock_);
    return recusadas_;
}

uint32_t FilaTrocaPreco::TICK_TROCA_PRECO() const {
    std::lock_guard<std::mutex> hold(lock_);
    return tick_;
}

std::vector<FilaTrocaPreco::Troca> FilaTrocaPreco::Fila() const {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<Troca> out;
    for (const auto& no : fila_) out.push_back(no.pedida);
    return out;
}

}  // namespace vormic
