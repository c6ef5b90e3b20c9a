/*
 * Runs two fault drills against the launcher's settings files and backups. The kill drill runs
 * many rounds on one base folder: each round starts the SaveLoop program, waits for its "ready"
 * marker, kills it at a random moment, and then requires each settings file to equal one of two
 * reference copies kept under A/ and B/ of the references folder. The full-disk drill builds a
 * fresh small tmpfs and a launcher with an in-memory window for each round. It saves settings and
 * makes backups while the disk has only a random amount of room left, then checks that no file was
 * cut short and that a failed backup removed no older ones.
 */
#include "Support/Launcher/SafetyDrills.h"

#include <csignal>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "Backup.h"
#include "DedicatedServerLauncher.h"
#include "IO/FileSystem.h"
#include "ResourceIds.h"
#include "Support/ChildProcess.h"
#include "Support/SmallDisk.h"
#include "Support/TestSupport.h"
#include "Win32Toolbox/MemoryDialog.h"

namespace test
{
namespace
{
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* DRILL_GameFolder = "TarvosDriftlandsDedicatedServer";
constexpr const char* DRILL_Files[] = {"Engine.ini", "ServerSettings.ini", "Game.ini"};

std::string ConfigFolder(const std::string& base)
{
    // The settings files sit in the folder of the derived Engine.ini path; the trailing slash lets
    // callers append a file name directly.
    return cv::GetDirectoryPart(dsl::DerivePaths(base, DRILL_GameFolder, 0).m_EngineIni) + "/";
}

std::vector<std::string> ReadSettingsFiles(const std::string& base)
{
    // Contents keep the order of DRILL_Files, so index i always refers to the same file name in
    // every comparison.
    std::vector<std::string> contents;
    for (const char* file : DRILL_Files)
        contents.push_back(ReadFile(ConfigFolder(base) + file));
    return contents;
}

int CountLeftovers(const std::string& folder)
{
    int count = 0;
    // With the error_code overload, a missing folder yields no entries and a count of 0 instead of
    // throwing.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    {
        // A temporary file is recognised by ".new-" anywhere in its name.
        if (entry.path().filename().string().find(".new-") != std::string::npos)
            ++count;
    }
    return count;
}

// A launcher with its window in memory on a given base folder.
struct DrillLauncher
{
    explicit DrillLauncher(const std::string& base)
    {
        m_Launcher.GetOptions().m_BaseFolder = base;
        m_Launcher.GetOptions().m_PortTestServer = {"127.0.0.1", 1};
        // Paths are derived only after the base folder is set, so GetPaths() points into the
        // scratch base.
        m_Launcher.DerivePathsFromOptions();
        auto window = std::make_unique<cv::MemoryDialog>();
        // The raw pointer is taken before the move, because `window` is empty afterwards.
        m_Window = window.get();
        m_Created = m_Launcher.CreateMainWindow(std::move(window));
    }
    ~DrillLauncher() { m_Launcher.Destroy(); }

