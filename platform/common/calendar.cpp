// Gregorian calendar arithmetic, shared by every clock (no operating-system call here).
#include "platform/clock.h"

namespace plat {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (eras of 400 years keep it exact).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& year, int& month, int& day) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (month <= 2));
}

}  // namespace

LocalTime AddDays(const LocalTime& t, int days) {
    // Out-of-range month/day fields are clamped so that bad input never yields nonsense.
    const unsigned m = t.month < 1 ? 1u : (t.month > 12 ? 12u : static_cast<unsigned>(t.month));
    const unsigned d = t.day < 1 ? 1u : (t.day > 31 ? 31u : static_cast<unsigned>(t.day));
    const long long z = DaysFromCivil(t.year, m, d) + days;
    LocalTime r = t;
    CivilFromDays(z, r.year, r.month, r.day);
    // 1970-01-01 was a Thursday.
    const long long wd = (z + 4) % 7;
    r.weekday = static_cast<int>(wd < 0 ? wd + 7 : wd);
    return r;
}

}  // namespace plat
