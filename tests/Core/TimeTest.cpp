/*
 * Unit tests of the time helpers: DurationToText is checked against a table of whole seconds plus
 * extra ticks at a given precision, and the formatting helpers against fixed UTC instants on both
 * sides of 1970. The cases expect one tick to be 100 nanoseconds and tick 0 to be midnight of 1
 * January 1601 UTC. FormatTimestamp therefore still gives dates before the Unix epoch, while
 * FormatTime answers "(?)" there. No state is shared between the tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "Time.h"

TEST(DurationToText, SecondsPrecision)
{
    // m_ExtraTicks is added to the whole seconds, so sub-second parts are given in ticks;
    // m_Precision is a plain int, which lets one row pass 12, a value outside the named
    // precisions.
    struct Case { uint64_t m_Seconds; uint64_t m_ExtraTicks; int m_Precision; const char* m_Text; };
    // The rows fix the rules: a month counts as 28 days (45 days = 1 month + 17 days = 1 month, 2
    // weeks, 3 days; 56 days = 2 months), zero parts are skipped, fractions below the precision
    // are cut rather than rounded (59.9 s gives "59 seconds"), and approximate precision keeps
    // only the two largest non-zero parts (1 day + 1 hour + 500 ns gives "1 day, 1 hour").
    const Case cases[] = {
        {0, 0, cv::e_PrecisionSeconds, "less than a second"},
        {0, 999 * cv::TICKS_PerMillisecond, cv::e_PrecisionSeconds, "less than a second"},
        {1, 0, cv::e_PrecisionSeconds, "1 second"},
        {59, 900 * cv::TICKS_PerMillisecond, cv::e_PrecisionSeconds, "59 seconds"},
        {90061, 0, cv::e_PrecisionSeconds, "1 day, 1 hour, 1 minute, 1 second"},
        {45 * 86400, 0, cv::e_PrecisionSeconds, "1 month, 2 weeks, 3 days"},
        {30 * 86400, 0, cv::e_PrecisionSeconds, "1 month, 2 days"},
        {45 * 86400, 0, cv::e_PrecisionApproximate, "1 month, 2 weeks"},
        {3 * 86400 + 5, 0, cv::e_PrecisionApproximate, "3 days, 5 seconds"},
        {0, 1, cv::e_PrecisionNanoseconds, "100 nanoseconds"},
        {0, 0, cv::e_PrecisionDays, "less than a day"},
        {0, 0, 12, "less than an hour"},
        {0, 0, cv::e_PrecisionApproximate, "less than an hour"},
        {3599, 0, cv::e_PrecisionHours, "less than an hour"},
        {7 * 86400, 0, cv::e_PrecisionSeconds, "1 week"},
        {56 * 86400, 0, cv::e_PrecisionSeconds, "2 months"},
        // Weeks precision drops the days; months precision shows months alone.
        {45 * 86400, 0, cv::e_PrecisionWeeks, "1 month, 2 weeks"},
        {3 * 86400, 0, cv::e_PrecisionWeeks, "less than a week"},
        {45 * 86400, 0, cv::e_PrecisionMonths, "1 month"},
        {10 * 86400, 0, cv::e_PrecisionMonths, "less than an hour"},
        // Approximate: months fill the two-part limit too; nanoseconds come last.
        {29 * 86400 + 3600, 0, cv::e_PrecisionApproximate, "1 month, 1 day"},
        {86400, 5, cv::e_PrecisionApproximate, "1 day, 500 nanoseconds"},
        {86400 + 3600, 5, cv::e_PrecisionApproximate, "1 day, 1 hour"},
        {1, 500 * cv::TICKS_PerMillisecond + 7, cv::e_PrecisionMilliseconds, "1 second, 500 milliseconds"},
        {0, cv::TICKS_PerMillisecond + 1, cv::e_PrecisionNanoseconds, "1 millisecond, 100 nanoseconds"},
        {0, 9999, cv::e_PrecisionNanoseconds, "999900 nanoseconds"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Text);
        // DurationFromSeconds turns the seconds into ticks before the extra ticks are added, so
        // the sum stays in one unit.
        EXPECT_EQ(cv::DurationToText(cv::DurationFromSeconds(c.m_Seconds) + c.m_ExtraTicks, c.m_Precision), c.m_Text);
    }
}

TEST(TimeFormatting, TimestampsAndDays)
{
    // 2017-03-09 17:05:42.815 UTC
    const cv::PreciseTime instant = cv::InstantFromUnixSeconds(1489079142) + 815 * cv::TICKS_PerMillisecond;
    // FormatTimestamp pads no field, so month 03, day 09 and minute 05 come out as 3, 9 and 5.
    EXPECT_EQ(cv::FormatTimestamp(instant), "2017-3-9 17:5:42.815");
    // 815 comes back because the instant was built with exactly 815 * TICKS_PerMillisecond past a
    // whole second.
    EXPECT_EQ(cv::MillisecondsPart(instant), 815u);

    char text[64];
    // Unlike FormatTimestamp, the %-pattern output is zero padded and carries no milliseconds.
    cv::FormatTime(instant, text, sizeof(text), false, "%Y-%m-%d %H:%M:%S");
    EXPECT_STREQ(text, "2017-03-09 17:05:42");
    // Tick 1000 lies in 1601, before 1970, where FormatTime writes the "(?)" marker instead of a
    // date.
    cv::FormatTime(1000, text, sizeof(text), false, "%Y");  // before 1970
    EXPECT_STREQ(text, "(?)");

    // midnight is the first tick of a UTC day, so one tick earlier falls on the day before and
    // TICKS_PerDay - 1 ticks later is still the same day.
    const cv::PreciseTime midnight = cv::InstantFromUnixSeconds(1489104000);  // 2017-03-10 00:00 UTC
    EXPECT_FALSE(cv::SameUtcDay(midnight - 1, midnight));
    EXPECT_TRUE(cv::SameUtcDay(midnight, midnight + cv::TICKS_PerDay - 1));
}

TEST(TimeFormatting, TextsThatDoNotFitAreEmptyAndEnded)
{
    const cv::PreciseTime instant = cv::InstantFromUnixSeconds(1489079142);
    char text[8];
    std::fill(std::begin(text), std::end(text), 'X');
    // The buffer holds 8 bytes but FormatTime is told 5, too few for "2017-03-09"; the 'X' filling
    // shows that the call still leaves an empty, terminated text and returns 0.
    EXPECT_EQ(cv::FormatTime(instant, text, 5, false, "%Y-%m-%d"), 0u);
    EXPECT_STREQ(text, "");

    std::fill(std::begin(text), std::end(text), 'X');
    // With room for 2 bytes, "(?)" is cut to one character plus its terminator, and the return
    // value counts the 1 character written.
    EXPECT_EQ(cv::FormatTime(1000, text, 2, false, "%Y"), 1u);  // "(?)" cut to what fits
    EXPECT_STREQ(text, "(");
}

TEST(TimeFormatting, TimestampsBefore1970)
{
    // Tick 0 is the start of the tick count, and each unpadded field, the milliseconds too, shows
    // as a bare 0.
    EXPECT_EQ(cv::FormatTimestamp(0), "1601-1-1 0:0:0.0");
    // 1969-12-31 23:59:59.999 UTC: the last millisecond before the Unix epoch.
    EXPECT_EQ(cv::FormatTimestamp(cv::TICKS_UnixEpoch - cv::TICKS_PerMillisecond), "1969-12-31 23:59:59.999");
    // Day boundaries hold from tick 0 on: the first TICKS_PerDay ticks make one UTC day.
    EXPECT_TRUE(cv::SameUtcDay(0, cv::TICKS_PerDay - 1));
    EXPECT_FALSE(cv::SameUtcDay(cv::TICKS_PerDay - 1, cv::TICKS_PerDay));
}
