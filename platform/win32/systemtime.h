// The Win32 side's one conversion of a SYSTEMTIME into the platform's time of day.
#pragma once
#include <windows.h>

#include "platform/clock.h"

namespace plat {

inline LocalTime FromSystemTime(const SYSTEMTIME& st) {
    LocalTime t;
    t.year = st.wYear;
    t.month = st.wMonth;
    t.day = st.wDay;
    t.hour = st.wHour;
    t.minute = st.wMinute;
    t.second = st.wSecond;
    t.millisecond = st.wMilliseconds;
    t.weekday = st.wDayOfWeek;
    return t;
}

}  // namespace plat
