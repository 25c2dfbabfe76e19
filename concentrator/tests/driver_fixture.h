#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "driver.h"
#include "testsupport/end_driver.h"
#include "testsupport/fakes.h"

// A driver instance over fake platform parts, with the log folder in place.
class DriverTest : public ::testing::Test {
  protected:
    static constexpr uint32_t kHwnd = 0x00120034;

    DriverTest() {
        fp.UseVirtualTime();
        fp.drive.Write("C:\\qevlogx\\keep", "");
        for (const char* s : {"10000001", "20000001", "30000001", "40000001"}) {
            fp.ftdi.AddDevice(s);
        }
    }
    // The driver's threads call back into the derived fixtures (their responders): end them
    // before any fixture part is destroyed.
    void TearDown() override { testsupport::EndDriver(driver); }
    qev::Driver& D() {
        if (!driver) driver = std::make_unique<qev::Driver>(fp.Get());
        return *driver;
    }
    std::vector<std::string> Lines() { return fp.drive.LogLines("QevMaster", fp.clock.Now()); }
    size_t CountOf(const std::string& line) {
        return fp.drive.CountLogLine("QevMaster", fp.clock.Now(), line);
    }
    bool Logged(const std::string& line) { return CountOf(line) > 0; }

    template <class Done>
    bool WaitUntil(Done done, int timeout_ms) {
        return fp.window.WaitUntil(done, timeout_ms);
    }

    testsupport::FakePlatform fp;
    std::unique_ptr<qev::Driver> driver;
};

// A message the host's window was sent, as tests compare it.
struct Sent {
    uint32_t msg, wparam;
    int32_t lparam;
    bool operator==(const Sent& o) const {
        return msg == o.msg && wparam == o.wparam && lparam == o.lparam;
    }
};
inline std::ostream& operator<<(std::ostream& os, const Sent& s) {
    return os << std::hex << "{0x" << s.msg << std::dec << ", " << s.wparam << ", " << s.lparam
              << "}";
}
