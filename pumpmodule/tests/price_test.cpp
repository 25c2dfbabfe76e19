// The price-change queue and its sender thread on an open driver with a settable clock: the
// pacing of the sends, the release on status 13, the ring order, one change per nozzle, the
// cache of confirmed prices only, a refused hand-over and the close.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "analysis_fixture.h"

namespace {

constexpr int kM = 3;

struct Troca {
    int p, n;
    int32_t preco;
    int tipo;
};

class PriceQueueTest : public JexAnalysisTest {
  protected:
    void Abre() {
        D().analise.pausa = [](uint32_t) {};
        D().WindowHandle(kHwnd);
        L().FechaMaster();
        ASSERT_EQ(D().OpenDevice(4), 1);
        ASSERT_TRUE(WaitPolls(1));
    }
    int32_t Pede(const Troca& t) { return D().TrocaPrecoPorLitro(kM, t.p, t.n, t.preco, t.tipo); }

    static std::string Frame08(const Troca& t) {
        jex::Frame f = {};
        const size_t n = jex::MontaFrameTrocaPreco(f, kM, t.p, t.n, t.preco, t.tipo);
        return std::string(reinterpret_cast<const char*>(f), n);
    }
    static std::vector<std::string> Frames08(const std::vector<Troca>& ts) {
        std::vector<std::string> out;
        for (const auto& t : ts) out.push_back(Frame08(t));
        return out;
    }
    // The price changes written to the modules so far, after the first `desde_`.
    std::vector<std::string> Enviadas() {
        std::vector<std::string> out;
        size_t k = 0;
        for (const auto& c : L().Comandos()) {
            if (c.size() > 4 && c.compare(3, 2, "08") == 0 && k++ >= desde_) out.push_back(c);
        }
        return out;
    }
    // Queues `ts` while the sender is held back: a first change goes out at once and holds
    // the next for 5 s; its confirmation then lets the first of `ts` out at once. From here
    // on that change is left out of Enviadas().
    void EnfileiraJuntas(std::initializer_list<Troca> ts) {
        ASSERT_EQ(Pede(X), 1);
        ASSERT_TRUE(EsperaEnviadas(1));
        EXPECT_EQ(Enviadas(), Frames08({X}));
        for (const auto& t : ts) ASSERT_EQ(Pede(t), 1);
        Status13(X.p, X.n);
        ASSERT_TRUE(EsperaEnviadas(2));
        desde_ = 1;
    }
    bool EsperaEnviadas(size_t n) {
        return L().Espera([&] { return Enviadas().size() >= n; }, 5000);
    }
    // The clock moves on and the sender looks again.
    void Avanca(uint64_t ms) {
        fp.clock.AdvanceMs(ms);
        D().precos.Acorda();
    }
    // The next change after the pause: one more send, which must be `t`.
    void ProximaDepoisDaPausa(const Troca& t) {
        const size_t antes = Enviadas().size();
        Avanca(FilaTrocaPreco::kPausaMs + 1);
        ASSERT_TRUE(EsperaEnviadas(antes + 1));
        EXPECT_EQ(Enviadas().back(), Frame08(t));
    }
    void Status13(int p, int n) { ASSERT_TRUE(Rx(kM, Module::Status(p, n, 13))); }
    // The price cached for a nozzle of module kM, "" when none.
    std::string PrecoEmCache(int p, int n) {
        const std::string ini = Ini();
        const std::string chave =
            "\r\nPpl_Bo" + std::to_string(p) + "_Bi" + std::to_string(n) + "=";
        const size_t at = ini.find(chave);
        if (at == std::string::npos) return "";
        const size_t inicio = at + chave.size();
        return ini.substr(inicio, ini.find("\r\n", inicio) - inicio);
    }
    std::vector<std::string> Fila() {
        std::vector<std::string> out;
        for (const auto& t : D().precos.Fila()) {
            out.push_back(std::to_string(t.modulo * 100 + t.bomba * 10 + t.bico) + " " +
                          std::to_string(t.preco) + " " + std::to_string(t.tipo));
        }
        return out;
    }
    std::string Linha(const Troca& t) {
        return "ThreadTrocaPreco     - TROCA_PRECO: " + std::to_string(kM) + " " +
               std::to_string(t.p) + " " + std::to_string(t.n) + " " + std::to_string(t.preco) +
               " " + std::to_string(t.tipo);
    }

