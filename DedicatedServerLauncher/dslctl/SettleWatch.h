#pragma once
// When a stop or a restart asked of the launcher is over, and when to give up waiting.
// Told each state seen and how long the wait has lasted; it reads no clock, so its rules
// are tested with a table of moments.

#include <cstdint>
#include <string>

namespace dslctl
{
enum class SettleGoal
{
    e_Stopped,       // stop: the server that ran is gone
    e_RunningAgain,  // restart: "running" with a server other than the one before
};

enum class SettleVerdict
{
    e_Waiting,
    e_Settled,
    e_Failed,  // it cannot settle any more: the start was given up, or auto-start paused
    e_TimedOut,
};

// A stop ends within the launcher's stop time-out, when the server is ended by force; the
// margin covers the backup after it and the launcher's one-second step. A time-out of 0
// makes the launcher wait as long as the server takes, and dslctl with it.
constexpr uint32_t SETTLE_MarginSeconds = 60;
// A restart's start, from the moment the old server is gone. SteamCMD's updates are not
// counted: the launcher ends a SteamCMD that stalls, and its updates may take long.
constexpr uint32_t SETTLE_StartSeconds = 300;

class SettleWatch
{
public:
    SettleWatch(SettleGoal goal, int64_t serverBefore, uint32_t stopTimeoutSeconds);

    SettleVerdict Observe(const std::string& state, int64_t server, double secondsWaited);
    // How long the wait may last as things stand; 0: as long as it takes.
    double LimitSeconds() const { return m_LimitSeconds; }

private:
    SettleVerdict ObserveRestart(const std::string& state, int64_t server, bool oldServerGone, double secondsWaited);

    SettleGoal m_Goal;
    int64_t m_ServerBefore;
    double m_LimitSeconds;
    bool m_OldServerGone = false;
};
}  // namespace dslctl
