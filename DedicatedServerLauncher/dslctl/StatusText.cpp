/*
 * Turns the launcher's status JSON into text a person reads: FormatStatus builds a list of label
 * and value pairs from the status fields and hands it to Aligned, and StateLine gives a single
 * summary line. Small helpers render memory, version, CPU load and the next daily restart.
 * RestartText relies on ParseUtcTime to turn the interface's time stamp into seconds, then
 * measures the distance from the caller's nowUtcSeconds. Missing or non-positive values fall back
 * to a dash, "unknown" or "none" rather than an empty field.
 */
#include "dslctl/StatusText.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "String/StringUtils.h"
#include "dslctl/JsonFields.h"

namespace dslctl
{
namespace
{
// Placeholder for fields that only have meaning while a server process exists.
constexpr const char* STATUS_None = "-";

// Pads every label so that all values start one column after the colon of the longest label; with
// "State" (5) and "Server pid" (10), "State:" gets 6 spaces and "Server pid:" gets 1.
std::string Aligned(const std::vector<std::pair<std::string, std::string>>& rows)
{
    size_t width = 0;
    for (const auto& [label, value] : rows)
        width = std::max(width, label.size());
    std::string text;
    for (const auto& [label, value] : rows)
        text += label + ":" + std::string(width - label.size() + 1, ' ') + value + "\n";
    return text;
}

// In the window's units, so that both read alike.
std::string MemoryText(const nlohmann::json& memory)
{
    if (!memory.is_object())
        return STATUS_None;
    // Negative counts are clamped to 0 before the cast to unsigned, so a bad value cannot become a
    // huge size.
    const auto bytes = [&](const char* key) { return static_cast<uint64_t>(std::max<int64_t>(0, JsonInteger(memory, key))); };
    return cv::FormatByteSize(bytes("workingSet")) + " (peak " + cv::FormatByteSize(bytes("peak")) + ")";
}

std::string VersionText(const nlohmann::json& version)
{
    const std::string revision = JsonText(version, "revision");
    const std::string snapshot = JsonText(version, "snapshot");
    if (revision.empty() && snapshot.empty())
        return "unknown";
    // When only one half is known, the other shows as "?" rather than hiding the line.
    return "revision " + (revision.empty() ? std::string("?") : revision) + ", snapshot " + (snapshot.empty() ? std::string("?") : snapshot);
}

std::string CpuText(double load)
{
    char text[32];
    // One decimal place, so a load of 12.345 prints as "12.3 %".
    std::snprintf(text, sizeof(text), "%.1f %%", load);
    return text;
}

// Minutes are truncated, not rounded: 3725 seconds gives "in 1 h 2 min" and 125 gives "in 2 min";
// anything under 60, a negative gap included, reads "in less than a minute".
std::string TimeFromNow(int64_t seconds)
{
    if (seconds < 60)
        return "in less than a minute";
    const int64_t hours = seconds / 3600;
    const int64_t minutes = seconds % 3600 / 60;
    return "in " + (hours > 0 ? std::to_string(hours) + " h " : std::string()) + std::to_string(minutes) + " min";
}

// The launcher schedules in the machine's local time but reports UTC; UTC is said so
// that the reader is never left to guess the zone.
std::string RestartText(const nlohmann::json& status, int64_t nowUtcSeconds)
{
    const std::string next = JsonText(status, "nextRestart");
    int64_t at = 0;
    // Shows the first ten characters (the date) and the five after the 'T' (hours and minutes),
    // then the distance from now.
    if (!next.empty() && ParseUtcTime(next, at))
        return next.substr(0, 10) + " " + next.substr(11, 5) + " UTC (" + TimeFromNow(at - nowUtcSeconds) + ")";
    // Without a moment the schedule says why: disabled, or today's skipped.
    const std::string schedule = JsonText(status, "schedule");
    return schedule.empty() ? "none" : schedule;
}
}  // namespace

bool ParseUtcTime(const std::string& text, int64_t& seconds)
{
    int year = 0;
    unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char zone = 0;
    int consumed = 0;
    // %n stores how many characters were read and is not counted in sscanf's result, hence 7. The
    // consumed check rejects trailing text, and a second of 60 is allowed for a leap second.
    if (std::sscanf(text.c_str(), "%4d-%2u-%2uT%2u:%2u:%2u%c%n", &year, &month, &day, &hour, &minute, &second, &zone, &consumed) != 7 ||
        zone != 'Z' || static_cast<size_t>(consumed) != text.size() || hour > 23 || minute > 59 || second > 60)
        return false;
    // ok() rejects dates the ranges above let through, such as month 13 or the 30th of February.
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    if (!date.ok())
        return false;
    // sys_days counts days from the Unix epoch in UTC, so no local zone enters the result.
    const std::chrono::sys_seconds moment =
        std::chrono::sys_days{date} + std::chrono::hours{hour} + std::chrono::minutes{minute} + std::chrono::seconds{second};
    seconds = moment.time_since_epoch().count();
    return true;
}

std::string StateLine(const nlohmann::json& status)
{
    // A status without a state still yields a line, starting with "unknown".
    const std::string state = JsonText(status, "state", "unknown");
    const std::string text = JsonText(status, "status");
    return text.empty() ? state : state + ": " + text;
}

std::string FormatStatus(const nlohmann::json& status, int64_t nowUtcSeconds)
{
    const int64_t pid = JsonInteger(status, "pid");
    // The pid, uptime and memory rows mean something only with a positive pid; otherwise they show
    // the placeholder.
    const bool serverRuns = pid > 0;
    const std::string address = JsonText(status, "externalAddress");
    const std::string wine = JsonFlag(status, "underWine") ? " (under Wine)" : "";
    // A negative uptime is clamped to 0 before the cast to unsigned.
    const int64_t uptime = std::max<int64_t>(0, JsonInteger(status, "uptimeSeconds"));
    return Aligned({
        {"State", JsonText(status, "state", "unknown")},
        {"Status", JsonText(status, "status")},
        {"Server name", JsonText(status, "serverName")},
        {"Server pid", serverRuns ? std::to_string(pid) + wine : STATUS_None},
        {"Uptime", serverRuns ? cv::FormatDuration(static_cast<uint64_t>(uptime)) : STATUS_None},
        {"Memory", serverRuns ? MemoryText(JsonMember(status, "memory")) : STATUS_None},
        {"System CPU load", CpuText(JsonNumber(status, "cpuLoad"))},
        {"Version", VersionText(JsonMember(status, "version"))},
        {"External address", address.empty() ? "unknown" : address},
        {"Next daily restart", RestartText(status, nowUtcSeconds)},
    });
}
}  // namespace dslctl
