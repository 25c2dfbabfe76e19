/*
 * Tests the step PedidoReset's Decide chooses for a reset request handed over with Entrega. The
 * inputs are whether the thread is free, whether it may be released, and the request's age. Decide
 * is called twice in a row to show which steps repeat: the busy report is given once, and comes
 * back only after a new hand-over or Zera.
 */
#include "common/reset_request.h"

#include <gtest/gtest.h>

namespace {

using Passo = qev::PedidoReset::Passo;

TEST(PedidoReset, DecidesEachRequest) {
    struct Caso {
        bool livre, pode_soltar;
        uint32_t idade_ms;
        Passo primeira, segunda;
    };
    const Caso casos[] = {
        {true, true, 9000, Passo::Entregar, Passo::Entregar},
        {false, true, 5000, Passo::InformarOcupada, Passo::Nada},  // 5 s is not stuck yet
        {false, true, 5001, Passo::Soltar, Passo::Soltar},
        {false, false, 9000, Passo::InformarOcupada, Passo::Nada},  // busy thread kept
    };
    for (const Caso& c : casos) {
        qev::PedidoReset p;
        // The start lies 4096 ms below the wrap of the 32-bit clock, so each age is counted across
        // the wrap. At 5000 ms a request does not count as stuck yet; at 5001 ms it does.
        const uint32_t antes = 0xFFFFF000u;  // the clock wraps in between
        p.Entrega(3, antes);
        const uint32_t agora = antes + c.idade_ms;
        EXPECT_EQ(p.Decide(agora, c.livre, c.pode_soltar), c.primeira) << c.idade_ms;
        EXPECT_EQ(p.Decide(agora, c.livre, c.pode_soltar), c.segunda) << c.idade_ms;
        EXPECT_EQ(p.Master(), 3);
    }
}

TEST(PedidoReset, AHandOverOrANewRunWritesTheBusyLineAgain) {
    qev::PedidoReset p;
    p.Entrega(1, 0);
    EXPECT_EQ(p.Decide(10, false, true), Passo::InformarOcupada);
    // A new hand-over lets the busy report be given again.
    p.Entrega(2, 20);
    EXPECT_EQ(p.Decide(30, false, true), Passo::InformarOcupada);
    p.MarcaOcupado();
    EXPECT_TRUE(p.Ocupado());
    p.Zera();
    EXPECT_FALSE(p.Ocupado());
    // After Zera the report is given once more.
    EXPECT_EQ(p.Decide(40, false, true), Passo::InformarOcupada);
}

}  // namespace