    using FilaTrocaPreco = vormic::FilaTrocaPreco;
    const Troca A{2, 1, 4599, 0}, B{2, 2, 1234, 2}, C{2, 3, 999999, 3}, D4{2, 4, 5, 1};
    const Troca X{1, 1, 100, 0};
    size_t desde_ = 0;
};

// The sender's wait at the bare queue, with the clock in the test's hand: a change after a
// send is due only more than 5 s later (the difference taken across the clock's wrap), or at
// once after a confirmation. The clock reading stops the sender when it is not due.
TEST(PriceQueuePacing, NextChangeIsDueMoreThanFiveSecondsAfterTheLastSendOrAtOnceWhenReleased) {
    struct Case {
        const char* name;
        uint32_t enviada;  // the clock at the first send
        int32_t depois;    // ms later, the next look
        bool confirmada;   // a status 13 came in between
        bool devida;
    };
    const Case cases[] = {
        {"at once", 1000, 0, false, false},
        {"just under", 1000, 4999, false, false},
        {"exactly 5 s", 1000, 5000, false, false},
        {"just over", 1000, 5001, false, true},
        {"released", 1000, 0, true, true},
        {"across the wrap, over", 0xFFFFF000u, 5001, false, true},
        {"across the wrap, under", 0xFFFFF000u, 5000, false, false},
        {"clock set back", 1000000, -60000, false, false},
        {"clock set back, released", 1000000, -60000, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vormic::FilaTrocaPreco fila;
        fila.Zera();
        ASSERT_TRUE(fila.Inclui({1, 1, 1, 500, 0}));
        ASSERT_TRUE(fila.Inclui({1, 1, 2, 600, 0}));
        std::atomic<bool> parar{false};
        vormic::FilaTrocaPreco::Troca t;
        ASSERT_TRUE(fila.Proxima(
            t, [&] { return c.enviada; }, parar));
        EXPECT_EQ(t.bico, 1);
        EXPECT_EQ(fila.TICK_TROCA_PRECO(), c.enviada);
        EXPECT_FALSE(fila.TROCA_PRECO_LIBERADA());
        if (c.confirmada) fila.Confirma(1, 4, 4);  // a nozzle with nothing queued
        const uint32_t agora = c.enviada + static_cast<uint32_t>(c.depois);
        // A change not due makes the sender wait: the reading stops it before it would.
        EXPECT_EQ(fila.Proxima(
                      t,
                      [&] {
                          parar = true;
                          return agora;
                      },
                      parar),
                  c.devida);
        if (c.devida) {
            EXPECT_EQ(t.bico, 2);
            EXPECT_EQ(fila.TICK_TROCA_PRECO(), agora);
        } else {
            EXPECT_EQ(fila.TICK_TROCA_PRECO(), c.enviada);
        }
    }
}

// Only addresses the tables hold are queued, and a nozzle holds one change: the ring stays
// bounded however often the host orders.
TEST(PriceQueueBounds, OneChangePerNozzleAndOnlyNozzlesTheTablesHold) {
    vormic::FilaTrocaPreco fila;
    const vormic::FilaTrocaPreco::Troca fora[] = {
        {0, 1, 1, 1, 0}, {17, 1, 1, 1, 0}, {1, 0, 1, 1, 0},  {1, 5, 1, 1, 0},
        {1, 1, 0, 1, 0}, {1, 1, 5, 1, 0},  {-1, 1, 1, 1, 0},
    };
    for (const auto& t : fora) EXPECT_FALSE(fila.Inclui(t));
    EXPECT_TRUE(fila.Fila().empty());
    for (int vez = 0; vez < 3; ++vez) {
        for (int m = 1; m <= 16; ++m) {
            for (int p = 1; p <= 4; ++p) {
                for (int n = 1; n <= 4; ++n) ASSERT_TRUE(fila.Inclui({m, p, n, vez, 0}));
            }
        }
    }
    const auto todas = fila.Fila();
    ASSERT_EQ(todas.size(), 16u * 4u * 4u);
    EXPECT_EQ(todas.front().preco, 2);  // replaced in place, first in, first out
    EXPECT_EQ(todas.front().modulo * 100 + todas.front().bomba * 10 + todas.front().bico, 111);
    fila.Esvazia();
    EXPECT_TRUE(fila.Fila().empty());
}

// The first change after the open goes out at once. Of two changes queued together the first
// goes out at once, the second not at 5 s but after more than 5 s, then the first again after
// more than 5 s more; TICK_TROCA_PRECO holds the clock of each send.
TEST_F(PriceQueueTest, FirstChangeAtOnceTheNextAfterMoreThanFiveSeconds) {
    Abre();
    EXPECT_TRUE(Logged("ThreadTrocaPreco - THREAD_TROCA_PRECO_INICIADA"));
    EXPECT_TRUE(Logged("lCriaThreadTrocaPreco - THREAD_TROCA_PRECO_CRIADA_COM_SUCESSO"));
    EnfileiraJuntas({A, B});
    EXPECT_EQ(Enviadas(), Frames08({A}));
    const uint32_t t0 = D().precos.TICK_TROCA_PRECO();
    EXPECT_EQ(t0, D().relogio.Agora());

    // The sender wakes by itself when the pause is over, and not before.
    ASSERT_TRUE(fp.time.RunFor(FilaTrocaPreco::kPausaMs));
    EXPECT_EQ(Enviadas(), Frames08({A}));
    ASSERT_TRUE(fp.time.RunFor(1));
    EXPECT_EQ(Enviadas(), Frames08({A, B}));
    ASSERT_TRUE(EsperaEnviadas(2));
    EXPECT_EQ(D().precos.TICK_TROCA_PRECO(), t0 + FilaTrocaPreco::kPausaMs + 1);
    ProximaDepoisDaPausa(A);
    EXPECT_EQ(Enviadas(), Frames08({A, B, A}));

    // The lines: queued, then each send with its address, price and type.
    EXPECT_LT(IndexOf("CMD_TROCA_PRECO_POR_LITRO           - JEX_BO_BI 321 PRECO 4599"),
              IndexOf("IncluiTrocaPrecoFila - INCLUI_TROCA_PRECO_NA_FILA 321"));
    EXPECT_LT(IndexOf("IncluiTrocaPrecoFila - INCLUI_TROCA_PRECO_NA_FILA 321"), IndexOf(Linha(A)));
    EXPECT_EQ(CountOf(Linha(A)), 2u);
    EXPECT_EQ(CountOf(Linha(B)), 1u);
    EXPECT_TRUE(Logged("ThreadTrocaPreco     - TROCA_PRECO: 3 2 2 1234 2"));
}

// A, B and C go out in the order queued and again at every turn; D, queued right after A went
// out, joins at the back.
TEST_F(PriceQueueTest, ChangesGoOutInRingOrderANewOneJoiningAtTheBack) {
    Abre();
    EnfileiraJuntas({A, B, C});
    EXPECT_EQ(Enviadas(), Frames08({A}));
    ASSERT_EQ(Pede(D4), 1);
    EXPECT_EQ(Fila(),
              (std::vector<std::string>{"322 1234 2", "323 999999 3", "321 4599 0", "324 5 1"}));
    for (const auto& t : {B, C, A, D4, B}) ProximaDepoisDaPausa(t);
    EXPECT_EQ(Enviadas(), Frames08({A, B, C, A, D4, B}));
}

// A status 13 removes the change just sent, caches its price (type 0 as price x 10) and lets
// the next one out at once; a status 13 of a nozzle with nothing queued removes nothing and
// caches no price, but releases too; the last change confirmed leaves the sender released.
TEST_F(PriceQueueTest, Status13RemovesTheChangeSentAndReleasesTheNextAtOnce) {
    Abre();
    EnfileiraJuntas({A, B, C});

    Status13(A.p, A.n);
    ASSERT_TRUE(EsperaEnviadas(2));
    EXPECT_EQ(Enviadas().back(), Frame08(B));
    EXPECT_EQ(PrecoEmCache(A.p, A.n), "45990");
    EXPECT_EQ(Fila(), (std::vector<std::string>{"323 999999 3", "322 1234 2"}));

    Status13(D4.p, D4.n);  // nothing queued for it
    ASSERT_TRUE(EsperaEnviadas(3));
    EXPECT_EQ(Enviadas().back(), Frame08(C));
    EXPECT_EQ(PrecoEmCache(D4.p, D4.n), "");
    EXPECT_EQ(Fila().size(), 2u);

    // B's confirmation lets C, still queued, out again at once; its own confirmation comes
    // once that send is out, so that the next send can only be D4's.
    Status13(B.p, B.n);
    ASSERT_TRUE(EsperaEnviadas(4));
    EXPECT_EQ(Enviadas().back(), Frame08(C));
    Status13(C.p, C.n);
    EXPECT_EQ(PrecoEmCache(B.p, B.n), "12342");
    EXPECT_EQ(PrecoEmCache(C.p, C.n), "9999993");
    EXPECT_TRUE(Fila().empty());
    EXPECT_TRUE(D().precos.TROCA_PRECO_LIBERADA());
    ASSERT_EQ(Pede(D4), 1);
    ASSERT_TRUE(EsperaEnviadas(5));
    EXPECT_EQ(Enviadas().back(), Frame08(D4));
}

// A second change of a queued nozzle replaces it in place. A status 13 for the price sent
// before caches that price (the one the module took), keeps the change and sends the newer
// price next, ahead of the other nozzle; its own status 13 then caches it and removes it.
TEST_F(PriceQueueTest, ASecondChangeOfANozzleIsTheOneConfirmedAndCached) {
    Abre();
    const Troca primeira{2, 1, 4000, 0}, segunda{2, 1, 4100, 1}, outra{3, 1, 700, 0};
    ASSERT_EQ(Pede(outra), 1);
    ASSERT_TRUE(EsperaEnviadas(1));
    ASSERT_EQ(Pede(primeira), 1);
    ProximaDepoisDaPausa(outra);
    ProximaDepoisDaPausa(primeira);
    ASSERT_EQ(Pede(segunda), 1);
    EXPECT_EQ(Fila(), (std::vector<std::string>{"331 700 0", "321 4100 1"}));
    EXPECT_EQ(CountOf("IncluiTrocaPrecoFila - INCLUI_TROCA_PRECO_NA_FILA 321"), 2u);

    Status13(2, 1);
    EXPECT_EQ(PrecoEmCache(2, 1), "40000");
    ASSERT_TRUE(EsperaEnviadas(4));
    EXPECT_EQ(Enviadas(), Frames08({outra, outra, primeira, segunda}));

    Status13(2, 1);
    EXPECT_EQ(PrecoEmCache(2, 1), "41001");
    EXPECT_EQ(Fila(), std::vector<std::string>{"331 700 0"});
    ASSERT_TRUE(EsperaEnviadas(5));
    EXPECT_EQ(Enviadas(), Frames08({outra, outra, primeira, segunda, outra}));
}

// A status 13 for a nozzle whose change has not gone out yet caches nothing and keeps the
// change; it lets the next one of the ring out at once.
TEST_F(PriceQueueTest, Status13BeforeTheChangeWentOutCachesNothing) {
    Abre();
    ASSERT_EQ(Pede(A), 1);
    ASSERT_TRUE(EsperaEnviadas(1));
    ASSERT_EQ(Pede(B), 1);
    Status13(B.p, B.n);
    EXPECT_EQ(PrecoEmCache(B.p, B.n), "");
    ASSERT_TRUE(EsperaEnviadas(2));
    EXPECT_EQ(Enviadas(), Frames08({A, A}));
    EXPECT_EQ(Fila(), (std::vector<std::string>{"322 1234 2", "321 4599 0"}));
    ProximaDepoisDaPausa(B);
}

// With the master closed the export still queues (1); the sender's hand-over is refused, yet
// TICK_TROCA_PRECO is stamped and the change stays. Nothing went out, so a status 13 caches no
// price; with the master back the change goes out and its confirmation is cached.
TEST_F(PriceQueueTest, RefusedHandOverStampsTheTickKeepsTheChangeAndCachesNothing) {
    Abre();
    L().Fecha();
    fp.clock.AdvanceMs(777);
    EXPECT_EQ(Pede(A), 1);
    ASSERT_TRUE(WaitUntil([&] { return Logged(Linha(A)); }));
    // The sender logs before its hand-over: the master reopens only once that was refused.
    ASSERT_TRUE(WaitUntil([&] { return D().precos.Recusadas() == 1; }));
    EXPECT_EQ(D().precos.TICK_TROCA_PRECO(), D().relogio.Agora());
    EXPECT_FALSE(D().precos.TROCA_PRECO_LIBERADA());
    EXPECT_EQ(Fila(), std::vector<std::string>{"321 4599 0"});
    EXPECT_TRUE(Enviadas().empty());

    L().Reabre();
    Status13(A.p, A.n);
    EXPECT_EQ(PrecoEmCache(A.p, A.n), "");
    ASSERT_TRUE(EsperaEnviadas(1));
    EXPECT_EQ(Enviadas(), Frames08({A}));
    Status13(A.p, A.n);
    EXPECT_EQ(PrecoEmCache(A.p, A.n), "45990");
    EXPECT_TRUE(Fila().empty());
}

// CloseDevice with three changes queued stops the sender and empties the queue; after the next
// OpenDevice none of them goes out, and a new change goes out at once.
TEST_F(PriceQueueTest, CloseWithChangesQueuedLeavesNothingForTheNextOpen) {
    Abre();
    for (const auto& t : {A, B, C}) ASSERT_EQ(Pede(t), 1);
    ASSERT_TRUE(EsperaEnviadas(1));
    EXPECT_EQ(D().CloseDevice(), 1);
    EXPECT_TRUE(Fila().empty());
    const long fim = IndexOf("------- FIM LOG VORMIC.DLL --------------");
    EXPECT_LT(IndexOf("ThreadTrocaPreco - SOLICITADO_TERMINAR_THREAD_MAIN"),
              IndexOf("ThreadTrocaPreco     - THREAD_TROCA_PRECO_FINALIZADA"));
    EXPECT_LT(IndexOf("ThreadTrocaPreco     - THREAD_TROCA_PRECO_FINALIZADA"), fim);

    ASSERT_EQ(D().OpenDevice(4), 1);
    EXPECT_TRUE(Fila().empty());
    EXPECT_EQ(CountOf("ThreadTrocaPreco - THREAD_TROCA_PRECO_INICIADA"), 2u);
    ASSERT_EQ(Pede(D4), 1);
    ASSERT_TRUE(EsperaEnviadas(2));
    ProximaDepoisDaPausa(D4);
    EXPECT_EQ(Enviadas(), Frames08({A, D4, D4}));
}

}  // namespace
