/*
 * Keeps the moment of the first stop request and measures the stop against the time-out in whole
 * seconds.
 */
#include "Supervision/StopEscalation.h"

namespace dsl
{
void StopEscalation::OnStopRequested(cv::PreciseTime at)
{
    if (m_Stopping)
        return;
    m_Stopping = true;
    m_RequestedAt = at;
}

uint64_t StopEscalation::SecondsSinceRequest(cv::PreciseTime now) const
{
    // Rounded down: 119.9 s reads as 119, so the 120 s default is overdue only at a full 120.
    return m_Stopping && now > m_RequestedAt ? (now - m_RequestedAt) / cv::TICKS_PerSecond : 0;
}

bool StopEscalation::IsOverdue(cv::PreciseTime now) const
{
    return m_Stopping && m_TimeoutSeconds > 0 && SecondsSinceRequest(now) >= m_TimeoutSeconds;
}
}  // namespace dsl
