/*
 * Tracks the moment SteamCMD's progress mark last changed, but only between OnStarted and OnEnded.
 */
#include "Supervision/SteamCmdWatchdog.h"

namespace dsl
{
void SteamCmdWatchdog::OnStarted(cv::PreciseTime at, uint64_t progressMark)
{
    m_Watching = true;
    m_Mark = progressMark;
    m_LastProgressAt = at;
}

void SteamCmdWatchdog::Observe(cv::PreciseTime at, uint64_t progressMark)
{
    if (!m_Watching || progressMark == m_Mark)
        return;
    m_Mark = progressMark;
    m_LastProgressAt = at;
}

bool SteamCmdWatchdog::IsStalled(cv::PreciseTime now) const
{
    // A 15-minute stall time is 900 seconds in ticks. now must be later than the last progress, so
    // the unsigned difference cannot wrap.
    const uint64_t stall = uint64_t{m_StallMinutes} * 60 * cv::TICKS_PerSecond;
    return m_Watching && m_StallMinutes > 0 && now > m_LastProgressAt && now - m_LastProgressAt >= stall;
}
}  // namespace dsl
