#include "dslctl/SettleWatch.h"

namespace dslctl
{
SettleWatch::SettleWatch(SettleGoal goal, int64_t serverBefore, uint32_t stopTimeoutSeconds)
    : m_Goal(goal),
      m_ServerBefore(serverBefore),
      m_StopLimit((stopTimeoutSeconds == 0 ? SETTLE_EndlessStopSeconds : stopTimeoutSeconds) + double{SETTLE_MarginSeconds})
{
}

bool SettleWatch::OldServerGone(const std::string& state, int64_t server) const
{
    if (state == "running" || state == "stopping")
        return server != m_ServerBefore;
    return true;
}

SettleVerdict SettleWatch::Observe(const std::string& state, int64_t server, double secondsWaited)
{
    if (m_Goal == SettleGoal::e_Stopped)
    {
        if (state == "stopped" || state == "not-installed")
            return SettleVerdict::e_Settled;
        return secondsWaited >= m_StopLimit ? SettleVerdict::e_TimedOut : SettleVerdict::e_Waiting;
    }
    if (state == "running" && server != 0 && server != m_ServerBefore)
        return SettleVerdict::e_Settled;
    if (state == "paused")
        return SettleVerdict::e_Failed;
    // The start gets its own allowance from the moment the old server is seen gone.
    if (m_StartLimit == 0 && OldServerGone(state, server))
        m_StartLimit = secondsWaited + SETTLE_StartSeconds;
    return secondsWaited >= LimitSeconds() ? SettleVerdict::e_TimedOut : SettleVerdict::e_Waiting;
}

double SettleWatch::LimitSeconds() const
{
    return m_StartLimit != 0 ? m_StartLimit : m_StopLimit;
}
}  // namespace dslctl
