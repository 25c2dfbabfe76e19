#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "driver.h"
#include "fake_link.h"
#include "fixture_base.h"

// The fake clock, counting the driver's readings of its millisecond counter: the polling
// thread reads it once in every cycle that gets to the time-out check.
class CycleClock : public plat::Clock {
  public:
    explicit CycleClock(testsupport::FakeClock& clock) : clock_(clock) {}
    plat::LocalTime Now() override { return clock_.Now(); }
    uint64_t MonotonicMs() override {
        ++readings_;
        return clock_.MonotonicMs();
    }
    int readings() const { return readings_.load(); }

  private:
    testsupport::FakeClock& clock_;
    std::atomic<int> readings_{0};
};

// A driver instance over fake platform parts and a fake link, with the log folder in place.
class VormicTest : public VormicFixture {
  protected:
    static constexpr const char* kIni = "C:\\ProgramData\\Tarvo\\tarvo_dll.ini";

    VormicTest() { fp.system.current_dir = "C:\\app"; }
    // A test's link hooks run on the driver's threads, also after the test's body: what they
    // use lives in the fixture, which ends the threads first.
    std::atomic<int> primeiro{0};
    std::atomic<int> resets_pedidos{0};

    // The driver's threads call into the fixture's parts: end them first.
    void TearDown() override { driver.reset(); }

    vormic::Driver& D() {
        if (!driver) {
            plat::Platform p = fp.Get();
            p.clock = &clock;
            driver = std::make_unique<vormic::Driver>(p, [this](vormic::Driver& d) {
                auto l = std::make_unique<FakeLink>(d.espera_ack);
                link = l.get();
                l->time = &fp.time;
                return l;
            });
        }
        return *driver;
    }
    FakeLink& L() {
        D();
        return *link;
    }

    // Index of the n-th (from 0) occurrence of a line, or -1.
    long IndexOf(const std::string& line, int n = 0) {
        const auto lines = Lines();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == line && n-- == 0) return static_cast<long>(i);
        }
        return -1;
    }

    // Waits until the polling thread has run `n` more cycles up to the time-out check.
    bool WaitCycles(int n) {
        const int target = clock.readings() + n;
        return WaitUntil([&] { return clock.readings() >= target; });
    }
    bool WaitPolls(size_t n, int timeout_ms = 5000) {
        return L().Espera([&] { return L().Polls().size() >= n; }, timeout_ms);
    }

    CycleClock clock{fp.clock};
    FakeLink* link = nullptr;
    std::unique_ptr<vormic::Driver> driver;
};
