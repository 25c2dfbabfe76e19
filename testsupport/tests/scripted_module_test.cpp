/*
 * Exercises ScriptedModule by feeding it frames built with the jex codec through OnBytes and
 * comparing each reply with the frame jex::EscreveResposta builds for the expected module, code
 * and fields. The tests cover which module answers a poll, how a record is held and repeated until
 * its ACK, which frames are refused and logged as invalid, frames split across writes or joined in
 * one, silent modules, the command handler, scheduled and seeded line faults, a wait woken from
 * another thread, and the answer builders.
 */
#include "testsupport/scripted_module.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "jex_codec.h"

namespace {

using testsupport::ScriptedModule;
using Fault = ScriptedModule::Fault;

// The jex builders return the frame's length, and Text copies that many bytes of the frame.
std::string Text(const jex::Frame& f, size_t n) {
    return std::string(reinterpret_cast<const char*>(f), n);
}

const plat::LocalTime kAgora{2026, 12, 14, 17, 30, 5};

// crc and flag go into the poll so a test can read them back through LastPoll.
std::string Poll(int m, uint32_t crc = 0xFFFF, int flag = 0) {
    jex::Frame f;
    return Text(f, jex::MontaFramePolling(f, m, kAgora, crc, flag));
}

std::string AckNak(int m, uint8_t byte = jex::ACK) {
    jex::Frame f;
    return Text(f, jex::MontaFrameAckNak(f, m, byte));
}

std::string Totalizer(int m, int pump, int nozzle) {
    jex::Frame f;
    return Text(f, jex::MontaFrameObtemTotalizador(f, m, pump, nozzle));
}

std::string HdwLoop(int m, uint8_t value) {
    jex::Frame f;
    return Text(f, jex::MontaFrameEspecialInfoHdwLoop(f, m, value));
}

std::string Answer(int m, int code, const std::string& fields = "") {
    return jex::EscreveResposta(m, code, fields);
}

const std::string kStatus =
    "\xF7"
    "12"
    "\xF8"
    "06";  // pump 1 nozzle 2, status 6
const std::string kTotal =
    "\xF7"
    "12"
    "\xFB"
    "000123456";
// The module holds a record as it is; its layout does not matter here.
const std::string kRecord =
    "112"
    "000100"
    "0012345"
    "000123456"
    "000124456";
// The one field of an answer of code RESP_ACK_NAK that acknowledges.
const std::string kAckField(1, static_cast<char>(jex::ACK));

// Module 3 sends its status on its first poll only; module 10 adds its version field to a plain
// polling answer.
TEST(ScriptedModuleTest, AnswersEachPollAsItsModule) {
    ScriptedModule mod;
    mod.QueueAnswer(3, {jex::RESP_STATUS_BO, kStatus});
    mod.SetVersion(10, "1037");

    EXPECT_EQ(mod.OnBytes(Poll(1)), Answer(1, jex::RESP_POLLING));
    EXPECT_EQ(mod.OnBytes(Poll(3)), Answer(3, jex::RESP_STATUS_BO, kStatus));
    // Not a record: it went out once.
    EXPECT_EQ(mod.OnBytes(Poll(3)), Answer(3, jex::RESP_POLLING));
    EXPECT_EQ(mod.OnBytes(Poll(10)), Answer(10, jex::RESP_POLLING,
                                            "\xF4"
                                            "1037"));
    const std::string g = mod.OnBytes(Poll(16));
    EXPECT_EQ(g, Answer(16, jex::RESP_POLLING));
    EXPECT_EQ(g.substr(0, 3), "\x02G\xF6");
    // No module answers at address '0'.
    EXPECT_EQ(mod.OnBytes(Poll(0)), "");
    // The poll to address 0 counts in Polled though it got no answer.
    EXPECT_EQ(mod.Polled(), (std::vector<int>{1, 3, 3, 10, 16, 0}));

    mod.OnBytes(Poll(5, 0x1A2B, 3));
    const ScriptedModule::Poll last = mod.LastPoll();
    EXPECT_EQ(last.module, 5);
    // The poll's time comes back as two-digit hour, minute, second, day, month and year of kAgora.
    EXPECT_EQ(last.time, "173005141226");
    EXPECT_EQ(last.crc, 0x1A2B);
    EXPECT_EQ(last.flag, 3);

    const auto received = mod.Received();
    // Seven frames fed, seven logged; entry 1 is module 3's first poll.
    ASSERT_EQ(received.size(), 7u);
    EXPECT_EQ(received[1].bytes, Poll(3));
    EXPECT_TRUE(received[1].valid);
    EXPECT_EQ(received[1].module, 3);
    EXPECT_EQ(received[1].code, jex::CMD_POLLING);
    // Six answers: every poll except the one to address 0.
    EXPECT_EQ(mod.GetStats().answers, 6u);
}

TEST(ScriptedModuleTest, HoldsARecordUntilItsAckAndAnswersTheAckWith12) {
    for (const int code : {jex::RESP_ABAST_BO, jex::RESP_ABAST_FLASH}) {
        SCOPED_TRACE(code);
        ScriptedModule mod;
        mod.QueueAnswer(2, {code, kRecord});
        mod.QueueAnswer(2, {jex::RESP_STATUS_BO, kStatus});
        const std::string ack12 = Answer(2, jex::RESP_ACK_NAK, kAckField);

        // An ACK before the record went out takes nothing away.
        EXPECT_EQ(mod.OnBytes(AckNak(2)), ack12);
        EXPECT_EQ(mod.Holding(2), 2u);

        // A record is held: each poll repeats it.
        EXPECT_EQ(mod.OnBytes(Poll(2)), Answer(2, code, kRecord));
        EXPECT_EQ(mod.OnBytes(Poll(2)), Answer(2, code, kRecord));
        // Another module's ACK, and a NAK, leave it held.
        EXPECT_EQ(mod.OnBytes(AckNak(1)), Answer(1, jex::RESP_ACK_NAK, kAckField));
        // A NAK gets no reply and leaves the record held.
        EXPECT_EQ(mod.OnBytes(AckNak(2, jex::NAK)), "");
        EXPECT_EQ(mod.Holding(2), 2u);
        EXPECT_EQ(mod.OnBytes(Poll(2)), Answer(2, code, kRecord));

        EXPECT_EQ(mod.OnBytes(AckNak(2)), ack12);
        // Only an ACK after the record went out takes it, from two held to one.
        EXPECT_EQ(mod.Holding(2), 1u);
        EXPECT_EQ(mod.OnBytes(Poll(2)), Answer(2, jex::RESP_STATUS_BO, kStatus));
        EXPECT_EQ(mod.OnBytes(Poll(2)), Answer(2, jex::RESP_POLLING));
        // A second ACK of the same record is answered and takes nothing.
        EXPECT_EQ(mod.OnBytes(AckNak(2)), ack12);

        const auto stats = mod.GetStats();
        // The record went out three times, two of them repeats; the status once.
        EXPECT_EQ(stats.repeats, 2u);
        // acks counts every ACK frame heard, module 1's included: four here.
        EXPECT_EQ(stats.acks, 4u);
    }
}

TEST(ScriptedModuleTest, RefusesAFrameWithABadCheck) {
    const std::string poll = Poll(1);
    // 28 bytes: the check characters are at 25 and 26, the ETX at 27.
    ASSERT_EQ(poll.size(), 28u);
    struct Case {
        const char* what;
        size_t position;
        char byte;
        bool check_again;  // the check characters made to match the damaged frame
    };
    // The last case keeps the check sound, so the frame must be refused for its marker alone.
    const Case cases[] = {
        {"a time digit", 6, '9', false},
        {"the first check character", 25, poll[25] == '0' ? '1' : '0', false},
        {"the second check character", 26, poll[26] == '0' ? '1' : '0', false},
        {"the ETX", 27, '\x04', false},
        {"the command marker", 2, static_cast<char>(jex::MARCA_RESP), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedModule mod;
        std::string bad = poll;
        bad[c.position] = c.byte;
        if (c.check_again) {
            std::vector<uint8_t> f(bad.begin(), bad.end());
            ASSERT_EQ(jex::CalculaLrc(f.data(), f.size()), 24u);
            bad.assign(f.begin(), f.end());
        }
        ASSERT_NE(bad, poll);
        // Refused: no reply, no poll counted, one bad frame.
        EXPECT_EQ(mod.OnBytes(bad), "");
        EXPECT_TRUE(mod.Polled().empty());
        EXPECT_EQ(mod.GetStats().bad_frames, 1u);
        // The next sound frame is answered.
        EXPECT_EQ(mod.OnBytes(poll), Answer(1, jex::RESP_POLLING));
        const auto received = mod.Received();
        ASSERT_EQ(received.size(), 2u);
        EXPECT_EQ(received[0].bytes, bad);
        EXPECT_FALSE(received[0].valid);
        EXPECT_TRUE(received[1].valid);
    }
}

TEST(ScriptedModuleTest, ReadsFramesSplitOrJoined) {
    ScriptedModule mod;
    mod.QueueAnswer(2, {jex::RESP_ABAST_BO, kRecord});
    const std::string poll = Poll(1);
    // Each of the first 27 bytes alone is only buffered; the 28th completes the poll.
    for (size_t i = 0; i + 1 < poll.size(); ++i) EXPECT_EQ(mod.OnBytes(poll.substr(i, 1)), "");
    EXPECT_EQ(mod.OnBytes(poll.substr(poll.size() - 1)), Answer(1, jex::RESP_POLLING));

    // Several frames in one write, with bytes between them that belong to none.
    EXPECT_EQ(mod.OnBytes(std::string(2, '\0') + Poll(2) + "xy" + AckNak(2) + Poll(3).substr(0, 9)),
              Answer(2, jex::RESP_ABAST_BO, kRecord) + Answer(2, jex::RESP_ACK_NAK, kAckField));
    // The first 9 bytes of poll 3 were kept across calls; this tail completes it.
    EXPECT_EQ(mod.OnBytes(Poll(3).substr(9)), Answer(3, jex::RESP_POLLING));
    EXPECT_EQ(mod.Polled(), (std::vector<int>{1, 2, 3}));
    // The ACK in the joined write came after the record, so it took it.
    EXPECT_EQ(mod.Holding(2), 0u);
    // The zeros and "xy" belong to no frame and are not logged: four frames.
    ASSERT_EQ(mod.Received().size(), 4u);

    std::vector<ScriptedModule::Frame> commands;
    mod.SetCommandHandler([&](const ScriptedModule::Frame& f) {
        commands.push_back(f);
        return std::vector<ScriptedModule::Answer>{};
    });
    // A raw STX inside a frame does not start another.
    const std::string raw_stx = HdwLoop(4, jex::STX);
    // The handler returned no answer, so the command gets no reply.
    EXPECT_EQ(mod.OnBytes(raw_stx), "");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].bytes, raw_stx);
    EXPECT_EQ(commands[0].code, jex::CMD_ESPECIAL_INFO_HDW_LOOP_AUTO);

