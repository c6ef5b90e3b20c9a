#pragma once
// Whether SteamCMD still makes progress: any change of what it has written (its output,
// the files it downloads) counts. Told what it sees and when; reads no clock and looks
// at no file.

#include <cstdint>

#include "Time.h"

namespace dsl
{
class SteamCmdWatchdog
{
public:
    void SetStallMinutes(uint32_t minutes) { m_StallMinutes = minutes; }
    uint32_t GetStallMinutes() const { return m_StallMinutes; }

    // A SteamCMD run began (or was first seen) with this much written so far.
    void OnStarted(cv::PreciseTime at, uint64_t progressMark);
    // What SteamCMD has written now: a different mark is progress.
    void Observe(cv::PreciseTime at, uint64_t progressMark);
    void OnEnded() { m_Watching = false; }

    bool IsWatching() const { return m_Watching; }
    // No progress for the stall time; never with a stall time of 0.
    bool IsStalled(cv::PreciseTime now) const;
    cv::PreciseTime LastProgressAt() const { return m_LastProgressAt; }

private:
    uint32_t m_StallMinutes = 15;
    bool m_Watching = false;
    uint64_t m_Mark = 0;
    cv::PreciseTime m_LastProgressAt = 0;
};
}  // namespace dsl
