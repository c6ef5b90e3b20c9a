#pragma once
// Instants and durations in the engine's one unit: 100-nanosecond ticks.
// Instants count from 1601-01-01 00:00 UTC.

#include <cstddef>
#include <cstdint>
#include <string>

namespace cv
{
using PreciseTime = uint64_t;
using Duration = uint64_t;

constexpr uint64_t TICKS_PerMillisecond = 10000ULL;
constexpr uint64_t TICKS_PerSecond = 10000000ULL;
constexpr uint64_t TICKS_PerMinute = 60ULL * TICKS_PerSecond;
constexpr uint64_t TICKS_PerHour = 60ULL * TICKS_PerMinute;
constexpr uint64_t TICKS_PerDay = 24ULL * TICKS_PerHour;
constexpr uint64_t TICKS_PerWeek = 7ULL * TICKS_PerDay;
constexpr uint64_t TICKS_PerMonth = 28ULL * TICKS_PerDay;
// 1970-01-01 00:00 UTC as an instant.
constexpr uint64_t TICKS_UnixEpoch = 116444736000000000ULL;

// The smallest unit a duration text shows.
enum DurationPrecision : int
{
    e_PrecisionApproximate = 0,
    e_PrecisionNanoseconds = 1,
    e_PrecisionMilliseconds = 2,
    e_PrecisionSeconds = 3,
    e_PrecisionMinutes = 4,
    e_PrecisionHours = 5,
    e_PrecisionDays = 6,
    e_PrecisionWeeks = 7,
    e_PrecisionMonths = 8,
};

// Calendar fields of an instant, as the system clock reports them.
struct CalendarTime
{
    uint32_t m_Year = 0;
    uint32_t m_Month = 0;  // 1..12
    uint32_t m_Day = 0;    // 1..31
    uint32_t m_Hour = 0;
    uint32_t m_Minute = 0;
    uint32_t m_Second = 0;
    uint32_t m_Millisecond = 0;
};

PreciseTime PreciseNow();
PreciseTime InstantFromUnixSeconds(int64_t seconds);
Duration DurationFromSeconds(uint64_t seconds);
// Time since the system started (boot time, suspend included).
Duration SystemUptime();

// Converts a UTC instant to local time in place; false (value unchanged) when that fails.
bool ToLocalTime(PreciseTime& instant);
uint32_t MillisecondsPart(PreciseTime instant);

// strftime of the instant's whole seconds, as UTC or local time; "(?)" when the
// instant cannot be broken down. Returns the number of characters written.
size_t FormatTime(PreciseTime instant, char* buffer, size_t size, bool local, const char* format);

// Breaks an instant down as UTC; false before 1601 or beyond the C runtime's range.
bool BreakDownUtc(PreciseTime instant, CalendarTime& out);

bool SameUtcDay(PreciseTime a, PreciseTime b);
// "%u-%u-%u %u:%u:%u.%u", UTC, unpadded; "N/A" when it cannot be broken down.
std::string FormatTimestamp(PreciseTime instant);
std::string DurationToText(Duration duration, int precision);
}  // namespace cv
