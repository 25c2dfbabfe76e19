/*
 * Gives the drivers' clock on POSIX: local calendar fields from the system clock and monotonic
 * milliseconds from the steady clock, with one instance kept for the process.
 */
#include "platform/clock.h"

#include <time.h>

#include <chrono>

namespace plat {
namespace {

class PosixClock final : public Clock {
  public:
    LocalTime Now() override {
        const auto now = std::chrono::system_clock::now();
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
        // Seconds and milliseconds come from one reading, so the fields agree; 5123 ms gives 5 s
        // and 123 ms.
        const time_t secs = static_cast<time_t>(ms / 1000);
        struct tm tm {};
        localtime_r(&secs, &tm);
        LocalTime t;
        // struct tm counts years from 1900 and months from 0: tm_year 100 and tm_mon 0 give 2000
        // and 1.
        t.year = tm.tm_year + 1900;
        t.month = tm.tm_mon + 1;
        t.day = tm.tm_mday;
        t.hour = tm.tm_hour;
        t.minute = tm.tm_min;
        t.second = tm.tm_sec;
        t.millisecond = static_cast<int>(ms % 1000);
        t.weekday = tm.tm_wday;
        return t;
    }

    uint64_t MonotonicMs() override {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }
};

}  // namespace

Clock& SystemClock() {
    // Never destroyed: threads left running at exit may still read the clock.
    static Clock* const clock = new PosixClock;
    return *clock;
}

}  // namespace plat
