#include "platform/clock.h"

#include <windows.h>

#include "systemtime.h"

namespace plat {
namespace {

class Win32Clock final : public Clock {
  public:
    Win32Clock() {
        LARGE_INTEGER f;
        // Cannot fail on XP and later; keep a sane divisor all the same.
        freq_ = QueryPerformanceFrequency(&f) && f.QuadPart > 0 ? f.QuadPart : 1000;
    }

    LocalTime Now() override {
        SYSTEMTIME st;
        GetLocalTime(&st);
        return FromSystemTime(st);
    }

    // The performance counter rather than GetTickCount64, which XP lacks.
    uint64_t MonotonicMs() override {
        LARGE_INTEGER c;
        QueryPerformanceCounter(&c);
        const uint64_t ticks = static_cast<uint64_t>(c.QuadPart);
        const uint64_t f = static_cast<uint64_t>(freq_);
        return ticks / f * 1000 + ticks % f * 1000 / f;  // no overflow of ticks * 1000
    }

  private:
    LONGLONG freq_;
};

}  // namespace

Clock& SystemClock() {
    static Win32Clock clock;
    return clock;
}

}  // namespace plat
