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
    e_Stopped,       // stop: "stopped" (or "not-installed")
    e_RunningAgain,  // restart: "running" with a server other than the one before
};

enum class SettleVerdict
{
    e_Waiting,
    e_Settled,
    e_Failed,    // it cannot settle any more (auto-start paused after early exits)
    e_TimedOut,
};

// A stop ends within the launcher's stop time-out, when the server is ended by force; the
// margin covers the backup after it and the launcher's one-second step. With a time-out
// of 0 the launcher waits for ever, and dslctl waits this long at most.
constexpr uint32_t SETTLE_MarginSeconds = 30;
constexpr uint32_t SETTLE_EndlessStopSeconds = 600;
// A restart's start may begin with SteamCMD updating the server and its mods.
constexpr uint32_t SETTLE_StartSeconds = 300;

class SettleWatch
{
public:
    SettleWatch(SettleGoal goal, int64_t serverBefore, uint32_t stopTimeoutSeconds);

    SettleVerdict Observe(const std::string& state, int64_t server, double secondsWaited);
    // How long the wait may last as things stand, for the message when it did not settle.
    double LimitSeconds() const;

private:
    bool OldServerGone(const std::string& state, int64_t server) const;

    SettleGoal m_Goal;
    int64_t m_ServerBefore;
    double m_StopLimit;
    double m_StartLimit = 0;  // set once the old server is gone, for a restart
};
}  // namespace dslctl
