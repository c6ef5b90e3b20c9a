/*
 * Converts between the engine's 100-nanosecond ticks counted from 1601 and the C library's time_t
 * and tm, and turns instants and durations into text. Conversions to time_t go through
 * ToUnixSeconds, which refuses instants before 1970. BreakDownUtc instead subtracts whole seconds
 * signed, so it also accepts earlier instants. DurationToText is self-contained, walking fixed
 * unit sizes from largest to smallest.
 */
#include "Time.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iterator>

namespace cv
{
namespace
{
// Sub-second ticks are dropped, and false is returned for instants before 1970, so callers never
// see a negative time_t.
bool ToUnixSeconds(PreciseTime instant, time_t& out)
{
    if (instant < TICKS_UnixEpoch)
        return false;
    out = static_cast<time_t>((instant - TICKS_UnixEpoch) / TICKS_PerSecond);
    return true;
}

struct DurationUnit
{
    uint64_t m_Ticks;
    const char* m_Singular;
    const char* m_Plural;
};

// The ", " separator appears only after the first part. The singular word is used only for a count
// of exactly 1.
void AppendPart(std::string& text, uint64_t count, const DurationUnit& unit)
{
    char part[64];
    std::snprintf(part, sizeof(part), "%s%u %s", text.empty() ? "" : ", ", static_cast<uint32_t>(count),
                  count == 1 ? unit.m_Singular : unit.m_Plural);
    text += part;
}
}  // namespace

PreciseTime PreciseNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Nanoseconds below 100 are lost. For example, tv_sec 1 and tv_nsec 250 give the epoch plus
    // 10,000,000 + 2 ticks.
    return TICKS_UnixEpoch + static_cast<uint64_t>(now.tv_sec) * TICKS_PerSecond + static_cast<uint64_t>(now.tv_nsec) / 100;
}

PreciseTime InstantFromUnixSeconds(int64_t seconds)
{
    // Negative seconds wrap in unsigned arithmetic and still land before the epoch. For example,
    // -1 gives TICKS_UnixEpoch - 10,000,000.
    return TICKS_UnixEpoch + static_cast<uint64_t>(seconds) * TICKS_PerSecond;
}

Duration DurationFromSeconds(uint64_t seconds)
{
    return seconds * TICKS_PerSecond;
}

Duration SystemUptime()
{
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    // The boot clock is cut to whole milliseconds, so the result is always a multiple of 10,000
    // ticks.
    const uint64_t milliseconds = static_cast<uint64_t>(boot.tv_sec) * 1000 + static_cast<uint64_t>(boot.tv_nsec) / 1000000;
    return milliseconds * TICKS_PerMillisecond;
}

bool ToLocalTime(PreciseTime& instant)
{
    time_t seconds = 0;
    if (!ToUnixSeconds(instant, seconds))
        return false;
    tm local{};
    if (localtime_r(&seconds, &local) == nullptr)
        return false;
    // tm_gmtoff is the zone's offset east of UTC in seconds. For example, +3600 adds
    // 36,000,000,000 ticks; the check below refuses a negative offset that would go below tick 0.
    const int64_t offsetTicks = static_cast<int64_t>(local.tm_gmtoff) * static_cast<int64_t>(TICKS_PerSecond);
    if (offsetTicks < 0 && static_cast<uint64_t>(-offsetTicks) > instant)
        return false;
    instant = static_cast<PreciseTime>(static_cast<int64_t>(instant) + offsetTicks);
    return true;
}

uint32_t MillisecondsPart(PreciseTime instant)
{
    // For example, an instant 12,345,678 ticks into its second gives 1234.
    return static_cast<uint32_t>((instant % TICKS_PerSecond) / TICKS_PerMillisecond);
}

size_t FormatTime(PreciseTime instant, char* buffer, size_t size, bool local, const char* format)
{
    if (buffer == nullptr || size == 0)
        return 0;
    time_t seconds = 0;
    tm parts{};
    // This path, unlike BreakDownUtc, fails for instants before 1970 and then writes "(?)".
    const bool brokenDown = ToUnixSeconds(instant, seconds) &&
                            (local ? localtime_r(&seconds, &parts) : gmtime_r(&seconds, &parts)) != nullptr;
    if (!brokenDown)
    {
        const int written = std::snprintf(buffer, size, "(?)");
        // The count is clamped to what fit. For example, with size 2 only "(" is written and 1 is
        // returned.
        return written < 0 ? 0 : std::min(static_cast<size_t>(written), size - 1);
    }
    const size_t length = std::strftime(buffer, size, format, &parts);
    // A text that does not fit leaves the buffer undefined (glibc leaves a cut-off,
    // unterminated text): give the caller an empty text instead.
    if (length == 0)
        buffer[0] = '\0';
    return length;
}

