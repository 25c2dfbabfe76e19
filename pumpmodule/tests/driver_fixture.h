#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "driver.h"
#include "fake_link.h"
#include "fixture_base.h"
#include "testsupport/end_driver.h"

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
    void TearDown() override { testsupport::EndDriver(driver); }

    vormic::Driver& D() {
        if (!driver) {
            driver = std::make_unique<vormic::Driver>(fp.Get(), [this](vormic::Driver& d) {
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

    // Runs the clock until the polling thread has ended `n` more cycles, and stops it there.
    bool WaitCycles(uint64_t n) {
        const uint64_t target = D().polling.Ciclos() + n;
        return fp.time.RunUntil([&] { return D().polling.Ciclos() >= target; });
    }
    bool WaitPolls(size_t n, int timeout_ms = 5000) {
        return L().Espera([&] { return L().Polls().size() >= n; }, timeout_ms);
    }

    FakeLink* link = nullptr;
    std::unique_ptr<vormic::Driver> driver;
};
