/*
 * Tests FilaComandos with three slots. It checks order across the ring's wrap, refusal when full,
 * a predicate that holds the head and every command behind it, and Esvazia reporting each dropped
 * command oldest first.
 */
#include "common/command_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Fila = qev::FilaComandos<int, 3>;

// Takes commands until Retira fails, keeping them in the order they leave.
std::vector<int> Drena(Fila& f) {
    std::vector<int> v;
    int c = 0;
    while (f.Retira(c)) v.push_back(c);
    return v;
}

TEST(FilaComandos, KeepsTheOrderAcrossTheRingAndRefusesWhenFullChangingNothing) {
    Fila f;
    int c = 0;
    ASSERT_TRUE(f.Inclui(1));
    ASSERT_TRUE(f.Inclui(2));
    ASSERT_TRUE(f.Retira(c));
    EXPECT_EQ(c, 1);
    // The ring wraps: 2, 3, 4 fill it.
    ASSERT_TRUE(f.Inclui(3));
    ASSERT_TRUE(f.Inclui(4));
    // A fourth command is refused, and the three held stay as they were.
    EXPECT_FALSE(f.Inclui(5));
    EXPECT_EQ(f.Tamanho(), 3u);
    EXPECT_EQ(Drena(f), (std::vector<int>{2, 3, 4}));
    EXPECT_TRUE(f.Vazia());
    EXPECT_FALSE(f.Retira(c));
}

TEST(FilaComandos, AHeldHeadKeepsEveryLaterCommandBehindIt) {
    Fila f;
    f.Inclui(7);
    f.Inclui(8);
    const auto nao_sete = [](int v) { return v != 7; };
    int c = 0;
    // The head 7 fails the predicate, so 8 stays behind it even though 8 would pass.
    EXPECT_FALSE(f.ProntoSe(nao_sete));
    EXPECT_FALSE(f.RetiraSe(c, nao_sete));
    EXPECT_EQ(f.Tamanho(), 2u);
    EXPECT_TRUE(f.ProntoSe([](int) { return true; }));
    EXPECT_EQ(Drena(f), (std::vector<int>{7, 8}));
}

TEST(FilaComandos, EmptyingShowsEachDroppedCommandOldestFirst) {
    Fila f;
    f.Inclui(1);
    int c = 0;
    f.Retira(c);
    f.Inclui(2);
    f.Inclui(3);
    f.Inclui(4);
    std::vector<int> vistos;
    EXPECT_EQ(f.Esvazia([&](int v) { vistos.push_back(v); }), 3u);
    EXPECT_EQ(vistos, (std::vector<int>{2, 3, 4}));
    EXPECT_TRUE(f.Vazia());
    EXPECT_TRUE(f.Inclui(5));
    EXPECT_EQ(Drena(f), (std::vector<int>{5}));
}

}  // namespace
