#pragma once
// The daily restart: when it is due, the text the status bar shows about it, and which
// warnings and which restart a supervisor step has to carry out.
//
// The clock is handed in by the caller: both halves take the instants they work on, so
// the schedule can be driven across midnight or 06:00 without waiting for it.

#include <array>
#include <cstdint>
#include <string>

#include "Time.h"

namespace dsl
{
constexpr size_t SCHEDULE_WarningCount = 3;

// What the window shows (pickers and boxes as currently shown, warning delays as
// saved) and what the supervisor's poll found out.
struct RestartScheduleInputs
{
    bool m_RestartDaily = false;
    cv::Duration m_RestartTime = 0;    // a time of day: only its seconds within the day count
    cv::Duration m_MinimumUptime = 0;  // a time of day read as a duration: 02:00 = two hours
    std::array<cv::Duration, SCHEDULE_WarningCount> m_WarningDelays{};  // times of day read as durations
    bool m_ServerRunning = false;
    uint64_t m_ServerUptimeSeconds = 0;
};

// What one supervisor step has to do: broadcast warning i (its message, when RCON is
// on and the message is not empty) and/or restart the server.
struct ScheduleActions
{
    std::array<bool, SCHEDULE_WarningCount> m_SendWarning{};
    bool m_Restart = false;
};

class RestartSchedule
{
public:
    using ScheduleActions = dsl::ScheduleActions;

    // Recomputes the text, the deadline and the warning times. nowLocal is nowUtc as
    // the caller converted it to local time (cv::ToLocalTime): the restart time is a
    // local time of day, the deadline a UTC instant.
    void Compute(const RestartScheduleInputs& inputs, cv::PreciseTime nowUtc, cv::PreciseTime nowLocal);
    // One supervisor step while the server runs and is not shutting down.
    ScheduleActions Check(cv::PreciseTime nowUtc);

    // "Auto restart disabled", "Skipping today's auto-restart", "Restart in ..." or empty.
    const std::string& GetText() const { return m_Text; }
    // UTC; 0 when no restart is scheduled.
    cv::PreciseTime GetDeadline() const { return m_Deadline; }
    // UTC; meaningful only while a deadline is set. index 0..2.
    cv::PreciseTime GetWarningTime(size_t index) const;
    // The last step that had a deadline; 0 before the first one.
    cv::PreciseTime GetLastCheckTime() const { return m_LastCheck; }

private:
    std::string m_Text;
    cv::PreciseTime m_Deadline = 0;
    std::array<cv::PreciseTime, SCHEDULE_WarningCount> m_WarningTimes{};
    cv::PreciseTime m_LastCheck = 0;
};
}  // namespace dsl
