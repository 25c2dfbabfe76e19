#pragma once
// The nozzle cache table TAB_BICO: what the configuration file holds for each nozzle, a pending
// unlock and the price type of a change. Its operations are named for what happened; only this
// part writes the table.
#include <cstdint>
#include <mutex>

namespace vormic {

// One nozzle's cache marks and price (`TAB_BICO`).
struct EntradaBico {
    uint8_t TOT_EM_CACHE = 0;
    uint8_t PPL_EM_CACHE = 0;
    uint8_t STATUS_EM_CACHE = 0;
    uint8_t PPL_INFORMADO = 0;
    int32_t PPL_TIPO = 0;
    uint8_t DESTRAVA_PENDENTE = 0;
};

class TabelaBicos {
  public:
    static constexpr int kModulos = 16, kBombas = 4, kBicos = 4;

    // At open: every entry cleared, the status of nozzle 1 of every pump marked as cached.
    void Inicializa();
    EntradaBico Bico(int m, int p, int n) const;

    // The cache cannot answer (no module answers, or the file is not kept): every cache mark
    // cleared; a pending unlock and the price are kept.
    void CacheLimpo();
    // Every module failed: the whole table cleared, a pending unlock and a price's type too.
    void ComunicacaoPerdida();
    // The configuration file took (ok) or refused a nozzle's total, price or a pump's status.
    void TotalGravado(int m, int p, int n, bool ok);
    void PrecoGravado(int m, int p, int n, bool ok);
    void StatusGravado(int m, int p, bool ok);

    // A request for a total goes out to the module (the next request may come from the
    // cache): the mark it had; one that could not be written gives that mark back.
    uint8_t TotalPedido(int m, int p, int n);
    void TotalNaoSaiu(int m, int p, int n, uint8_t anterior);
    // The host asked for a price.
    void PrecoPedido(int m, int p, int n);
    // The host was told the nozzle's price (from the cache or a record).
    void PrecoInformado(int m, int p, int n);
    // The host queued a price change; the price thread sent one out.
    void TrocaPedida(int m, int p, int n, int32_t preco, int tipo);
    void PrecoSaiu(int m, int p, int n);

    // An unlock was asked for: true when one was already pending.
    bool DestravaPedida(int m, int p, int n);
    // ... its status query did not go out.
    void DestravaNaoSaiu(int m, int p, int n);
    // The host locked the pump: no pending unlock may undo it.
    void BombaTravada(int m, int p);

    // A status came (answer 02), or a module event (answer 10).
    void BombaNaoResponde(int m, int p);
    void BombaAbastecendo(int m, int p);
    // Status 8: true when an unlock waited for it (it is taken).
    bool BombaBloqueada(int m, int p, int n);
    void BombaPronta(int m, int p, int n);
    void StatusMudou(int m, int p);
    void EventoInformado(int m, int p, int n);

    // A record was refused, or acknowledged without a check: nothing of the nozzle is cached.
    void RegistroSemCache(int m, int p, int n);

  private:
    static bool Dentro(int m, int p, int n) {
        return m >= 0 && m <= kModulos && p >= 0 && p <= kBombas && n >= 0 && n <= kBicos;
    }
    template <class F>
    void Altera(int m, int p, int n, F&& f) {
        if (!Dentro(m, p, n)) return;
        std::lock_guard<std::mutex> hold(lock_);
        f(TAB_BICO_[m][p][n]);
    }

    mutable std::mutex lock_;
    EntradaBico TAB_BICO_[kModulos + 1][kBombas + 1][kBicos + 1];  // guarded by lock_
};

}  // namespace vormic
