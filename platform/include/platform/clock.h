#pragma once
#include <cstdint>

namespace plat {

// Local wall-clock time, as the drivers read it for log lines, polls and the removal window.
struct LocalTime {
    int year = 2000;  // four digits
    int month = 1;    // 1-12
    int day = 1;      // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int weekday = 0;  // 0 = Sunday
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual LocalTime Now() = 0;
    // Milliseconds on a clock that never jumps (for elapsed-time tests).
    virtual uint64_t MonotonicMs() = 0;
};

Clock& SystemClock();

// Calendar helper shared by the clocks: the date `days` days away (negative: before).
LocalTime AddDays(const LocalTime& t, int days);

}  // namespace plat