    // A raw zero cuts a frame short; the next frame is still read.
    const std::string cut = HdwLoop(4, 0);
    // The built frame carries its zero early and ends after six bytes; it is logged invalid and
    // never reaches the handler.
    ASSERT_EQ(cut.size(), 6u);
    EXPECT_EQ(mod.OnBytes(cut), "");
    EXPECT_EQ(mod.OnBytes(Poll(4)), Answer(4, jex::RESP_POLLING));
    // An STX with no end within a frame's room.
    EXPECT_EQ(mod.OnBytes("\x02" + std::string(60, 'x')), "");
    EXPECT_EQ(mod.OnBytes(Poll(5)), Answer(5, jex::RESP_POLLING));

    const auto received = mod.Received();
    // Nine logged: the four above, the raw-STX command, the cut frame, poll 4, the overlong run
    // and poll 5.
    ASSERT_EQ(received.size(), 9u);
    EXPECT_EQ(received[5].bytes, cut);
    EXPECT_FALSE(received[5].valid);
    EXPECT_TRUE(received[6].valid);
    EXPECT_EQ(received[7].bytes, "\x02" + std::string(60, 'x'));
    EXPECT_FALSE(received[7].valid);
    EXPECT_TRUE(received[8].valid);
    EXPECT_EQ(commands.size(), 1u);
}

