#pragma once
// The launcher's own limits on supervision, kept in ServerSettings.ini. Every limit at 0
// gives the unbounded behaviour: restarts at once, a stop that waits for ever, SteamCMD
// never ended, no alerts.

#include <cstdint>
#include <string>

namespace dsl
{
struct SupervisionSettings
{
    uint32_t m_EarlyExitSeconds = 60;        // a shorter run, ended unasked, is an early exit
    uint32_t m_CrashLoopLimit = 5;           // early exits within the window that pause auto-start
    uint32_t m_CrashLoopWindowMinutes = 15;
    uint32_t m_StopTimeoutSeconds = 120;     // then the server is ended by force
    uint32_t m_SteamCmdStallMinutes = 15;    // SteamCMD without progress this long is ended
    std::string m_WebhookUrl;                // where alerts go; empty sends none

    bool operator==(const SupervisionSettings&) const = default;
};
}  // namespace dsl
