// The soak: two slaves report random pump events and fuellings over lines that drop
// answers, add noise, damage bytes and lose ACKs. Every fuelling a slave holds must reach
// the window exactly once and in order. QEV_SOAK_SECONDS sets how long the slaves make
// events (default 20), QEV_SOAK_SEED the random seed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>

#include "e2e_fixture.h"

namespace e2e {
namespace {

using Fuelling = ScriptedSlave::Fuelling;

long EnvNumber(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

// The messages a record of type 1 gives, as the window must get them.
std::vector<Message> RecordMessages(int slave, const Fuelling& f) {
    const uint32_t w = static_cast<uint32_t>(slave * 1000 + f.pump * 10 + f.nozzle);
    const int32_t total = static_cast<int32_t>(f.total * 10 + (f.total_dec - '0'));
    const int32_t price = static_cast<int32_t>(f.price * 10 + (f.price_dec - '0'));
    const int32_t volume = static_cast<int32_t>(f.value * 10 + (f.value_dec - '0'));  // mode '2'
    if (!f.off) {
        return {{MM_EVENTO_BOMBA_ENVIOU_TOTAL_FA, w, total},
                {MM_EVENTO_BOMBA_ENVIOU_PRECO_FA, w, price},
                {MM_EVENTO_BOMBA_ENVIOU_VOLUME_FA, w, volume},
                {MM_EVENTO_BOMBA_ABASTECEU, w, 0}};
    }
    return {{MM_EVENTO_BOMBA_ENVIOU_TOTAL_OFF, w, total},
            {MM_EVENTO_BOMBA_ENVIOU_PRECO_OFF, w, price},
            {MM_EVENTO_BOMBA_ENVIOU_VOLUME_OFF, w, volume},
            {MM_EVENTO_BOMBA_HORA_ABASTECEU_OFF, w, std::atoi(f.time.c_str())},
            {MM_EVENTO_BOMBA_DATA_ABASTECEU_OFF, w, std::atoi(f.date.c_str())},
            {MM_EVENTO_BOMBA_ABASTECEU_OFF, w, 0}};
}

bool IsRecordMessage(uint32_t msg) {
    return msg == MM_EVENTO_BOMBA_ABASTECEU ||
           (msg >= MM_EVENTO_BOMBA_ENVIOU_PRECO_FA && msg <= MM_EVENTO_BOMBA_ENVIOU_TOTAL_FA) ||
           (msg >= MM_EVENTO_BOMBA_ENVIOU_PRECO_OFF && msg <= MM_EVENTO_BOMBA_ABASTECEU_OFF);
}

// What one slave's pumps do: each poll with nothing held may start a new event.
class RandomPumps {
  public:
    RandomPumps(int slave, uint32_t seed, std::chrono::steady_clock::time_point until)
        : slave_(slave), first_pump_(slave == 1 ? 1 : 5), rng_(seed), until_(until) {}

    // The slave's generator (called under the slave's lock).
    std::string Next() {
        std::lock_guard<std::mutex> hold(mu_);
        if (std::chrono::steady_clock::now() >= until_) return "";
        const int pump = first_pump_ + Draw(0, 3), nozzle = Draw(1, 4);
        const int roll = Draw(0, 99);
        if (roll < 35) {
            Fuelling f;
            f.pump = pump, f.nozzle = nozzle, f.mode = '2', f.value_dec = '2';
            f.value = Draw(1, 99999);
            // The totaliser only grows, so every record of a nozzle has its own total.
            long& total = totals_[pump * 10 + nozzle];
            if (total == 0) total = 20000000 + Draw(0, 999999);
            total += f.value / 100 + 1;
            f.total = total;
            // One price per pump: a damaged answer is repaired from the pump's last one.
            f.price = 4000 + pump * 111;
            f.off = Draw(0, 99) < 30;
            char t[16];
            std::snprintf(t, sizeof t, "%02d%02d%02d", Draw(0, 23), Draw(0, 59), Draw(0, 59));
            f.time = t;
            std::snprintf(t, sizeof t, "%02d%02d%02d", Draw(1, 28), Draw(1, 12), Draw(20, 30));
            f.date = t;
            records_.push_back(f);
            return ScriptedSlave::FuellingBody(f);
        }
        if (roll < 60) {
            static const char* const codes[] = {"02", "03", "05", "06", "07", "08", "09", "18"};
            ++events_;
            return ScriptedSlave::EventBody(pump, nozzle, codes[Draw(0, 7)]);
        }
        return "";
    }
    std::vector<Message> Expected() {
        std::lock_guard<std::mutex> hold(mu_);
        std::vector<Message> all;
        for (const auto& f : records_) {
            const auto m = RecordMessages(slave_, f);
            all.insert(all.end(), m.begin(), m.end());
        }
        return all;
    }
    size_t Records() {
        std::lock_guard<std::mutex> hold(mu_);
        return records_.size();
    }
    size_t Events() {
        std::lock_guard<std::mutex> hold(mu_);
        return events_;
    }

  private:
    int Draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    std::mutex mu_;
    const int slave_, first_pump_;
    std::mt19937 rng_;
    const std::chrono::steady_clock::time_point until_;
    std::map<int, long> totals_;
    std::vector<Fuelling> records_;
    size_t events_ = 0;
};

class E2eSoak : public E2eTest {};

TEST_F(E2eSoak, EveryHeldFuellingReachesTheWindowOnceInOrder) {
    const long seconds = EnvNumber("QEV_SOAK_SECONDS", 20);
    const auto seed = static_cast<uint32_t>(EnvNumber("QEV_SOAK_SEED", 20240305));
    std::cout << "soak: " << seconds << " s, seed " << seed << std::endl;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);

    ScriptedSlave& slave1 = Slave(1);
    ScriptedSlave& slave2 = Slave(2);
    // Shared with the slaves, which outlive this test's body.
    const auto pumps1 = std::make_shared<RandomPumps>(1, seed, until);
    const auto pumps2 = std::make_shared<RandomPumps>(2, seed + 1, until);
    slave1.SetGenerator([pumps1] { return pumps1->Next(); });
    slave2.SetGenerator([pumps2] { return pumps2->Next(); });
    ScriptedSlave::FaultRates rates;
    rates.drop = 4, rates.noise = 8, rates.corrupt = 8, rates.lose_ack = 10;
    rates.seed = seed + 2;
    slave1.SetFaultRates(rates);
    rates.seed = seed + 3;
    slave2.SetFaultRates(rates);

    host->SetAutoPost(true);
    Open(1, slave1);
    Open(2, slave2);
    Start(2);
    // Records made before the host chose the message type wait in the slaves.
    ASSERT_EQ(host->ConfiguraSlave(0xA1, 4), 1);

    const auto delivered = [&](int slave) {
        std::vector<Message> got;
        for (const auto& m : Events()) {
            if (IsRecordMessage(m.msg) && m.wparam / 1000 == static_cast<uint32_t>(slave))
                got.push_back(m);
        }
        return got;
    };
    // After the events stop, every held record goes out; the slaves then hold nothing.
    const bool drained = host->PumpUntil(
        [&] {
            return std::chrono::steady_clock::now() >= until && slave1.Holding() == 0 &&
                   slave2.Holding() == 0 && delivered(1).size() == pumps1->Expected().size() &&
                   delivered(2).size() == pumps2->Expected().size();
        },
        static_cast<int>(seconds * 1000 + 60000));
    EXPECT_TRUE(drained);
    EXPECT_EQ(delivered(1), pumps1->Expected());
    EXPECT_EQ(delivered(2), pumps2->Expected());

    size_t repeats_dropped = 0;
    for (const auto& l : LogLines())
        repeats_dropped += l.rfind("*** ", 0) == 0 && l.find(" LPARAM ") != std::string::npos;
    size_t faults = 0;
    for (ScriptedSlave* s : {&slave1, &slave2}) {
        const auto st = s->GetStats();
        std::cout << "soak: slave answers " << st.answers << ", sent again " << st.repeats
                  << ", dropped " << st.dropped << ", noisy " << st.noisy << ", damaged "
                  << st.corrupted << ", ACKs lost " << st.acks_lost << ", NAKs " << st.naks
                  << std::endl;
        faults += st.dropped + st.noisy + st.corrupted + st.acks_lost;
    }
    std::cout << "soak: records " << pumps1->Records() + pumps2->Records() << ", pump events "
              << pumps1->Events() + pumps2->Events() << ", repeated records dropped by the driver "
              << repeats_dropped << ", master resets "
              << LogCount("ThreadResetControl - OPEN_OK_QEVMASTER 1") +
                     LogCount("ThreadResetControl - OPEN_OK_QEVMASTER 2")
              << std::endl;
    EXPECT_GT(pumps1->Records() + pumps2->Records(), 0u);
    EXPECT_GT(faults, 0u);
}

}  // namespace
}  // namespace e2e