TEST(ScriptedModuleTest, SilentModulesHearButDoNotAnswer) {
    ScriptedModule mod;
    size_t handled = 0;
    mod.SetCommandHandler([&](const ScriptedModule::Frame&) {
        ++handled;
        return std::vector<ScriptedModule::Answer>{};
    });
    mod.SetSilent(2, true);
    mod.QueueAnswer(2, {jex::RESP_ABAST_BO, kRecord});

    EXPECT_EQ(mod.OnBytes(Poll(1)), Answer(1, jex::RESP_POLLING));
    EXPECT_EQ(mod.OnBytes(Poll(2)), "");
    EXPECT_EQ(mod.OnBytes(AckNak(2)), "");
    EXPECT_EQ(mod.OnBytes(Totalizer(2, 1, 1)), "");
    // A silent module's command never reaches the handler.
    EXPECT_EQ(handled, 0u);
    // The unheeded ACK leaves the record held.
    EXPECT_EQ(mod.Holding(2), 1u);
    // All four frames are logged though only module 1 answered.
    EXPECT_EQ(mod.Received().size(), 4u);
    EXPECT_EQ(mod.Polled(), (std::vector<int>{1, 2}));

    mod.SetSilent(2, false);
    EXPECT_EQ(mod.OnBytes(Poll(2)), Answer(2, jex::RESP_ABAST_BO, kRecord));
}

