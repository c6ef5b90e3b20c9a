// The fault drills on the launcher's files, run for longer than the tests run them:
// kills at random moments during settings saves, then saves and backups on a full disk.
//
//   fault_drill [--seconds N] [--seed N]      (default 300 seconds in all)
//
// The last line reads
//   fault drill: N kills, D damaged files; full disk: C files cut, P backups pruned wrongly
// and the exit code is 0 only when D, C and P are 0.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "Support/Launcher/SafetyDrills.h"

int main(int argc, char** argv)
{
    long seconds = 300;
    uint32_t seed = std::random_device{}();
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::strtol(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--seed") == 0)
            seed = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        else
        {
            std::fprintf(stderr, "usage: fault_drill [--seconds N] [--seed N]\n");
            return 2;
        }
    }
    if (seconds < 2 || seconds > 24 * 3600)
    {
        std::fprintf(stderr, "--seconds must be from 2 to 86400\n");
        return 2;
    }
    std::printf("seed %u, %ld seconds\n", seed, seconds);
    std::fflush(stdout);

    const auto half = std::chrono::seconds(seconds / 2);
    const test::KillDrillResult kills = test::RunKillDuringSaveDrill(1'000'000, half, seed);
    std::printf("kill drill: %d kills, %d damaged files, %d temporary files left after the next save\n", kills.m_Kills,
                kills.m_DamagedFiles, kills.m_Leftovers);
    if (!kills.m_Problems.empty())
        std::printf("%s", kills.m_Problems.c_str());

    const test::FullDiskDrillResult disk = test::RunFullDiskDrill(1'000'000, half, seed + 1);
    if (disk.m_Skipped)
        std::printf("full disk drill skipped: %s", disk.m_Problems.c_str());
    else
        std::printf("full disk drill: %d rounds, %d saves and %d backups failed as the disk was full\n%s", disk.m_Rounds,
                    disk.m_FailedSaves, disk.m_FailedBackups, disk.m_Problems.c_str());

    const int damaged = kills.m_DamagedFiles + kills.m_Leftovers;
    std::printf("fault drill: %d kills, %d damaged files; full disk: %d files cut, %d backups pruned wrongly\n", kills.m_Kills,
                damaged, disk.m_FilesCut, disk.m_BackupsPrunedWrongly);
    return damaged == 0 && disk.m_FilesCut == 0 && disk.m_BackupsPrunedWrongly == 0 && kills.m_Kills > 0 ? 0 : 1;
}
