#include "RestartSchedule.h"

#include "Debug/Logger.h"
#include "String/StringUtils.h"

namespace dsl
{
namespace
{
constexpr uint64_t SECONDS_PerDay = 86400;

// Instants count from a midnight (1601-01-01), so the remainder is the time of day;
// picker values are times of day already.
uint64_t SecondsOfDay(uint64_t ticks)
{
    return (ticks / cv::TICKS_PerSecond) % SECONDS_PerDay;
}
}  // namespace

void RestartSchedule::Compute(const RestartScheduleInputs& inputs, cv::PreciseTime nowUtc, cv::PreciseTime nowLocal)
{
    m_Text.clear();
    m_Deadline = 0;
    m_WarningTimes = {};
    if (!inputs.m_RestartDaily)
    {
        m_Text = "Auto restart disabled";
        return;
    }
    if (!inputs.m_ServerRunning)
        return;

    const uint64_t restart = SecondsOfDay(inputs.m_RestartTime);
    const uint64_t now = SecondsOfDay(nowLocal);
    const uint64_t wait = restart >= now ? restart - now : restart + SECONDS_PerDay - now;
    const uint64_t minimumUptime = SecondsOfDay(inputs.m_MinimumUptime);
    // Today's restart would come too soon after the start; once its moment has passed
    // the wait is nearly a day and tomorrow's is scheduled.
    if (wait + inputs.m_ServerUptimeSeconds < minimumUptime)
    {
        m_Text = "Skipping today's auto-restart";
        return;
    }
    m_Text = "Restart in " + cv::FormatDuration(wait);
    m_Deadline = nowUtc + cv::DurationFromSeconds(wait);
    for (size_t i = 0; i < SCHEDULE_WarningCount; ++i)
        m_WarningTimes[i] = m_Deadline - cv::DurationFromSeconds(SecondsOfDay(inputs.m_WarningDelays[i]));
}

ScheduleActions RestartSchedule::Check(cv::PreciseTime nowUtc)
{
    ScheduleActions actions;
    if (m_Deadline == 0)
        return actions;
    if (m_Deadline < nowUtc)
    {
        CV_LOG(cv::e_Important, cv::e_DedicatedServerLauncher, "Starting the server auto-restart procedure...");
        actions.m_Restart = true;
        // One restart per deadline: a server that cannot be asked to stop would
        // otherwise be restarted again by the very step the restart runs.
        m_Deadline = 0;
        return actions;
    }
    // The first step with a deadline only marks the moment: warnings whose moments
    // passed before it are not sent. A moment on the very tick of a step belongs to
    // that step; left open at both ends, the intervals of two steps would both miss it.
    if (m_LastCheck != 0)
    {
        for (size_t i = 0; i < SCHEDULE_WarningCount; ++i)
            actions.m_SendWarning[i] = m_LastCheck < m_WarningTimes[i] && m_WarningTimes[i] <= nowUtc;
    }
    m_LastCheck = nowUtc;
    return actions;
}

cv::PreciseTime RestartSchedule::GetWarningTime(size_t index) const
{
    return index < SCHEDULE_WarningCount ? m_WarningTimes[index] : 0;
}
}  // namespace dsl