TEST(ScriptedModuleTest, CommandsGoToTheHandlerAndItsAnswersToLaterPolls) {
    ScriptedModule mod;
    std::vector<ScriptedModule::Frame> got;
    mod.SetCommandHandler([&](const ScriptedModule::Frame& f) {
        got.push_back(f);
        return std::vector<ScriptedModule::Answer>{{jex::RESP_OBTEM_TOT, kTotal}};
    });
    // A command gets no reply of its own; the handler's answer waits for module 4's next poll.
    EXPECT_EQ(mod.OnBytes(Totalizer(4, 1, 2)), "");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].module, 4);
    EXPECT_EQ(got[0].code, jex::CMD_OBTEM_TOTALIZADOR);
    EXPECT_EQ(got[0].bytes, Totalizer(4, 1, 2));
    // Another module's poll leaves module 4's answer queued.
    EXPECT_EQ(mod.OnBytes(Poll(3)), Answer(3, jex::RESP_POLLING));
    EXPECT_EQ(mod.OnBytes(Poll(4)), Answer(4, jex::RESP_OBTEM_TOT, kTotal));
    EXPECT_EQ(mod.OnBytes(Poll(4)), Answer(4, jex::RESP_POLLING));
    // Polls and ACKs are the modules' own.
    mod.OnBytes(AckNak(4));
    // The ACK never reaches the handler.
    EXPECT_EQ(got.size(), 1u);
}