    dsl::DedicatedServerLauncher m_Launcher;
    cv::MemoryDialog* m_Window = nullptr;
    bool m_Created = false;
};

void KillDrillRound(const std::string& base, const std::string& references, std::mt19937& random, KillDrillResult& result)
{
    std::error_code error;
    // Removes the previous round's marker, so the wait below only succeeds once this round's
    // SaveLoop is ready.
    std::filesystem::remove(references + "ready", error);
    ChildProcess saver;
    if (!saver.Start({BinDir() + "/SaveLoop", base, references}, {"STANDIN_STEAMCMD_MODE=noinstall"}))
    {
        result.m_Problems += "SaveLoop could not be started\n";
        return;
    }
    if (!WaitFor([&] { return FileExists(references + "ready"); }, 60s))
    {
        result.m_Problems += "SaveLoop never got ready\n";
        return;
    }
    // Saves take a few milliseconds each: a kill within this span lands anywhere in one.
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
    // SIGKILL cannot be caught, so SaveLoop gets no chance to finish the write it is in.
    saver.Stop(SIGKILL, 30s);
    ++result.m_Kills;

    const std::vector<std::string> files = ReadSettingsFiles(base);
    for (size_t i = 0; i < files.size(); ++i)
    {
        // Each file must match a reference copy byte for byte. The two settings sets differ in
        // length, so a file cut part way matches neither.
        if (files[i] == ReadFile(references + "A/" + DRILL_Files[i]) || files[i] == ReadFile(references + "B/" + DRILL_Files[i]))
            continue;
        ++result.m_DamagedFiles;
        result.m_Problems += std::string(DRILL_Files[i]) + " is neither complete version after kill " +
                             std::to_string(result.m_Kills) + " (" + std::to_string(files[i].size()) + " bytes)\n";
    }
}

// Half the time almost nothing is left (a settings save fails), else anything up to
// more than the save database needs.
uint64_t RoomToLeave(std::mt19937& random)
{
    // A coin flip picks between 0–8,192 bytes and 0–400,000 bytes of room on the 1 MiB disk.
    if (std::uniform_int_distribution<int>(0, 1)(random) == 0)
        return std::uniform_int_distribution<uint64_t>(0, 8'192)(random);
    return std::uniform_int_distribution<uint64_t>(0, 400'000)(random);
}

void FullDiskRound(std::mt19937& random, FullDiskDrillResult& result)
{
    TempFolder scratch;
    SmallDisk disk(scratch / "disk", 1 << 20);
    if (!disk.IsMounted())
    {
        // Setting m_Skipped also ends RunFullDiskDrill's loop, because no later round could mount
        // a disk either.
        result.m_Skipped = true;
        result.m_Problems += disk.Problem() + "\n";
        return;
    }
    const std::string base = scratch / "disk/";
    DrillLauncher drill(base);
    if (!drill.m_Created)
    {
        result.m_Problems += "the window could not be created\n";
        return;
    }
    dsl::DedicatedServerLauncher& launcher = drill.m_Launcher;
    TypeSettingsSet(*drill.m_Window, 0);
    // This first save, made with room to spare, produces the "before" files that a failed save
    // must leave untouched.
    if (!launcher.SaveSettings())
    {
        result.m_Problems += "the first save failed with room on the disk\n";
        return;
    }
    const dsl::LauncherPaths& paths = launcher.GetPaths();
    // The database is 20,000–300,000 bytes of 'd', so a truncated copy in a backup is seen by
    // plain comparison.
    const std::string database(std::uniform_int_distribution<size_t>(20'000, 300'000)(random), 'd');
    WriteFile(paths.m_SavedFolder + "game.db", database);
    WriteFile(paths.m_ServerLogFile, "a server log line\r\n");

    dsl::BackupRequest backup;
    backup.m_BackupFolderText = base + "Backups/";
    backup.m_SavedFolder = paths.m_SavedFolder;
    backup.m_LimitEnabled = true;
    backup.m_LimitText = "2";
    const cv::PreciseTime day = cv::TICKS_PerDay;
    const cv::PreciseTime someDay = cv::InstantFromUnixSeconds(978'307'200);  // 2001-01-01
    // Two backups on consecutive days mean two older backup folders exist before the third backup
    // is tried on a full disk.
    if (!dsl::RunBackup(backup, someDay) || !dsl::RunBackup(backup, someDay + day))
    {
        result.m_Problems += "the earlier backups failed with room on the disk\n";
        return;
    }

    // A round is counted only after its setup succeeded; the early returns above do not count.
    ++result.m_Rounds;
    const std::vector<std::string> before = ReadSettingsFiles(base);
    disk.Fill(RoomToLeave(random));
    TypeSettingsSet(*drill.m_Window, 1);
    if (!launcher.SaveSettings())
        ++result.m_FailedSaves;
    const std::vector<std::string> after = ReadSettingsFiles(base);
    disk.Release();
    // With room again the same save succeeds: what it writes is the complete new file.
    launcher.SaveSettings();
    const std::vector<std::string> complete = ReadSettingsFiles(base);
    for (size_t i = 0; i < after.size(); ++i)
    {
        // After the full-disk save, each file must be either unchanged (`before`) or the complete
        // new version written once room returned (`complete`). Anything else was cut.
        if (after[i] == before[i] || after[i] == complete[i])
            continue;
        ++result.m_FilesCut;
        result.m_Problems += std::string(DRILL_Files[i]) + " was cut by a save on a full disk\n";
    }

    disk.Fill(RoomToLeave(random));
    const bool backedUp = dsl::RunBackup(backup, someDay + 2 * day);
    disk.Release();
    // Counts how many of the two earlier day folders survived the third backup.
    int oldKept = 0;
    for (const char* oldDay : {"2001.01.01", "2001.01.02"})
    {
        if (FileExists(base + "Backups/" + oldDay))
            ++oldKept;
    }
    // A successful backup may prune down to the limit of two, so only a failed one is judged. For
    // example, a failed backup that leaves one old folder adds 2 − 1 = 1.
    if (!backedUp)
    {
        ++result.m_FailedBackups;
        result.m_BackupsPrunedWrongly += 2 - oldKept;
    }
    std::error_code error;
    // Every game.db at any depth under Backups must equal the database. The error_code overload
    // makes a missing Backups folder yield no entries.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base + "Backups", error))
    {
        if (entry.path().filename() == "game.db" && ReadFile(entry.path().string()) != database)
        {
            ++result.m_FilesCut;
            result.m_Problems += entry.path().string() + " is a cut copy of the save database\n";
        }
    }
}
}  // namespace

void TypeSettingsSet(cv::MemoryDialog& window, int set)
{
    using namespace dsl;
    // Odd set numbers give the longer values and even ones the short values, so sets 0 and 1
    // alternate between the two lengths.
    const bool longer = set % 2 == 1;
    window.Type(IDC_ServerName, longer ? "Fault drill server with a name much longer than the other one" : "Fault drill A");
    window.Type(IDC_ServerPassword, longer ? "join-password-of-the-second-set" : "");
    window.Type(IDC_AdminPassword, longer ? "admin-password-B-0123456789-abcdefghij" : "admin-A");
    window.Type(IDC_GamePort, longer ? "7787" : "7777");
    window.Type(IDC_WarningMessage1, longer ? std::string(300, 'w') : std::string("Restart soon"));
}

KillDrillResult RunKillDuringSaveDrill(int rounds, std::chrono::seconds limit, uint32_t seed)
{
    KillDrillResult result;
    // Base and references folders are shared by all rounds, so every kill hits the same
    // installation.
    TempFolder base;
    TempFolder references;
    std::mt19937 random(seed);
    const Clock::time_point deadline = Clock::now() + limit;
    // Rounds stop at the kill count, at the deadline or once the report passes 4,096 characters.
    // The deadline is checked only between rounds.
    while (result.m_Kills < rounds && Clock::now() < deadline && result.m_Problems.size() < 4096)
        KillDrillRound(base.Path(), references.Path(), random, result);

    // One more save finds the temporary files that the kills left, and removes them.
    RunProgram({BinDir() + "/SaveLoop", base.Path(), references.Path(), "--once"}, {"STANDIN_STEAMCMD_MODE=noinstall"}, 60s);
    result.m_Leftovers = CountLeftovers(ConfigFolder(base.Path()));
    return result;
}

FullDiskDrillResult RunFullDiskDrill(int rounds, std::chrono::seconds limit, uint32_t seed)
{
    FullDiskDrillResult result;
    std::mt19937 random(seed);
    const Clock::time_point deadline = Clock::now() + limit;
    // A skipped round stops the drill, since every later round would fail to mount in the same
    // way.
    while (result.m_Rounds < rounds && Clock::now() < deadline && !result.m_Skipped && result.m_Problems.size() < 4096)
        FullDiskRound(random, result);
    return result;
}
}  // namespace test
