/*
 * Counts log lines against a per-second budget. Each call first lets StartSecondIfOver roll the
 * window, which moves that window's left-out count into the pending total that TakeLeftOut hands
 * back.
 */
#include "ServiceCommon/LogRateLimit.h"

namespace services
{
bool LogRateLimit::TakeLine(Clock::time_point now)
{
    StartSecondIfOver(now);
    if (m_LinesThisSecond < m_LinesPerSecond)
    {
        ++m_LinesThisSecond;
        return true;
    }
    ++m_LeftOutThisSecond;
    return false;
}

uint64_t LogRateLimit::TakeLeftOut(Clock::time_point now)
{
    StartSecondIfOver(now);
    const uint64_t leftOut = m_LeftOutBefore;
    m_LeftOutBefore = 0;
    return leftOut;
}

uint64_t LogRateLimit::TakeAllLeftOut()
{
    const uint64_t leftOut = m_LeftOutBefore + m_LeftOutThisSecond;
    m_LeftOutBefore = 0;
    m_LeftOutThisSecond = 0;
    return leftOut;
}

void LogRateLimit::StartSecondIfOver(Clock::time_point now)
{
    // A window runs one second from the call that opened it, not from a clock second, and the zero
    // start makes the first call open one. With 5 lines a second, 8 calls in one window give 5
    // true and 3 left out.
    if (now - m_SecondStart < std::chrono::seconds(1))
        return;
    m_SecondStart = now;
    m_LinesThisSecond = 0;
    m_LeftOutBefore += m_LeftOutThisSecond;
    m_LeftOutThisSecond = 0;
}
}  // namespace services
