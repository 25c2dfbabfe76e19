// The nozzle cache table.
#include "nozzle_table.h"

#include <utility>

namespace vormic {

// Nozzle 1 of each pump also carries the pump's status mark, which StatusGravado and StatusMudou
// write. Everything is cleared first, index 0 included, and then only modules 1..kModulos and
// pumps 1..kBombas get that status marked as cached.
void TabelaBicos::Inicializa() {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& modulo : TAB_BICO_) {
        for (auto& bomba : modulo) {
            for (auto& bico : bomba) bico = EntradaBico{};
        }
    }
    for (int m = 1; m <= kModulos; ++m) {
        for (int p = 1; p <= kBombas; ++p) TAB_BICO_[m][p][1].STATUS_EM_CACHE = 1;
    }
}

// Indices outside the table give an all-zero entry without taking the lock. Otherwise the result
// is a copy read under the lock.
EntradaBico TabelaBicos::Bico(int m, int p, int n) const {
    if (!Dentro(m, p, n)) return {};
    std::lock_guard<std::mutex> hold(lock_);
    return TAB_BICO_[m][p][n];
}

// Unlike CacheLimpo, this clears PPL_TIPO and DESTRAVA_PENDENTE as well.
void TabelaBicos::ComunicacaoPerdida() {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& modulo : TAB_BICO_) {
        for (auto& bomba : modulo) {
            for (auto& bico : bomba) bico = EntradaBico{};
        }
    }
}

// PPL_TIPO and DESTRAVA_PENDENTE are left untouched, so a pending unlock and a change's price type
// survive.
void TabelaBicos::CacheLimpo() {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& modulo : TAB_BICO_) {
        for (auto& bomba : modulo) {
            for (auto& bico : bomba) {
                bico.TOT_EM_CACHE = 0;
                bico.PPL_EM_CACHE = 0;
                bico.STATUS_EM_CACHE = 0;
                bico.PPL_INFORMADO = 0;
            }
        }
    }
}

void TabelaBicos::TotalGravado(int m, int p, int n, bool ok) {
    Altera(m, p, n, [&](EntradaBico& e) { e.TOT_EM_CACHE = ok ? 1 : 0; });
}

void TabelaBicos::PrecoGravado(int m, int p, int n, bool ok) {
    Altera(m, p, n, [&](EntradaBico& e) {
        e.PPL_EM_CACHE = ok ? 1 : 0;
        if (!ok) e.PPL_INFORMADO = 0;
    });
}

void TabelaBicos::StatusGravado(int m, int p, bool ok) {
    Altera(m, p, 1, [&](EntradaBico& e) { e.STATUS_EM_CACHE = ok ? 1 : 0; });
}

// Returns the old mark and sets 1 in the same locked step. For example, 0 becomes 1 and 0 is
// returned; if the request then fails to go out, TotalNaoSaiu(…, 0) puts back 0.
uint8_t TabelaBicos::TotalPedido(int m, int p, int n) {
    uint8_t anterior = 0;
    Altera(m, p, n, [&](EntradaBico& e) { anterior = std::exchange(e.TOT_EM_CACHE, 1); });
    return anterior;
}

void TabelaBicos::TotalNaoSaiu(int m, int p, int n, uint8_t anterior) {
    Altera(m, p, n, [&](EntradaBico& e) { e.TOT_EM_CACHE = anterior; });
}

void TabelaBicos::PrecoPedido(int m, int p, int n) {
    Altera(m, p, n, [](EntradaBico& e) { e.PPL_INFORMADO = 0; });
}

void TabelaBicos::PrecoInformado(int m, int p, int n) {
    Altera(m, p, n, [](EntradaBico& e) { e.PPL_INFORMADO = 1; });
}

