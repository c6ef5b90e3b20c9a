#pragma once
// Log lines that anyone can cause at will (clients turned away or cut off, complaints of the
// HTTP library about malformed traffic): at most a few reach the log each second, so that
// they can neither fill the operator's disk nor drown the other lines. The rest are counted,
// and the count is logged once their second is over. Thread-safe.

#include "ServiceCommon/LogRateLimit.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace services
{
class ThrottledLog
{
public:
    // `what` names the lines in the count, e.g. "refusals".
    ThrottledLog(std::string what, uint32_t linesPerSecond)
        : m_What(std::move(what)), m_RateLimit(linesPerSecond), m_LinesPerSecond(linesPerSecond)
    {
    }

    void Write(std::string_view line);
    // Logs how many lines were left out, when any were; called about once a second.
    void ReportLeftOut();
    // Logs every line left out so far, this second's too (at a stop).
    void ReportAllLeftOut();

private:
    void WriteLeftOut(uint64_t leftOut) const;

    const std::string m_What;
    std::mutex m_Mutex;
    LogRateLimit m_RateLimit;
    const uint32_t m_LinesPerSecond;
};
}  // namespace services
