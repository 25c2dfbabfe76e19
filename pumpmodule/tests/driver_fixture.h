#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "driver.h"
#include "fake_link.h"
#include "testsupport/fakes.h"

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
class VormicTest : public ::testing::Test {
  protected:
    static constexpr uint32_t kHwnd = 0x00120034;
    static constexpr const char* kIni = "C:\\ProgramData\\Tarvo\\tarvo_dll.ini";

    VormicTest() {
        fp.drive.Write("C:\\qevlogx\\keep", "");
        fp.system.current_dir = "C:\\app";
    }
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
                return l;
            });
        }
        return *driver;
    }
    FakeLink& L() {
        D();
        return *link;
    }

    std::vector<std::string> Lines() { return fp.drive.LogLines("Vormic", fp.clock.Now()); }
    size_t CountOf(const std::string& line) {
        return fp.drive.CountLogLine("Vormic", fp.clock.Now(), line);
    }
    bool Logged(const std::string& line) { return CountOf(line) > 0; }
    // Index of the n-th (from 0) occurrence of a line, or -1.
    long IndexOf(const std::string& line, int n = 0) {
        const auto lines = Lines();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == line && n-- == 0) return static_cast<long>(i);
        }
        return -1;
    }

    // Waits until `done` holds, up to the deadline (a short blocking pause between looks).
    template <class Done>
    bool WaitUntil(Done done, int timeout_ms = 5000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            fp.window.WaitFor(0xFFFF, 10);
        }
        return true;
    }
    // Waits until the polling thread has run `n` more cycles up to the time-out check.
    bool WaitCycles(int n) {
        const int target = clock.readings() + n;
        return WaitUntil([&] { return clock.readings() >= target; });
    }
    bool WaitPolls(size_t n, int timeout_ms = 5000) {
        return L().Espera([&] { return L().Polls().size() >= n; }, timeout_ms);
    }
    size_t Messages(uint32_t msg) {
        size_t n = 0;
        for (const auto& m : fp.window.Messages()) n += m.msg == msg;
        return n;
    }

    testsupport::FakePlatform fp;
    CycleClock clock{fp.clock};
    FakeLink* link = nullptr;
    std::unique_ptr<vormic::Driver> driver;
};
