/*
 * Checks AddDays against dates that cross month, year and leap-day boundaries in both directions,
 * including the 1900 and 2000 century rules. It expects the day and weekday, with the time of day
 * unchanged.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

// Adding add days to y-m-d should give ey-em-ed. weekday counts from 0 on Sunday, as 2023-12-31
// giving 0 and 2024-01-01 giving 1 show.
struct DayCase {
    int y, m, d, add;
    int ey, em, ed, weekday;
};

TEST(AddDays, CrossesMonthAndYearEndsWithLeapYears) {
    const DayCase cases[] = {
        {2024, 1, 31, 1, 2024, 2, 1, 4},   {2024, 2, 28, 1, 2024, 2, 29, 4},  // leap year
        {2024, 2, 29, 1, 2024, 3, 1, 5},   {2023, 2, 28, 1, 2023, 3, 1, 3},   // common year
        {1900, 2, 28, 1, 1900, 3, 1, 4},                                      // century: not leap
        {2000, 2, 28, 1, 2000, 2, 29, 2},                                     // 400th year: leap
        {2024, 4, 30, 1, 2024, 5, 1, 3},   {2023, 12, 31, 1, 2024, 1, 1, 1},
        {2024, 1, 1, -1, 2023, 12, 31, 0}, {2024, 3, 1, -1, 2024, 2, 29, 4},
        {2023, 3, 1, -1, 2023, 2, 28, 2},  {2023, 1, 1, 365, 2024, 1, 1, 1},
        {2024, 1, 1, 366, 2025, 1, 1, 3},  {2024, 12, 31, -366, 2023, 12, 31, 0},
        {2024, 6, 15, 0, 2024, 6, 15, 6},  {1999, 12, 31, 3000, 2008, 3, 18, 2},
    };
    for (const auto& c : cases) {
        plat::LocalTime t;
        t.year = c.y;
        t.month = c.m;
        t.day = c.d;
        // A time just before midnight, so any step that moved the clock at all would carry into
        // the next day and show in the date.
        t.hour = 23;
        t.minute = 59;
        t.second = 58;
        t.millisecond = 999;
        const plat::LocalTime r = plat::AddDays(t, c.add);
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d << " + " << c.add);
        EXPECT_EQ(r.year, c.ey);
        EXPECT_EQ(r.month, c.em);
        EXPECT_EQ(r.day, c.ed);
        EXPECT_EQ(r.weekday, c.weekday);
        // The time of day stays.
        EXPECT_EQ(r.hour, 23);
        EXPECT_EQ(r.minute, 59);
        EXPECT_EQ(r.second, 58);
        EXPECT_EQ(r.millisecond, 999);
    }
}

}  // namespace