TEST(ScriptedModuleTest, ScheduledLineFaults) {
    ScriptedModule mod;
    mod.QueueAnswer(1, {jex::RESP_ABAST_BO, kRecord});
    const std::string record = Answer(1, jex::RESP_ABAST_BO, kRecord);
    const std::string ack12 = Answer(1, jex::RESP_ACK_NAK, kAckField);

    // A lost ACK waits for the next ACK; answer faults before it go first.
    mod.ScheduleFault(Fault::AckLost());
    mod.ScheduleFault(Fault::Drop());
    EXPECT_EQ(mod.OnBytes(Poll(1)), "");
    mod.ScheduleFault(Fault::NoiseFirst("\x11\x03"));
    // Noise goes in front of the frame.
    EXPECT_EQ(mod.OnBytes(Poll(1)), "\x11\x03" + record);
    mod.ScheduleFault(Fault::Damage(6, 'Z'));
    std::string damaged = record;
    damaged[6] = 'Z';
    // Damage replaces the byte at index 6.
    EXPECT_EQ(mod.OnBytes(Poll(1)), damaged);

    // The lost ACK never reaches the module: not recorded, not answered, the record held.
    const size_t before = mod.Received().size();
    EXPECT_EQ(mod.OnBytes(AckNak(1)), "");
    EXPECT_EQ(mod.Received().size(), before);
    EXPECT_EQ(mod.Holding(1), 1u);
    EXPECT_EQ(mod.OnBytes(Poll(1)), record);

    // An answer 12 lost on the line: the module has the ACK all the same.
    mod.ScheduleFault(Fault::Drop());
    EXPECT_EQ(mod.OnBytes(AckNak(1)), "");
    EXPECT_EQ(mod.Holding(1), 0u);
    // The second ACK finds nothing held but is still answered.
    EXPECT_EQ(mod.OnBytes(AckNak(1)), ack12);

    const auto stats = mod.GetStats();
    // Dropped twice: the first poll's answer and the first ACK reply.
    EXPECT_EQ(stats.dropped, 2u);
    EXPECT_EQ(stats.noisy, 1u);
    EXPECT_EQ(stats.corrupted, 1u);
    EXPECT_EQ(stats.acks_lost, 1u);
    // The record went out four times (dropped, noisy, damaged, clean): three repeats.
    EXPECT_EQ(stats.repeats, 3u);
    // Six answers: four polls and two ACK replies, the dropped ones included.
    EXPECT_EQ(stats.answers, 6u);
}

TEST(ScriptedModuleTest, RandomLineFaultsFollowTheSeed) {
    ScriptedModule::FaultRates rates;
    rates.drop = 20, rates.noise = 20, rates.corrupt = 20, rates.lose_ack = 30;
    rates.seed = 7;
    ScriptedModule mod, twin;
    mod.SetFaultRates(rates);
    twin.SetFaultRates(rates);

    const std::string clean = Answer(1, jex::RESP_POLLING);
    size_t dropped = 0, noisy = 0, corrupted = 0;
    for (int i = 0; i < 300; ++i) {
        const std::string reply = mod.OnBytes(Poll(1));
        // The same seed and input give the twin the very same reply at every step.
        ASSERT_EQ(twin.OnBytes(Poll(1)), reply);
        if (reply.empty()) {
            ++dropped;
        } else if (reply.size() > clean.size()) {
            ++noisy;
            EXPECT_EQ(reply.substr(reply.size() - clean.size()), clean);
        } else if (reply != clean) {
            ++corrupted;
            EXPECT_EQ(reply.size(), clean.size());
        }
    }
    const auto stats = mod.GetStats();
    EXPECT_EQ(stats.dropped, dropped);
    EXPECT_EQ(stats.noisy, noisy);
    EXPECT_EQ(stats.corrupted, corrupted);

    size_t acks_heard = 0;
    for (int i = 0; i < 100; ++i) {
        const size_t before = mod.Received().size();
        mod.OnBytes(AckNak(1));
        // A lost ACK is not logged, so the growth of Received counts the ACKs heard.
        acks_heard += mod.Received().size() - before;
    }
    const size_t acks_lost = mod.GetStats().acks_lost;
    EXPECT_EQ(acks_lost, 100 - acks_heard);
    // With seed 7 each fault happens at least once and fewer than 100 times.
    for (size_t n : {dropped, noisy, corrupted, acks_lost}) {
        EXPECT_GT(n, 0u);
        EXPECT_LT(n, 100u);
    }
}

