// The soak through the built library: two modules report random pump statuses and fuelling
// records over a line that drops answers, adds noise, damages bytes and loses the driver's
// ACKs. Every record a module holds must reach the window exactly once and in order; no status
// event may come that a module did not send. QEV_SOAK_SECONDS sets how long the modules make
// answers (default 20), QEV_SOAK_SEED the random seed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "Vormic.h"
#include "jex_codec.h"
#include "library_fixture.h"
#include "testsupport/reset_server_stub.h"

namespace {

using testsupport::ScriptedModule;

constexpr int kModules = 2;

long EnvNumber(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

struct Event {
    uint32_t msg, wparam;
    int32_t lparam;
    bool operator==(const Event& o) const {
        return msg == o.msg && wparam == o.wparam && lparam == o.lparam;
    }
};

std::string Show(const Event& e) {
    char t[64];
    std::snprintf(t, sizeof t, "{0x%X, %u, %d}", static_cast<unsigned>(e.msg),
                  static_cast<unsigned>(e.wparam), static_cast<int>(e.lparam));
    return t;
}

long Hex(const std::string& digits) {
    return std::strtol(digits.c_str(), nullptr, 16);
}
long Dec(const std::string& digits) {
    return std::strtol(digits.c_str(), nullptr, 10);
}

// The fifteen events of an accepted answer 09, as the window must get them. The generated
// values never end in 0, so no decimals digit is added to them.
std::vector<Event> RecordEvents(int module, const ScriptedModule::Record& r) {
    const auto w = static_cast<uint32_t>(module * 100 + r.pump * 10 + r.nozzle);
    const auto ev = [w](uint32_t msg, long v) { return Event{msg, w, static_cast<int32_t>(v)}; };
    return {ev(MM_EVENTO_BOMBA_ENVIOU_TOTAL_INI, Dec(r.start)),
            ev(MM_EVENTO_BOMBA_ENVIOU_TOTAL_FIN, Dec(r.end)),
            ev(MM_EVENTO_BOMBA_ENVIOU_PRECO_ABAST, Dec(r.price)),
            ev(MM_EVENTO_BOMBA_ENVIOU_VOLUME_ABAST, Dec(r.volume)),
            ev(MM_EVENTO_BOMBA_HORA_ABASTECEU, Dec(r.time)),
            ev(MM_EVENTO_BOMBA_DATA_ABASTECEU, Dec(r.date)),
            ev(MM_EVENTO_BOMBA_ENVIOU_TAG_FRENT_1, Hex(r.attendant.substr(0, 5))),
            ev(MM_EVENTO_BOMBA_ENVIOU_TAG_FRENT_2, Hex(r.attendant.substr(5, 5))),
            ev(MM_EVENTO_BOMBA_ENVIOU_TAG_FRENT_3, Hex(r.attendant.substr(10, 6))),
            ev(MM_JEX_EVENTO_BOMBA_ENVIOU_TAG_CLIENT_1, Hex(r.customer.substr(0, 5))),
            ev(MM_JEX_EVENTO_BOMBA_ENVIOU_TAG_CLIENT_2, Hex(r.customer.substr(5, 5))),
            ev(MM_JEX_EVENTO_BOMBA_ENVIOU_TAG_CLIENT_3, Hex(r.customer.substr(10, 6))),
            ev(MM_EVENTO_BOMBA_FLAG_ABAST, r.flag - '0'),
            ev(JEX_INFO_NUM_ABAST_FLASH, Dec(r.number)),
            ev(MM_EVENTO_BOMBA_ABASTECEU, 0)};
}

bool IsRecordEvent(uint32_t msg) {
    return msg >= MM_EVENTO_BOMBA_ENVIOU_TOTAL_INI && msg <= MM_EVENTO_BOMBA_ABASTECEU;
}

// The window message of a status; 0 for the statuses that send none.
uint32_t StatusEvent(int status) {
    switch (status) {
        case 2:
            return MM_EVENTO_BOMBA_NAO_RESPONDE;
        case 3:
            return MM_EVENTO_BOMBA_PEDE_AUTORIZACAO;
        case 4:
            return MM_EVENTO_BOMBA_LIBERADA;
        case 5:
            return MM_EVENTO_BOMBA_RESERVADA_PREPAGO;
        case 6:
            return MM_EVENTO_BOMBA_ABASTECENDO;  // no price change waits in the soak
        case 8:
            return MM_EVENTO_BOMBA_BLOQUEADA;
        case 9:
            return MM_EVENTO_BOMBA_DESBLOQUEADA;
        case 10:
        case 11:
            return 0;
        case 12:
            return MM_EVENTO_BOMBA_PRONTA;
        case 13:
            return MM_EVENTO_BOMBA_TROCOU_PRECO;
        case 14:
            return MM_EVENTO_BOMBA_AGUARDANDO_CARTAO;
        default:
            return MM_EVENTO_BOMBA_ERRO_INDEFINIDO;
    }
}

bool IsStatusEvent(uint32_t msg) {
    return (msg >= MM_EVENTO_BOMBA_ERRO_INDEFINIDO && msg <= MM_EVENTO_BOMBA_TROCOU_PRECO) ||
           msg == MM_EVENTO_BOMBA_AGUARDANDO_CARTAO;
}

// What the modules' pumps do: a poll of a module that holds nothing may bring a status or a
// finished fuelling. Called by the modules under their lock; shared with them, since they
// outlive the test's body.
class RandomPumps {
  public:
    RandomPumps(uint32_t seed, std::chrono::steady_clock::time_point until)
        : rng_(seed), until_(until) {}

    bool Next(int module, ScriptedModule::Answer& answer) {
        std::lock_guard<std::mutex> hold(mu_);
        if (module < 1 || module > kModules || std::chrono::steady_clock::now() >= until_)
            return false;
        const int pump = Draw(1, 4), nozzle = Draw(1, 4);
        const int roll = Draw(0, 99);
        if (roll < 20) {
            const auto r = MakeRecord(module, pump, nozzle);
            records_[module].push_back(r);
            answer = ScriptedModule::MakeRecord(jex::RESP_ABAST_BO, r);
            return true;
        }
        if (roll < 80) {
            static const int statuses[] = {2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 7, 15};
            const int status = statuses[Draw(0, 13)];
            ++statuses_;
            const uint32_t msg = StatusEvent(status);
            if (msg != 0) {
                status_events_[module].push_back(
                    {msg, static_cast<uint32_t>(module * 100 + pump * 10 + nozzle), 0});
            }
            answer = ScriptedModule::Status(pump, nozzle, status);
            return true;
        }
        return false;
    }
    std::vector<Event> ExpectedRecords(int module) {
        std::lock_guard<std::mutex> hold(mu_);
        std::vector<Event> all;
        for (const auto& r : records_[module]) {
            const auto e = RecordEvents(module, r);
            all.insert(all.end(), e.begin(), e.end());
        }
        return all;
    }
    std::vector<Event> StatusEvents(int module) {
        std::lock_guard<std::mutex> hold(mu_);
        return status_events_[module];
    }
    size_t Records() {
        std::lock_guard<std::mutex> hold(mu_);
        size_t n = 0;
        for (const auto& m : records_) n += m.second.size();
        return n;
    }
    size_t Statuses() {
        std::lock_guard<std::mutex> hold(mu_);
        return statuses_;
    }

  private:
    int Draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    static std::string Digits(long v, int width) {
        char t[24];
        std::snprintf(t, sizeof t, "%0*ld", width, v);
        return t;
    }
    std::string HexDigits(int n) {
        static const char kHex[] = "0123456789ABCDEF";
        std::string s;
        for (int i = 0; i < n; ++i) s += kHex[Draw(0, 15)];
        return s;
    }

    // A record whose volume agrees with its totals: the nozzle's totaliser (hundredths of a
    // litre, eight digits that wrap) only grows, so every record of a nozzle has its own end
    // total. Totals and volume carry 2 decimals, the price 3.
    ScriptedModule::Record MakeRecord(int module, int pump, int nozzle) {
        long& total = totals_[module * 100 + pump * 10 + nozzle];
        if (total == 0) total = Draw(1, 99999999);
        const long volume = Draw(1, 99999);
        ScriptedModule::Record r;
        r.number = Digits(++numbers_[module] % 1000, 3);
        r.pump = pump;
        r.nozzle = nozzle;
        r.volume = Digits(volume * 10 + 2, 7);
        r.start = Digits(total * 10 + 2, 9);
        total = (total + volume) % 100000000;
        r.end = Digits(total * 10 + 2, 9);
        r.price = Digits(Draw(100, 99999) * 10 + 3, 7);
        r.time = Digits(Draw(1, 23), 2) + Digits(Draw(0, 59), 2) + Digits(Draw(0, 59), 2);
        r.date = Digits(Draw(1, 28), 2) + Digits(Draw(1, 12), 2) + Digits(Draw(20, 25), 2);
        r.attendant = HexDigits(16);
        r.customer = HexDigits(16);
        const int flag = Draw(0, 99);
        r.flag = flag < 60 ? '0' : flag < 90 ? '1' : '2';
        return r;
    }

    std::mutex mu_;
    std::mt19937 rng_;
    const std::chrono::steady_clock::time_point until_;
    std::map<int, long> totals_;
    std::map<int, long> numbers_;
    std::map<int, std::vector<ScriptedModule::Record>> records_;
    std::map<int, std::vector<Event>> status_events_;
    size_t statuses_ = 0;
};

// The first place where `got` leaves `want`, with a few events around it, or "".
std::string FirstDifference(const std::vector<Event>& got, const std::vector<Event>& want) {
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    if (i == got.size() && i == want.size()) return "";
    std::string out = "first difference at event " + std::to_string(i) + " of " +
                      std::to_string(got.size()) + " got / " + std::to_string(want.size()) +
                      " wanted\n got:";
    for (size_t k = i; k < got.size() && k < i + 4; ++k) out += " " + Show(got[k]);
    out += "\n want:";
    for (size_t k = i; k < want.size() && k < i + 4; ++k) out += " " + Show(want[k]);
    return out;
}

// True when `part` appears in `all` in its order (events may be missing, none added).
bool InOrderWithin(const std::vector<Event>& part, const std::vector<Event>& all) {
    size_t j = 0;
    for (const auto& e : part) {
        while (j < all.size() && !(all[j] == e)) ++j;
        if (j == all.size()) return false;
        ++j;
    }
    return true;
}

class VormicSoakLibraryTest : public VormicLibraryFixture {};

TEST_F(VormicSoakLibraryTest, EveryHeldRecordReachesTheWindowOnceInOrder) {
    const long seconds = EnvNumber("QEV_SOAK_SECONDS", 20);
    const auto seed = static_cast<uint32_t>(EnvNumber("QEV_SOAK_SEED", 20261214));
    std::cout << "soak: " << seconds << " s, seed " << seed << std::endl;
    // A module that fails in turn with the other (its ACK lost, say) asks for a master reset.
    testsupport::ResetServerStub server;
    ASSERT_TRUE(server.listening());
    // No total cached by an earlier run: a nozzle's first record is checked against none.
    ASSERT_TRUE(host->WriteFile("C:\\ProgramData\\Tarvo\\tarvo_dll.ini", "[Config_Ini]\r\n"));

    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::seconds(seconds);
    const auto pumps = std::make_shared<RandomPumps>(seed, until);
    modules.SetGenerator([pumps](int module, ScriptedModule::Answer& answer) {
        return pumps->Next(module, answer);
    });
    ScriptedModule::FaultRates rates;
    rates.drop = 5, rates.noise = 10, rates.corrupt = 10, rates.lose_ack = 15;
    rates.seed = seed + 1;
    modules.SetFaultRates(rates);
    for (int m = 1; m <= kModules; ++m) modules.SetVersion(m, "1037");
    host->SetAutoPost(true);
    Plug();
    ASSERT_EQ(OpenDevice_(kModules), 1);

    const auto delivered = [&](int module, bool records) {
        std::vector<Event> got;
        for (const auto& m : host->Messages()) {
            if (m.wparam / 100 == static_cast<uint32_t>(module) &&
                (records ? IsRecordEvent(m.msg) : IsStatusEvent(m.msg)))
                got.push_back({m.msg, m.wparam, m.lparam});
        }
        return got;
    };
    // After the modules stop making answers, every held record goes out; the modules then
    // hold nothing and the window has every record's events.
    const bool drained = host->PumpUntil(
        [&] {
            if (std::chrono::steady_clock::now() < until) return false;
            for (int m = 1; m <= kModules; ++m) {
                if (modules.Holding(m) != 0) return false;
            }
            for (int m = 1; m <= kModules; ++m) {
                if (delivered(m, true).size() < pumps->ExpectedRecords(m).size()) return false;
            }
            return true;
        },
        static_cast<int>(seconds * 1000 + 80000));
    const double duration =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(drained);
    for (int m = 1; m <= kModules; ++m) {
        SCOPED_TRACE("module " + std::to_string(m));
        const auto records = delivered(m, true);
        const auto expected = pumps->ExpectedRecords(m);
        EXPECT_TRUE(records == expected) << FirstDifference(records, expected);
        const auto statuses = delivered(m, false);
        EXPECT_TRUE(InOrderWithin(statuses, pumps->StatusEvents(m)))
            << statuses.size() << " status events, " << pumps->StatusEvents(m).size() << " sent";
    }

    const auto st = modules.GetStats();
    const std::string log = host->DayLog();
    const auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    };
    std::cout << "soak: " << duration << " s in all; records " << pumps->Records() << ", statuses "
              << pumps->Statuses() << "; module answers " << st.answers << ", records sent again "
              << st.repeats << ", ACKs " << st.acks << "; line: dropped " << st.dropped
              << ", noisy " << st.noisy << ", damaged " << st.corrupted << ", ACKs lost "
              << st.acks_lost << "; driver: repeats refused "
              << count("*** TOTAL_FINAL_IGUAL_ANTERIOR") + count("*** ABASTECIMENTO_REPETIDO")
              << ", ACK waits given up " << count("MAX_ESPERA_ACK") << ", module failures "
              << Count(MM_EVENTO_FALHA_COM_JEX) << ", master resets " << count("RESET_MASTER CONT:")
              << std::endl;
    EXPECT_GT(pumps->Records(), 0u);
    EXPECT_GT(st.dropped + st.noisy + st.corrupted + st.acks_lost, 0u);
    // Every answer on this line names its module.
    EXPECT_EQ(count("ucObtemEndJex RETORNOU_ZERO"), 0u);
}

// A record's ACK wait reads the line again: the record still clears its module's failures, so
// the lost ACK takes the module's six failed exchanges before the module is marked, not what
// was left of the count before the record.
TEST_F(VormicSoakLibraryTest, ARecordWhoseAckIsLostClearsItsModulesFailures) {
    testsupport::ResetServerStub server;
    ASSERT_TRUE(server.listening());
    ASSERT_TRUE(host->WriteFile("C:\\ProgramData\\Tarvo\\tarvo_dll.ini", "[Config_Ini]\r\n"));
    ScriptedModule::Record r;
    r.volume = "0001002";
    r.start = "000100002";
    r.end = "000101002";
    r.price = "0049993";
    r.time = "093015";
    r.date = "050124";
    modules.QueueAnswer(1, ScriptedModule::MakeRecord(jex::RESP_ABAST_BO, r));
    // Modules 1 and 2 are polled in turn: module 1's record is lost four times, module 2's
    // answers pass untouched; then the driver's ACK is lost.
    for (int i = 0; i < 4; ++i) {
        modules.ScheduleFault(ScriptedModule::Fault::Drop());
        modules.ScheduleFault(ScriptedModule::Fault::NoiseFirst(""));
    }
    modules.ScheduleFault(ScriptedModule::Fault::AckLost());
    host->SetAutoPost(true);
    Plug();
    ASSERT_EQ(OpenDevice_(2), 1);
    ASSERT_TRUE(WaitFor(MM_EVENTO_BOMBA_ABASTECEU, 30000));
    ASSERT_TRUE(WaitLog("FALHA JEX 1 AGUARDANDO OUTRAS JEXS", 40000));
    const auto polled = modules.Polled();
    ASSERT_GE(polled.size(), 9u);
    EXPECT_EQ(std::vector<int>(polled.begin(), polled.begin() + 9),
              (std::vector<int>{1, 2, 1, 2, 1, 2, 1, 2, 1}));
    const std::string log = host->DayLog();
    const size_t gave_up = log.find("MAX_ESPERA_ACK");
    const size_t marked = log.find("FALHA JEX 1 AGUARDANDO OUTRAS JEXS");
    ASSERT_LT(gave_up, marked);
    size_t failures = 0;
    const std::string failure = "MAX_TENTATIVA_LER_MASTER BYTES_LIDOS: 0 TENTATIVA: 20 JEX: 1";
    for (size_t at = log.find(failure, gave_up); at < marked; at = log.find(failure, at + 1))
        ++failures;
    EXPECT_EQ(failures, 6u);
    EXPECT_EQ(Count(MM_EVENTO_BOMBA_ABASTECEU), 1u);
    EXPECT_EQ(LogCount("ucObtemEndJex RETORNOU_ZERO"), 0u);
}

}  // namespace
