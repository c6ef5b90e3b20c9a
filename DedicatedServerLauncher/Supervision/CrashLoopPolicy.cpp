/*
 * Turns each unasked exit into a wait before the next automatic start, or into a pause; Resume
 * clears the count, the back-off and the pause.
 */
#include "Supervision/CrashLoopPolicy.h"

#include <algorithm>
#include <iterator>

namespace dsl
{
ExitVerdict CrashLoopPolicy::OnUnaskedExit(const ExitSeen& exit)
{
    ExitVerdict verdict;
    const cv::Duration earlyBelow = cv::DurationFromSeconds(m_Settings.m_EarlyExitSeconds);
    if (m_Settings.m_EarlyExitSeconds == 0 || exit.m_Ran >= earlyBelow)
    {
        // A run that lasted: the server is sound, start it again at once.
        m_EarlyExits.clear();
        m_Consecutive = 0;
        m_NextStartAt = exit.m_At;
        return verdict;
    }

    verdict.m_Early = true;
    const cv::Duration window = cv::DurationFromSeconds(uint64_t{m_Settings.m_CrashLoopWindowMinutes} * 60);
    // Drops exits that lie a full window or more before this one; a moment not later than the
    // oldest stops the pruning, so an earlier clock reading removes nothing.
    while (!m_EarlyExits.empty() && exit.m_At > m_EarlyExits.front() && exit.m_At - m_EarlyExits.front() >= window)
        m_EarlyExits.pop_front();
    m_EarlyExits.push_back(exit.m_At);
    verdict.m_EarlyExits = static_cast<int>(m_EarlyExits.size());

    // The back-off follows the consecutive early exits: the first waits 10 s, the second 30 s, and
    // from the fifth on 300 s.
    const size_t step = std::min<size_t>(static_cast<size_t>(m_Consecutive), std::size(BACKOFF_Seconds) - 1);
    ++m_Consecutive;
    verdict.m_Wait = cv::DurationFromSeconds(BACKOFF_Seconds[step]);
    m_NextStartAt = exit.m_At + verdict.m_Wait;
    // With the default limit of 5, the fifth early exit inside the window pauses auto-start; a
    // limit of 0 never pauses.
    if (m_Settings.m_CrashLoopLimit > 0 && m_EarlyExits.size() >= m_Settings.m_CrashLoopLimit)
    {
        m_Paused = true;
        verdict.m_Paused = true;
    }
    return verdict;
}

bool CrashLoopPolicy::Resume()
{
    const bool wasPaused = m_Paused;
    m_Paused = false;
    m_EarlyExits.clear();
    m_Consecutive = 0;
    m_NextStartAt = 0;
    return wasPaused;
}
}  // namespace dsl
