/*
 * Guards one LogRateLimit with a mutex and writes through LogLine. The mutex covers only the
 * budget check or the count, never the write, which LogLine serialises itself.
 */
#include "ServiceCommon/ThrottledLog.h"

#include "ServiceCommon/RequestLog.h"

namespace services
{
void ThrottledLog::Write(std::string_view line)
{
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_RateLimit.TakeLine(LogRateLimit::Clock::now()))
            return;
    }
    LogLine(line);
}

void ThrottledLog::ReportLeftOut()
{
    uint64_t leftOut = 0;
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        leftOut = m_RateLimit.TakeLeftOut(LogRateLimit::Clock::now());
    }
    WriteLeftOut(leftOut);
}

void ThrottledLog::ReportAllLeftOut()
{
    uint64_t leftOut = 0;
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        leftOut = m_RateLimit.TakeAllLeftOut();
    }
    WriteLeftOut(leftOut);
}

void ThrottledLog::WriteLeftOut(uint64_t leftOut) const
{
    // Nothing is written for 0. With 12 "refusals" left out at 5 a second, the line is "12 more
    // refusals not logged (at most 5 lines a second)".
    if (leftOut > 0)
        LogLine(std::to_string(leftOut) + " more " + m_What + " not logged (at most " +
                std::to_string(m_LinesPerSecond) + " lines a second)");
}
}  // namespace services
