#pragma once
// How long a stop has been under way, and when it is time to end the server by force.
// Told when the stop was asked for; reads no clock.

#include <cstdint>

#include "Time.h"

namespace dsl
{
class StopEscalation
{
public:
    void SetTimeoutSeconds(uint32_t seconds) { m_TimeoutSeconds = seconds; }
    uint32_t GetTimeoutSeconds() const { return m_TimeoutSeconds; }

    // A stop request went out (a later request keeps the first moment).
    void OnStopRequested(cv::PreciseTime at);
    // The server is gone, or the launcher no longer waits for it.
    void OnStopped() { m_Stopping = false; }

    bool IsStopping() const { return m_Stopping; }
    uint64_t SecondsSinceRequest(cv::PreciseTime now) const;
    // The time-out has passed with the server still there; never with a time-out of 0.
    bool IsOverdue(cv::PreciseTime now) const;

private:
    uint32_t m_TimeoutSeconds = 120;
    bool m_Stopping = false;
    cv::PreciseTime m_RequestedAt = 0;
};
}  // namespace dsl
