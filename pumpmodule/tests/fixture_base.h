#pragma once
// What the driver fixtures of both builds share: the fake platform parts with the log folder in
// place, and reading back what the driver logged and sent to the host's window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/fakes.h"

class VormicFixture : public ::testing::Test {
  protected:
    static constexpr uint32_t kHwnd = 0x00120034;

    VormicFixture() { fp.drive.Write("C:\\qevlogx\\keep", ""); }

    std::vector<std::string> Lines() { return fp.drive.LogLines("Vormic", fp.clock.Now()); }
    size_t CountOf(const std::string& line) {
        return fp.drive.CountLogLine("Vormic", fp.clock.Now(), line);
    }
    bool Logged(const std::string& line) { return CountOf(line) > 0; }
    size_t Messages(uint32_t msg) {
        size_t n = 0;
        for (const auto& m : fp.window.Messages()) n += m.msg == msg;
        return n;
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

    testsupport::FakePlatform fp;
};
