#pragma once
// When the server may be started again after it ended without being asked: at once after
// a run that lasted, later and later after early exits, and not at all (until the
// operator acts) after too many early exits in a short time. Told what happened and
// when; reads no clock and touches no process.

#include <cstdint>
#include <deque>

#include "Supervision/SupervisionSettings.h"
#include "Time.h"

namespace dsl
{
struct ExitSeen
{
    cv::PreciseTime m_At = 0;
    cv::Duration m_Ran = 0;
};

struct ExitVerdict
{
    bool m_Early = false;
    int m_EarlyExits = 0;            // early exits counted in the window, this one included
    cv::Duration m_Wait = 0;         // before the next automatic start
    bool m_Paused = false;           // auto-start paused by this exit
};

class CrashLoopPolicy
{
public:
    // The waits after the first, second, ... early exit; the last one repeats.
    static constexpr uint32_t BACKOFF_Seconds[] = {10, 30, 60, 120, 300};

    explicit CrashLoopPolicy(const SupervisionSettings& settings = {}) : m_Settings(settings) {}
    void SetSettings(const SupervisionSettings& settings) { m_Settings = settings; }

    // An exit the launcher did not ask for.
    ExitVerdict OnUnaskedExit(const ExitSeen& exit);
    // The operator started the server, or saved the settings: the pause and the count end.
    // True when a pause ended.
    bool Resume();

    bool IsPaused() const { return m_Paused; }
    // Whether an automatic start may happen now.
    bool MayStartAt(cv::PreciseTime now) const { return !m_Paused && now >= m_NextStartAt; }
    // What is left of the wait; 0 when a start may happen.
    cv::Duration WaitLeftAt(cv::PreciseTime now) const { return now >= m_NextStartAt ? 0 : m_NextStartAt - now; }
    int EarlyExitsInWindow() const { return static_cast<int>(m_EarlyExits.size()); }

private:
    SupervisionSettings m_Settings;
    std::deque<cv::PreciseTime> m_EarlyExits;  // the moments of the early exits counted
    int m_Consecutive = 0;                     // early exits since the last run that lasted
    cv::PreciseTime m_NextStartAt = 0;
    bool m_Paused = false;
};
}  // namespace dsl