// PPL_TIPO packs the price and the type as preco * 10 + tipo: 459 with type 2 gives 4592. A tipo
// of 0 keeps the earlier value.
void TabelaBicos::TrocaPedida(int m, int p, int n, int32_t preco, int tipo) {
    Altera(m, p, n, [&](EntradaBico& e) {
        e.PPL_EM_CACHE = 0;
        e.PPL_INFORMADO = 0;
        if (tipo != 0) e.PPL_TIPO = preco * 10 + tipo;
    });
}

void TabelaBicos::PrecoSaiu(int m, int p, int n) {
    Altera(m, p, n, [](EntradaBico& e) {
        e.PPL_EM_CACHE = 0;
        e.PPL_INFORMADO = 0;
    });
}

// Always leaves the unlock pending. Only the return value tells whether it was already pending
// before.
bool TabelaBicos::DestravaPedida(int m, int p, int n) {
    bool pendente = false;
    Altera(m, p, n, [&](EntradaBico& e) {
        pendente = e.DESTRAVA_PENDENTE != 0;
        e.DESTRAVA_PENDENTE = 1;
    });
    return pendente;
}

void TabelaBicos::DestravaNaoSaiu(int m, int p, int n) {
    Altera(m, p, n, [](EntradaBico& e) { e.DESTRAVA_PENDENTE = 0; });
}

// Each nozzle is changed under its own lock, so another thread can see some nozzles cleared and
// others not yet.
void TabelaBicos::BombaTravada(int m, int p) {
    for (int b = 1; b <= kBicos; ++b) {
        Altera(m, p, b, [](EntradaBico& e) { e.DESTRAVA_PENDENTE = 0; });
    }
}

void TabelaBicos::BombaNaoResponde(int m, int p) {
    for (int b = 1; b <= kBicos; ++b) {
        Altera(m, p, b, [](EntradaBico& e) {
            e.TOT_EM_CACHE = 0;
            e.PPL_EM_CACHE = 0;
            e.PPL_INFORMADO = 0;
        });
    }
    StatusMudou(m, p);
}

// Mark 2 stands for "fuelling", which is neither cached (1) nor cleared (0). BombaPronta turns it
// back to 0.
void TabelaBicos::BombaAbastecendo(int m, int p) {
    for (int b = 1; b <= kBicos; ++b) {
        Altera(m, p, b, [](EntradaBico& e) {
            e.TOT_EM_CACHE = 2;
            e.PPL_EM_CACHE = 2;
        });
    }
}

// Only a pending value of exactly 1 counts, and it is consumed.
bool TabelaBicos::BombaBloqueada(int m, int p, int n) {
    bool pendente = false;
    Altera(m, p, n, [&](EntradaBico& e) {
        pendente = e.DESTRAVA_PENDENTE == 1;
        if (pendente) e.DESTRAVA_PENDENTE = 0;
    });
    return pendente;
}

void TabelaBicos::BombaPronta(int m, int p, int n) {
    Altera(m, p, n, [](EntradaBico& e) {
        // If either mark is 2, both are cleared. Marks of 1 (cached) survive a ready status.
        if (e.PPL_EM_CACHE == 2 || e.TOT_EM_CACHE == 2) {
            e.PPL_EM_CACHE = 0;
            e.TOT_EM_CACHE = 0;
        }
        e.DESTRAVA_PENDENTE = 0;
    });
}

void TabelaBicos::StatusMudou(int m, int p) {
    Altera(m, p, 1, [](EntradaBico& e) { e.STATUS_EM_CACHE = 0; });
}

// Clears the price-informed mark and also drops the pump's status from the cache.
void TabelaBicos::EventoInformado(int m, int p, int n) {
    Altera(m, p, n, [](EntradaBico& e) { e.PPL_INFORMADO = 0; });
    StatusMudou(m, p);
}

void TabelaBicos::RegistroSemCache(int m, int p, int n) {
    Altera(m, p, n, [](EntradaBico& e) {
        e.TOT_EM_CACHE = 0;
        e.PPL_EM_CACHE = 0;
    });
}

}  // namespace vormic
