#pragma once
// How many refusal lines reach the log: a client that can make the service refuse it at
// will must not be able to fill the operator's disk or drown the other lines. A budget of
// lines per second; what is over it is counted and reported once the second is over.
// Told the time, reads no clock.

#include <chrono>
#include <cstdint>

namespace services
{
class LogRateLimit
{
public:
    using Clock = std::chrono::steady_clock;

    explicit LogRateLimit(uint32_t linesPerSecond) : m_LinesPerSecond(linesPerSecond) {}

    // True when a line happening now may be written; otherwise it is counted as left out.
    bool TakeLine(Clock::time_point now);

    // The lines left out in seconds that are over, then 0 until more are left out. The
    // caller writes one summary line for them.
    uint64_t TakeLeftOut(Clock::time_point now);
    // Every line left out so far, this second's too (at a stop).
    uint64_t TakeAllLeftOut();

private:
    void StartSecondIfOver(Clock::time_point now);

    uint32_t m_LinesPerSecond;
    Clock::time_point m_SecondStart{};
    uint32_t m_LinesThisSecond = 0;
    uint64_t m_LeftOutThisSecond = 0;
    uint64_t m_LeftOutBefore = 0;  // in seconds that are over, not yet reported
};
}  // namespace services
