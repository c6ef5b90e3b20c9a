#include "dslctl/SettleWatch.h"

namespace dslctl
{
namespace
{
// States in which the launcher does nothing until told: a start given up ends in one.
bool IsAtRest(const std::string& state)
{
    return state == "stopped" || state == "not-installed";
}
}  // namespace

SettleWatch::SettleWatch(SettleGoal goal, int64_t serverBefore, uint32_t stopTimeoutSeconds)
    : m_Goal(goal),
      m_ServerBefore(serverBefore),
      m_LimitSeconds(stopTimeoutSeconds == 0 ? 0.0 : static_cast<double>(stopTimeoutSeconds) + SETTLE_MarginSeconds)
{
}

SettleVerdict SettleWatch::Observe(const std::string& state, int64_t server, double secondsWaited)
{
    const bool oldServerGone = server == 0 || server != m_ServerBefore;
    SettleVerdict verdict = SettleVerdict::e_Waiting;
    if (m_Goal == SettleGoal::e_Stopped)
        verdict = oldServerGone || IsAtRest(state) ? SettleVerdict::e_Settled : SettleVerdict::e_Waiting;
    else
        verdict = ObserveRestart(state, server, oldServerGone, secondsWaited);
    if (verdict == SettleVerdict::e_Waiting && m_LimitSeconds != 0 && secondsWaited >= m_LimitSeconds)
        return SettleVerdict::e_TimedOut;
    return verdict;
}

SettleVerdict SettleWatch::ObserveRestart(const std::string& state, int64_t server, bool oldServerGone, double secondsWaited)
{
    if (state == "running" && oldServerGone && server != 0)
        return SettleVerdict::e_Settled;
    if (state == "paused")
        return SettleVerdict::e_Failed;
    if (!oldServerGone)
        return SettleVerdict::e_Waiting;
    // The start was given up (SteamCMD or the runner failed): the status text says why.
    if (IsAtRest(state))
        return SettleVerdict::e_Failed;
    // The start's own allowance, counted anew while SteamCMD updates.
    if (!m_OldServerGone || state == "updating")
        m_LimitSeconds = secondsWaited + SETTLE_StartSeconds;
    m_OldServerGone = true;
    return SettleVerdict::e_Waiting;
}
}  // namespace dslctl