TEST(ScriptedModuleTest, WaitReceivedWakesOnAFrameFromAnotherThread) {
    ScriptedModule mod;
    std::thread driver([&] { mod.OnBytes(Poll(1)); });
    // Wakes once the other thread's poll is logged.
    EXPECT_TRUE(mod.WaitReceived(1, 10000));
    driver.join();
    // With one frame logged, a zero timeout returns false at once.
    EXPECT_FALSE(mod.WaitReceived(2, 0));
}

// The answers as a module words them, a record among them held until its ACK.
TEST(ScriptedModuleTest, GeneratesStatusesValuesRecordsAndAcks) {
    // Status fields: pump digit, nozzle digit, marker, two-digit status, so pump 2 nozzle 1 status
    // 6 gives "21" and "06".
    EXPECT_EQ(ScriptedModule::Status(2, 1, 6).fields,
              "\xF7"
              "21\xF8"
              "06");
    EXPECT_EQ(ScriptedModule::Status(4, 4, 14).code, jex::RESP_STATUS_BO);
    struct Case {
        int code;
        long value;
        std::string fields;
    };
    // Codes 3, 5 and 14 pad to seven digits and code 4 to nine: 12345 becomes "0012345".
    for (const auto& c : {Case{3, 12345,
                               "\xF7"
                               "12\xFA"
                               "0012345"},
                          Case{4, 123456789,
                               "\xF7"
                               "12\xFB"
                               "123456789"},
                          Case{5, 49991,
                               "\xF7"
                               "12\xFC"
                               "0049991"},
                          Case{14, 5000,
                               "\xF7"
                               "12\xFA"
                               "0005000"}}) {
        EXPECT_EQ(ScriptedModule::Value(c.code, 1, 2, c.value).fields, c.fields);
        EXPECT_EQ(ScriptedModule::Value(c.code, 1, 2, c.value).code, c.code);
    }
    EXPECT_EQ(ScriptedModule::Ack().fields, kAckField);
    EXPECT_EQ(ScriptedModule::Ack(true).fields, std::string(1, static_cast<char>(jex::NAK)));

    ScriptedModule::Record r;
    r.pump = 3;
    r.nozzle = 2;
    r.end = "123";
    r.flag = '1';
    const auto record = ScriptedModule::MakeRecord(jex::RESP_ABAST_FLASH, r);
    const std::string frame = Answer(5, record.code, record.fields);
    ASSERT_EQ(frame.size(), 100u);  // 97 through the 0xF0, the check characters, ETX
    // The reader gets only the 97 bytes through the 0xF0.
    const jex::LeitorResposta l(reinterpret_cast<const uint8_t*>(frame.data()), 97);
    EXPECT_EQ(l.Codigo(), 13);
    EXPECT_EQ(l.Texto(jex::resp::abast::kBomba), "3");
    EXPECT_EQ(l.Texto(jex::resp::abast::kBico), "2");
    // The end "123" comes back padded to nine digits.
    EXPECT_EQ(l.Texto(jex::resp::abast::kTotFin), "000000123");
    EXPECT_EQ(l.Texto(jex::resp::abast::kFlagAbast), "1");

    // Queued, the record goes out until acknowledged; an ACK queued goes out unprompted.
    ScriptedModule mod;
    mod.QueueAnswer(5, record);
    mod.QueueAnswer(5, ScriptedModule::Ack());
    // The record repeats until its ACK; the queued Ack then answers the next poll though no ACK
    // was asked for, and after that a poll gets the plain answer.
    EXPECT_EQ(mod.OnBytes(Poll(5)), frame);
    EXPECT_EQ(mod.OnBytes(Poll(5)), frame);
    EXPECT_EQ(mod.OnBytes(AckNak(5)), Answer(5, jex::RESP_ACK_NAK, kAckField));
    EXPECT_EQ(mod.OnBytes(Poll(5)), Answer(5, jex::RESP_ACK_NAK, kAckField));
    EXPECT_EQ(mod.OnBytes(Poll(5)), Answer(5, jex::RESP_POLLING));
}

}  // namespace
