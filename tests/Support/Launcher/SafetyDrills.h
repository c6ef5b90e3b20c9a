#pragma once
// Fault drills on the launcher's own files: kills at random moments while settings are
// saved, and saves and backups on a disk that is full. Shared by the safety tests
// (short runs) and build/bin/fault_drill (long runs).

#include <chrono>
#include <cstdint>
#include <string>

#include "Win32Toolbox/MemoryDialog.h"

namespace test
{
// Two sets of settings that give files of different lengths: a cut file is neither.
void TypeSettingsSet(cv::MemoryDialog& window, int set);

struct KillDrillResult
{
    int m_Kills = 0;
    int m_DamagedFiles = 0;  // a file that is neither the complete old nor the complete new one
    int m_Leftovers = 0;     // temporary files still there after a later save
    std::string m_Problems;
};

// Starts SaveLoop on one installation again and again, kills it (SIGKILL) at a random
// moment while it saves, and checks every settings file. Ends after `rounds` kills or
// at `limit`, whichever comes first.
KillDrillResult RunKillDuringSaveDrill(int rounds, std::chrono::seconds limit, uint32_t seed);

struct FullDiskDrillResult
{
    int m_Rounds = 0;
    int m_FailedSaves = 0;
    int m_FailedBackups = 0;
    int m_FilesCut = 0;               // settings or backed-up files cut short
    int m_BackupsPrunedWrongly = 0;   // old backups deleted by a backup that failed
    bool m_Skipped = false;           // no root: no small disk could be mounted
    std::string m_Problems;
};

// Settings saves and backups on a small disk left with a random amount of free space.
FullDiskDrillResult RunFullDiskDrill(int rounds, std::chrono::seconds limit, uint32_t seed);
}  // namespace test