bool BreakDownUtc(PreciseTime instant, CalendarTime& out)
{
    // Signed seconds from 1970: every instant from 1601 on breaks down, not only those
    // after 1970.
    const time_t seconds = static_cast<time_t>(instant / TICKS_PerSecond) -
                           static_cast<time_t>(TICKS_UnixEpoch / TICKS_PerSecond);
    tm parts{};
    if (gmtime_r(&seconds, &parts) == nullptr)
        return false;
    out.m_Year = static_cast<uint32_t>(parts.tm_year + 1900);
    out.m_Month = static_cast<uint32_t>(parts.tm_mon + 1);
    out.m_Day = static_cast<uint32_t>(parts.tm_mday);
    out.m_Hour = static_cast<uint32_t>(parts.tm_hour);
    out.m_Minute = static_cast<uint32_t>(parts.tm_min);
    out.m_Second = static_cast<uint32_t>(parts.tm_sec);
    out.m_Millisecond = MillisecondsPart(instant);
    return true;
}

bool SameUtcDay(PreciseTime a, PreciseTime b)
{
    // Whole days since 1601-01-01 00:00 UTC; equal counts mean the same UTC calendar day.
    return a / TICKS_PerDay == b / TICKS_PerDay;
}

std::string FormatTimestamp(PreciseTime instant)
{
    CalendarTime parts;
    if (!BreakDownUtc(instant, parts))
        return "N/A";
    char text[96];
    std::snprintf(text, sizeof(text), "%u-%u-%u %u:%u:%u.%u", parts.m_Year, parts.m_Month, parts.m_Day, parts.m_Hour,
                  parts.m_Minute, parts.m_Second, parts.m_Millisecond);
    return text;
}

// Takes the largest units first, each taking what it can from the remainder. Months (28 days)
// always show, weeks show up to e_PrecisionWeeks, and each lower unit shows only below its bound.
// For example, 90 minutes at e_PrecisionMinutes gives "1 hour, 30 minutes", while seconds are
// skipped because 4 is not below 4.
std::string DurationToText(Duration duration, int precision)
{
    static const DurationUnit month{TICKS_PerMonth, "month", "months"};
    static const DurationUnit week{TICKS_PerWeek, "week", "weeks"};
    static const DurationUnit lowerUnits[] = {
        {TICKS_PerDay, "day", "days"},
        {TICKS_PerHour, "hour", "hours"},
        {TICKS_PerMinute, "minute", "minutes"},
        {TICKS_PerSecond, "second", "seconds"},
        {TICKS_PerMillisecond, "millisecond", "milliseconds"},
    };
    // Each lower unit is shown only while the precision is below this bound.
    static const int lowerUnitBound[] = {7, 6, 5, 4, 3};

    std::string text;
    uint64_t remainder = duration;
    int shown = 0;

    if (const uint64_t count = remainder / month.m_Ticks; count != 0)
    {
        AppendPart(text, count, month);
        remainder %= month.m_Ticks;
        shown = 1;
    }
    if (precision <= 7)
    {
        if (const uint64_t count = remainder / week.m_Ticks; count != 0)
        {
            AppendPart(text, count, week);
            remainder %= week.m_Ticks;
            ++shown;
        }
    }
    // e_PrecisionApproximate stops after two shown parts; any other precision has no practical
    // limit.
    const int limit = precision == e_PrecisionApproximate ? 2 : 1 << 30;
    for (size_t i = 0; i < std::size(lowerUnits); ++i)
    {
        if (precision >= lowerUnitBound[i] || shown >= limit)
            continue;
        if (const uint64_t count = remainder / lowerUnits[i].m_Ticks; count != 0)
        {
            AppendPart(text, count, lowerUnits[i]);
            remainder %= lowerUnits[i].m_Ticks;
            ++shown;
        }
    }
    // remainder * 100 turns the leftover ticks into nanoseconds.
    if (precision < 2 && shown < limit && remainder != 0)
    {
        char part[64];
        std::snprintf(part, sizeof(part), "%s%u %s", text.empty() ? "" : ", ", static_cast<uint32_t>(remainder * 100),
                      "nanoseconds");
        text += part;
    }
    // Nothing was shown because the duration is smaller than the smallest unit allowed. For
    // example, 5,000 ticks at e_PrecisionMilliseconds gives "less than a millisecond".
    if (text.empty())
    {
        static const char* const lessThan[] = {"an hour", "a nanosecond", "a millisecond", "a second",
                                               "a minute", "an hour",     "a day",         "a week"};
        text = "less than ";
        text += (precision >= 1 && precision <= 7) ? lessThan[precision] : "an hour";
    }
    return text;
}
}  // namespace cv
