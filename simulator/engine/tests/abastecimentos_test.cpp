// Whole fuellings as the driver sees them, byte for byte: on-line with a preset, a lost
// ACK, a NAK, off-line records with their time and date, two slaves, and the ring.
#include <gtest/gtest.h>

#include <vector>

#include "bancada.h"

namespace simtest {
namespace {

using sim::Notificacao;

// Steps the pump of slave 0 from a lifted nozzle to fuelling while the slave is off-line:
// `passos` 100 ms steps of 122 ml, then the hang-up and the tick that closes it.
void AbasteceOffLine(Bancada& b, int passos) {
    // The arguments are slave index, pump number and nozzle. The first press lifts the nozzle.
    b.engine->AcionaBico(0, 1, 1);
    // Three ticks take the lift through authorisation to fuelling ('3').
    for (int i = 0; i < 3; ++i) b.engine->AvancaSegundo();
    ASSERT_EQ(b.Bomba(0, 0).Estado, '3');
    for (int i = 0; i < passos; ++i) b.engine->AvancaAbastecimento(0, 0);
    // The second press hangs up, and the tick closes the fuelling, which returns the pump to '0'.
    b.engine->AcionaBico(0, 1, 1);
    b.engine->AvancaSegundo();
    ASSERT_EQ(b.Bomba(0, 0).Estado, '0');
}

TEST(Abastecimentos, OnLineWithAPreset) {
    Bancada b;
    b.Liga(0);
    b.engine->AvancaSegundo();
    // The first poll after switching on reports the reset, 18.
    EXPECT_EQ(b.PollAck('1'), Resp('1', '1', '1', "18"));
    b.Troca(Req('1',
                "0611005000"
                "11"));
    // The preset request is reported at the next poll with 09.
    EXPECT_EQ(b.PollAck('1'), Resp('1', '1', '1', "09"));

    b.engine->AcionaBico(0, 1, 1);
    b.engine->AvancaSegundo();  // the preset authorises without a report
    EXPECT_EQ(b.Bomba(0, 0).Estado, '2');
    // The authorisation from the preset sends no report, so the poll finds no event.
    EXPECT_EQ(b.PollAck('1'), Resp00('1'));
    b.engine->AvancaSegundo();
    EXPECT_EQ(b.PollAck('1'), Resp('1', '1', '1', "02"));
    b.engine->AvancaSegundo();
    EXPECT_EQ(b.PollAck('1'), Resp('1', '1', '1', "03"));

    // In fast mode one step reaches the preset volume.
    b.engine->MarcaModoRapido(0, true);
    b.engine->AvancaAbastecimento(0, 0);
    EXPECT_EQ(b.Bomba(0, 0).Bicos[0].Volume, 5000u);  // held at the preset, still fuelling
    EXPECT_EQ(b.Bomba(0, 0).Estado, '3');
    b.engine->AcionaBico(0, 1, 1);
    b.engine->AvancaSegundo();
    // The totaliser grows by the preset, 5000.
    EXPECT_EQ(b.Bomba(0, 0).Bicos[0].Totalizador, 5000u);
    EXPECT_EQ(Mostra(b.PollAck('1')), Mostra(Resp('1', '1', '1', "04",
                                                  "0050003"
                                                  "000005002"
                                                  "0010003"
                                                  "2"
                                                  "\xA1")));
    EXPECT_EQ(b.Bomba(0, 0).Estado, '0');
    // Closing the fuelling clears the preset.
    EXPECT_EQ(b.Bomba(0, 0).PrePagoAtivo, 0);
    b.engine->AvancaSegundo();
    EXPECT_EQ(b.PollAck('1'), Resp('1', '1', '1', "18"));
}

TEST(Abastecimentos, ALostAckSendsTheSameBytesAndTheTotaliserGrowsOnce) {
    Bancada b;
    b.Liga(0);
    b.Troca(Req('1',
                "091\xA1"
                "1\x0A"
                "2"));  // one pump, mode A, long layout
    // The configuration is reported through the first pump as 15.
    EXPECT_EQ(b.PollAck('1'), Resp('1', '1', '1', "15"));
    b.engine->AvancaSegundo();
    EXPECT_EQ(b.PollAck('1'), Resp('1', '1', '1', "18"));
    b.engine->AcionaBico(0, 1, 2);
    b.engine->AvancaSegundo();
    EXPECT_EQ(b.PollAck('1'), Resp('1', '1', '1', "02"));
    b.engine->AvancaSegundo();
    EXPECT_EQ(b.PollAck('1'), Resp00('1'));
    b.engine->AvancaSegundo();
    EXPECT_EQ(b.PollAck('1'), Resp('1', '1', '1', "03"));
    for (int i = 0; i < 10; ++i) b.engine->AvancaAbastecimento(0, 0);
    // Ten steps of 122 ml are 1220 ml; the value checked, 1220000, is 1220 times the starting
    // price of 1000.
    EXPECT_EQ(b.Bomba(0, 0).Bicos[1].Valor, 1220000u);
    b.engine->AcionaBico(0, 1, 2);
    b.engine->AvancaSegundo();

    // Long layout (type '2'). The time and date are those the bench clock showed when the fuelling
    // closed.
    const std::string r04 = Resp('1', '1', '2', "04",
                                 "0012203"
                                 "000000002"
                                 "000001222"
                                 "0010003"
                                 "2"
                                 "1"
                                 "\x0A"
                                 "140509"
                                 "030225");
    EXPECT_EQ(Mostra(b.Troca(Poll('1'))), Mostra(r04));
    // No ACK; a minute later the poll gets the very same answer.
    b.clock.Set(2025, 2, 3, 14, 6, 10);
    // The kept bytes are resent, so the time and date do not follow the clock.
    EXPECT_EQ(Mostra(b.Troca(Poll('1'))), Mostra(r04));

    // A configuration that names another pump replaces the pending 04 of pump 1: the
    // fuelling is reported again later, unchanged, and not added twice.
    b.Troca(Req('1',
                "092\xA1"
                "1\x0A"
                "2"));
    EXPECT_EQ(b.PollAck('1'), Resp('1', '1', '1', "15"));
    b.engine->AvancaSegundo();
    EXPECT_EQ(Mostra(b.PollAck('1')), Mostra(r04));
    // The repeated report does not add to the totaliser again.
    EXPECT_EQ(b.Bomba(0, 0).Bicos[1].Totalizador, 1220u);
    b.engine->AvancaSegundo();
    EXPECT_EQ(b.PollAck('1'), Resp('1', '1', '1', "18"));
    // The second pump configured by the later request now reports its reset.
    EXPECT_EQ(b.PollAck('1'), Resp('1', '2', '1', "18"));
    EXPECT_EQ(b.Bomba(0, 0).Bicos[1].Totalizador, 1220u);
    // A lost ACK never sends the fuelling to the ring.
    EXPECT_EQ(b.Slave(0).NumAbastecimentos, 0);
}

TEST(Abastecimentos, ANakStoresTheFuellingAndTheSameAnswerGoesAgain) {
    Bancada b;
    b.Liga(0);
    b.engine->AcionaBico(0, 1, 1);
    b.engine->AvancaSegundo();
    EXPECT_EQ(b.PollAck('1'), Resp('1', '1', '1', "02"));
    b.engine->AvancaSegundo();
    b.engine->AvancaSegundo();
    EXPECT_EQ(b.PollAck('1'), Resp('1', '1', '1', "03"));
    for (int i = 0; i < 10; ++i) b.engine->AvancaAbastecimento(0, 0);
    b.engine->AcionaBico(0, 1, 1);
    b.engine->AvancaSegundo();

    const std::string r04 = Resp('1', '1', '1', "04",
                                 "0012203"
                                 "000001222"
                                 "0010003"
                                 "2"
                                 "\xA1");
    EXPECT_EQ(Mostra(b.Troca(Poll('1'))), Mostra(r04));
    // The nozzle is lifted again at once; the NAKs must not touch the new fuelling.
    b.engine->AcionaBico(0, 1, 1);
    // A NAK gets no answer.
    EXPECT_EQ(b.Troca(Nak('1')), "");
    EXPECT_EQ(b.Troca(Nak('1')), "");  // each NAK stores it once more
    // One record per NAK.
    EXPECT_EQ(b.Slave(0).NumAbastecimentos, 2);
    // The NAKs leave the new lift on nozzle 1 as it was.
    EXPECT_EQ(b.Bomba(0, 0).BicoAtivo, 1);
    b.clock.Set(2025, 2, 3, 15, 0, 0);
    // The 04 still carries the closing time, not 15:00:00, and this time it is acknowledged.
    EXPECT_EQ(Mostra(b.PollAck('1')), Mostra(r04));

    const std::string r20 = Resp('1', '1', '1', "20",
                                 "0012203"
                                 "000001222"
                                 "0010003"
                                 "2"
                                 "140509"
                                 "030225");
    // Each of the two ring records goes out as a 20 with the time kept when it was stored.
    EXPECT_EQ(Mostra(b.PollAck('1')), Mostra(r20));
    EXPECT_EQ(Mostra(b.PollAck('1')), Mostra(r20));
    EXPECT_EQ(b.PollAck('1'), Resp00('1'));
    // Neither the NAKs nor the ring records add to the totaliser.
    EXPECT_EQ(b.Bomba(0, 0).Bicos[0].Totalizador, 1220u);

    // The new lift goes on as a fuelling of its own.
    b.engine->AvancaSegundo();
    // The second lift is reported as an ordinary 02.
    EXPECT_EQ(b.PollAck('1'), Resp('1', '1', '1', "02"));
    EXPECT_EQ(b.Bomba(0, 0).Estado, '2');
}

TEST(Abastecimentos, OffLineRecordsCarryTheirTimeAndDate) {
    for (const char tipo : {'1', '2'}) {
        SCOPED_TRACE(tipo);
        Bancada b;
        b.Liga(0);
        b.Troca(Req('1', std::string("091\xA1"
                                     "1\x0A") +
                             tipo));
        b.PollAck('1');
        // Three ticks without a poll put the slave off-line.
        for (int i = 0; i < 3; ++i) b.engine->AvancaSegundo();
        ASSERT_EQ(b.Slave(0).OffLine, 1);
        // The ticks do not move the bench clock, so the fuelling is stamped with this time.
        b.clock.Set(2024, 12, 31, 23, 59, 58);
        AbasteceOffLine(b, 3);
        // Three steps of 122 ml give 366.
        EXPECT_EQ(b.Bomba(0, 0).Bicos[0].Totalizador, 366u);
        EXPECT_EQ(b.Slave(0).NumAbastecimentos, 1);

        // The clock is moved into the next year before the poll, but the record keeps its own
        // stamp.
        b.clock.Set(2025, 1, 1, 0, 0, 5);
        // The long 20 carries one more totaliser field and the two mode fields before the time and
        // date.
        const std::string r20 = tipo == '1' ? Resp('1', '1', '1', "20",
                                                   "0003663"
                                                   "000000372"
                                                   "0010003"
                                                   "2"
                                                   "235958"
                                                   "311224")
                                            : Resp('1', '1', '1', "20",
                                                   "0003663"
                                                   "000000002"
                                                   "000000372"
                                                   "0010003"
                                                   "2"
                                                   "1"
                                                   "\x0A"
                                                   "235958"
                                                   "311224");
        EXPECT_EQ(Mostra(b.PollAck('1')), Mostra(r20));
        // The ACK of the 20 empties the ring.
        EXPECT_EQ(b.PollAck('1'), Resp00('1'));
    }
}

TEST(Abastecimentos, AFuellingDroppedByTheOffLineStateGoesToTheRingOnce) {
    Bancada b;
    b.Liga(0);
    b.AbastecimentoFechado();
    // The 04 is sent, and its ACK is lost.
    const std::string r04 = b.Troca(Poll('1'));  // sent, its ACK lost
    ASSERT_EQ(r04.substr(4, 2), "04");
    for (int i = 0; i < 3; ++i) b.engine->AvancaSegundo();  // off-line: the 04 is dropped
    EXPECT_EQ(b.Slave(0).OffLine, 1);
    // Going off-line moves the unacknowledged fuelling into the ring once.
    EXPECT_EQ(b.Slave(0).NumAbastecimentos, 1);
    for (int i = 0; i < 3; ++i) b.engine->AvancaSegundo();
    // Further ticks off-line do not store it again.
    EXPECT_EQ(b.Slave(0).NumAbastecimentos, 1);
    EXPECT_EQ(b.Bomba(0, 0).Bicos[0].Totalizador, 122u);
    // The poll brings the slave back on-line, and the stored record goes as a 20.
    EXPECT_EQ(b.PollAck('1').substr(4, 2), "20");
}

// The codes of the answers to polls of slave 1, each acknowledged, up to the first 00.
std::vector<std::string> CodigosAteSemEvento(Bancada& b) {
    std::vector<std::string> codigos;
    // At most 8 polls are made, so a run that never reaches 00 cannot loop for ever.
    for (int i = 0; i < 8 && (codigos.empty() || codigos.back() != "00"); ++i)
        codigos.push_back(b.PollAck('1').substr(4, 2));
    return codigos;
}

// A NAK of answer 04 stores its fuelling in the ring and leaves the 04 pending. When that 04
// is dropped (the slave goes off-line) or replaced (request 09) later, the answer 04 was
// already built: the ring's answer 20 is all that comes of it, neither a second record nor a
// second answer 04.
TEST(Abastecimentos, ANakedAnswer04IsStoredOnceWhenItsPendingReportGoes) {
    const struct Caso {
        const char* nome;
        void (*depoisDoNak)(Bancada&);
        // Ticks off-line: the reset 18, the stored 20, then 00, and only 00 after the tick. After
        // the 09: 15, the 20 and 00, then the two pumps' 18s after the tick.
        std::vector<std::string> codigos;  // polls up to 00, a tick, polls up to 00
    } casos[] = {
        {"three silent ticks",
         [](Bancada& b) {
             for (int i = 0; i < 3; ++i) b.engine->AvancaSegundo();
             ASSERT_EQ(b.Slave(0).OffLine, 1);
         },
         {"18", "20", "00", "00"}},
        {"a short 09 for two pumps",
         [](Bancada& b) {
             EXPECT_EQ(b.Troca(Req('1',
                                   "092\xA1"
                                   "1")),
                       "");
         },
         {"15", "20", "00", "18", "18", "00"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Bancada b;
        b.Liga(0);
        b.AbastecimentoFechado();
        ASSERT_EQ(b.Troca(Poll('1')).substr(4, 2), "04");
        // The NAK stores the fuelling, and the 04 stays pending.
        EXPECT_EQ(b.Troca(Nak('1')), "");
        EXPECT_EQ(b.Slave(0).NumAbastecimentos, 1);
        c.depoisDoNak(b);
        std::vector<std::string> codigos = CodigosAteSemEvento(b);
        b.engine->AvancaSegundo();
        for (const std::string& k : CodigosAteSemEvento(b)) codigos.push_back(k);
        EXPECT_EQ(codigos, c.codigos);
        // Each case reports the fuelling exactly once, and the totaliser holds one step of 122.
        EXPECT_EQ(b.Slave(0).NumAbastecimentos, 0);
        EXPECT_EQ(b.Bomba(0, 0).Bicos[0].Totalizador, 122u);
    }
}

// The nozzle button pressed again right after the hang-up, before the step closed the
// fuelling: the fuelling that ended is still reported, and counted, once.
TEST(Abastecimentos, ASecondPressBeforeTheStepKeepsTheFuellingThatEnded) {
    const struct Caso {
        const char* nome;
        bool offline;
        bool levantaDeNovo;  // a third press: the nozzle lifted again before the step
    } casos[] = {
        {"on-line", false, false},
        {"on-line, lifted again", false, true},
        {"off-line", true, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Bancada b;
        b.Liga(0);
        if (c.offline) {
            for (int i = 0; i < 3; ++i) b.engine->AvancaSegundo();
            ASSERT_EQ(b.Slave(0).OffLine, 1);
        }
        b.engine->AcionaBico(0, 1, 1);
        // On-line, each tick's report is polled and acknowledged, so the lift reaches fuelling.
        for (int i = 0; i < 3; ++i) {
            b.engine->AvancaSegundo();
            if (!c.offline) b.PollAck('1');
        }
        ASSERT_EQ(b.Bomba(0, 0).Estado, '3');
        for (int i = 0; i < 10; ++i) b.engine->AvancaAbastecimento(0, 0);
        b.engine->AcionaBico(0, 1, 1);
        // The hang-up leaves '4' until the next step closes the fuelling.
        ASSERT_EQ(b.Bomba(0, 0).Estado, '4');
        b.engine->AcionaBico(0, 1, 1);
        // The second press comes before that step, yet the totaliser already has the 1220 ml.
        EXPECT_EQ(b.Bomba(0, 0).Estado, '0');
        EXPECT_EQ(b.Bomba(0, 0).Bicos[0].Totalizador, 1220u);
        if (c.levantaDeNovo) b.engine->AcionaBico(0, 1, 1);

        b.engine->AvancaSegundo();
        // Off-line, the ended fuelling goes straight to the ring and no 04 stays pending.
        if (c.offline) {
            EXPECT_EQ(b.Slave(0).NumAbastecimentos, 1);
            EXPECT_EQ(b.Bomba(0, 0).RespostaPendente, 0);
        } else {
            EXPECT_EQ(Mostra(b.PollAck('1')), Mostra(Resp('1', '1', '1', "04",
                                                          "0012203"
                                                          "000001222"
                                                          "0010003"
                                                          "2"
                                                          "\xA1")));
        }
        // The press that followed the hang-up still had its effect.
        if (c.levantaDeNovo) {
            // The third press survived the step as a fresh lift ('1') on nozzle 1.
            EXPECT_EQ(b.Bomba(0, 0).Estado, '1');
            EXPECT_EQ(b.Bomba(0, 0).BicoAtivo, 1);
            b.engine->AvancaSegundo();
            EXPECT_EQ(b.PollAck('1'), Resp('1', '1', '1', "02"));
        } else {
            b.engine->AvancaSegundo();
            if (!c.offline) {
                EXPECT_EQ(b.PollAck('1'), Resp('1', '1', '1', "18"));
            }
            EXPECT_EQ(b.Bomba(0, 0).Estado, '0');
            EXPECT_EQ(b.Bomba(0, 0).BicoAtivo, 0);
        }
        for (int i = 0; i < 3; ++i) b.engine->AvancaSegundo();
        EXPECT_EQ(b.Bomba(0, 0).Bicos[0].Totalizador, 1220u);
        // The fuelling is counted once, on-line as a 04 and off-line as one ring record.
        EXPECT_EQ(b.Slave(0).NumAbastecimentos, c.offline ? 1 : 0);
    }
}

TEST(Abastecimentos, TwoSlavesEachAckActsOnItsOwnAnswer) {
    Bancada b;
    b.Liga(0, 0);
    b.Liga(1, 1);
    auto tick = [&] { b.engine->AvancaSegundo(); };
    b.engine->AcionaBico(0, 1, 1);
    // Slave 1 (the second) uses nozzle 3 of its pump 1.
    b.engine->AcionaBico(1, 1, 3);
    tick();
    EXPECT_EQ(b.PollAck('1'), Resp('1', '1', '1', "02"));
    EXPECT_EQ(b.PollAck('2'), Resp('2', '1', '3', "02"));
    tick();
    tick();
    EXPECT_EQ(b.PollAck('1'), Resp('1', '1', '1', "03"));
    EXPECT_EQ(b.PollAck('2'), Resp('2', '1', '3', "03"));
    // Slave 0 fuels one step (122 ml) and slave 1 two steps (244 ml), so the two answers differ.
    b.engine->AvancaAbastecimento(0, 0);
    b.engine->AvancaAbastecimento(1, 0);
    b.engine->AvancaAbastecimento(1, 0);
    b.engine->AcionaBico(0, 1, 1);
    b.engine->AcionaBico(1, 1, 3);
    tick();

    const std::string s1 = Resp('1', '1', '1', "04",
                                "0001223"
                                "000000122"
                                "0010003"
                                "2"
                                "\xA1");
    const std::string s2 = Resp('2', '1', '3', "04",
                                "0002443"
                                "000000242"
                                "0010003"
                                "2"
                                "\xA1");
    EXPECT_EQ(Mostra(b.Troca(Poll('1'))), Mostra(s1));
    EXPECT_EQ(Mostra(b.Troca(Poll('2'))), Mostra(s2));
    // The ACK of slave 2 leaves slave 1 still awaiting its ACK with the 04 (code 4) pending.
    EXPECT_EQ(b.Troca(Ack('2')), "");
    EXPECT_EQ(b.Slave(0).AguardaAck, 1);
    EXPECT_EQ(b.Bomba(0, 0).RespostaPendente, 4);
    EXPECT_EQ(Mostra(b.Troca(Poll('2'))), Mostra(Resp00('2', '2')));
    // Slave 1 gets its same 04 again.
    EXPECT_EQ(Mostra(b.Troca(Poll('1'))), Mostra(s1));
    EXPECT_EQ(b.Troca(Ack('1')), "");
    EXPECT_EQ(b.Troca(Poll('1')), Resp00('1'));
}

TEST(Abastecimentos, NoPhantomAnswer20) {
    Bancada b;
    b.Liga(0);
    b.Liga(1);
    // Slave 2 stores one fuelling off-line while slave 1 keeps being polled.
    b.engine->AcionaBico(1, 1, 1);
    // Only slave 1 is polled, so slave 2 goes off-line and its fuelling, closed at i == 5, goes to
    // its ring.
    for (int i = 0; i < 7; ++i) {
        b.engine->AvancaSegundo();
        b.PollAck('1');
        if (i == 5) {
            b.engine->AvancaAbastecimento(1, 0);
            b.engine->AcionaBico(1, 1, 1);
        }
    }
    ASSERT_EQ(b.Slave(1).NumAbastecimentos, 1);

    EXPECT_EQ(b.Troca(Poll('1')), Resp00('1'));  // slave 1 awaits an ACK of an answer 00
    EXPECT_EQ(b.Troca(Poll('2')).substr(4, 2), "20");
    // The ACK of slave 1 neither moves slave 1's read index nor consumes slave 2's record.
    EXPECT_EQ(b.Troca(Ack('1')), "");
    EXPECT_EQ(b.Slave(0).IndiceLeitura, 0);
    EXPECT_EQ(b.Slave(1).NumAbastecimentos, 1);
    EXPECT_EQ(b.Troca(Poll('1')), Resp00('1'));
    EXPECT_EQ(b.Troca(Ack('1')), "");
    EXPECT_EQ(b.Troca(Ack('1')), "");  // a second ACK finds nothing to acknowledge
    EXPECT_EQ(b.Slave(0).IndiceLeitura, 0);
    // The first ACK of slave 2 consumes the record; the second finds nothing awaiting.
    EXPECT_EQ(b.Troca(Ack('2')), "");
    EXPECT_EQ(b.Troca(Ack('2')), "");
    EXPECT_EQ(b.Slave(1).NumAbastecimentos, 0);
    // With the ring empty, the read and write indexes meet.
    EXPECT_EQ(b.Slave(1).IndiceLeitura, b.Slave(1).IndiceGravacao);
    EXPECT_EQ(b.Troca(Poll('2')), Resp00('2'));
}

TEST(Abastecimentos, TheFiftyFirstUnreportedFuellingIsDroppedNotTheRing) {
    Bancada b;
    b.Liga(0);
    for (int i = 0; i < 3; ++i) b.engine->AvancaSegundo();
    uint32_t total = 0;
    // Fuelling k has k + 1 steps of 122 ml. The totaliser takes all 51 fuellings: 122 × 1326 =
    // 161772.
    for (int k = 0; k < 51; ++k) {
        AbasteceOffLine(b, k + 1);
        total += 122u * static_cast<uint32_t>(k + 1);
    }
    // The ring holds 50; the 51st fuelling is the one dropped.
    EXPECT_EQ(b.Slave(0).NumAbastecimentos, 50);
    EXPECT_EQ(b.Bomba(0, 0).Bicos[0].Totalizador, total);
    const auto linhas = b.engine->MemoLog();
    ASSERT_FALSE(linhas.empty());
    EXPECT_EQ(
        linhas.back(),
        "ERRO MEMORIA DE ABASTECIMENTOS CHEIA - SLAVE 1 BOMBA 1 BICO 1 VOLUME 6222 DESCARTADO");

    for (int k = 0; k < 50; ++k) {
        const std::string r = b.PollAck('1');
        ASSERT_EQ(r.substr(4, 2), "20") << k;
        // The 20s come out in the order stored: the k-th answer carries 122 × (k + 1).
        EXPECT_EQ(std::stoul(r.substr(6, 6)), 122u * static_cast<uint32_t>(k + 1)) << k;
    }
    EXPECT_EQ(b.PollAck('1'), Resp00('1'));
    // Reading the ring to the end leaves both indexes at the same slot.
    EXPECT_EQ(b.Slave(0).IndiceLeitura, b.Slave(0).IndiceGravacao);
    // The ring is used again from where it stands.
    for (int i = 0; i < 3; ++i) b.engine->AvancaSegundo();
    AbasteceOffLine(b, 2);
    // The first record written after the ring went round reads 244, two steps.
    EXPECT_EQ(b.PollAck('1').substr(6, 7), "0002443");
}

}  // namespace
}  // namespace simtest
