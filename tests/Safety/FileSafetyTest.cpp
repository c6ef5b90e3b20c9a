// The files the launcher writes for the operator under faults: kills during saves, full
// disks under saves, backups and the log, and settings files that are links.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "Backup.h"
#include "Core/Debug/LoggerFixtures.h"
#include "Debug/LogFileAppender.h"
#include "Debug/Logger.h"
#include "IO/FileSystem.h"
#include "ResourceIds.h"
#include "Support/Launcher/LauncherFixture.h"
#include "Support/Launcher/SafetyDrills.h"
#include "Support/Launcher/ServerInstallation.h"
#include "Support/SmallDisk.h"
#include "Support/TestSupport.h"
#include "Win32Toolbox/MessageBox.h"

using namespace dsl;
using namespace std::chrono_literals;

namespace
{
// Reads each file in order, giving a snapshot that can be compared whole before and after a fault.
std::vector<std::string> ReadAll(const std::vector<std::string>& paths)
{
    std::vector<std::string> contents;
    for (const std::string& path : paths)
        contents.push_back(test::ReadFile(path));
    return contents;
}

// Lists every file under folder, at any depth, whose name contains ".new-"; these tests expect
// none after a failed or finished write. A missing folder gives an empty list instead of an
// exception.
std::vector<std::string> Leftovers(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
    {
        if (entry.path().filename().string().find(".new-") != std::string::npos)
            names.push_back(entry.path().string());
    }
    return names;
}

// Skips the test, giving the reason, when the small disk could not be mounted. The if has no else,
// so the macro must stand alone as its own statement.
#define SKIP_WITHOUT(disk)                                                      \
    if (!(disk).IsMounted())                                                    \
    GTEST_SKIP() << "no small disk for the full-disk case: " << (disk).Problem()
}  // namespace

TEST(SafetyDrill, KillsDuringSavesLeaveEveryFileCompleteOldOrCompleteNew)
{
    // The fixed seed makes a failing run repeat the same way; the time limit caps how long the
    // drill runs.
    const test::KillDrillResult result = test::RunKillDuringSaveDrill(200, 240s, 20261213);
    // Bounded in time as well: a slow machine makes fewer rounds, never a failure.
    EXPECT_GE(result.m_Kills, 20) << result.m_Problems;
    EXPECT_EQ(result.m_DamagedFiles, 0) << result.m_Problems;
    EXPECT_EQ(result.m_Leftovers, 0) << "the next save removes what the kills left";
    EXPECT_EQ(result.m_Problems, "");
}

TEST(SafetyDrill, FullDisksCutNoFileAndPruneNoBackup)
{
    // The drill reports m_Skipped when it cannot set up its disk, and that case is turned into a
    // skip rather than a failure.
    const test::FullDiskDrillResult result = test::RunFullDiskDrill(12, 120s, 4242);
    if (result.m_Skipped)
        GTEST_SKIP() << result.m_Problems;
    EXPECT_GT(result.m_Rounds, 0) << result.m_Problems;
    EXPECT_EQ(result.m_FilesCut, 0) << result.m_Problems;
    EXPECT_EQ(result.m_BackupsPrunedWrongly, 0) << result.m_Problems;
    // At least one save or backup must have failed; otherwise the drill proved nothing about full
    // disks.
    EXPECT_GT(result.m_FailedSaves + result.m_FailedBackups, 0) << "the drill never met a full disk";
}

// A 256 KiB disk is mounted over the config folder and then filled, so the save fails. The test
// checks that exactly one message box reports it, every settings file keeps its bytes, no partial
// file is left, and the typed value stays in the window to be saved later.
TEST(FullDisk, ASaveThatFailsKeepsEveryFileAndWhatTheOperatorTyped)
{
    test::LauncherFixture fixture(false);
    const std::string config = cv::GetDirectoryPart(fixture.Paths().m_EngineIni);
    test::SmallDisk disk(config, 256 * 1024);
    SKIP_WITHOUT(disk);
    fixture.WriteIni(fixture.Paths().m_EngineIni, "[OnlineSubsystem]\r\nServerName=Before the fault\r\n");
    fixture.WriteIni(fixture.Paths().m_ServerSettingsIni,
                     "[ServerSettings]\r\nAdminPassword=admin\r\nIsBattlEyeEnabled=True\r\nIsVACEnabled=True\r\n"
                     "DedicatedServerLauncherSteamCMDDisabled=True\r\n");
    const std::vector<std::string> files = {fixture.Paths().m_EngineIni, fixture.Paths().m_ServerSettingsIni,
                                            fixture.Paths().m_GameIni};
    ASSERT_TRUE(fixture.CreateWindow());
    cv::MemoryDialog& window = fixture.Window();
    window.Type(IDC_ServerName, "Typed by the operator");
    // Taken while the disk still has room, so it matches the files as they were before the save.
    const std::vector<std::string> before = ReadAll(files);

    ASSERT_TRUE(disk.Fill(0));
    std::vector<std::string> boxes;
    // Collects each message text and answers Ok. It is removed right after the click, so only
    // boxes from this save are counted.
    cv::SetMessageBoxPresenter([&](uint32_t, const std::string& text, const std::string&) {
        boxes.push_back(text);
        return cv::MSGBOX_AnswerOk;
    });
    window.Click(IDC_SaveChanges);
    cv::SetMessageBoxPresenter(nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Some problem occurred when trying to save the settings"), std::string::npos);
    EXPECT_EQ(ReadAll(files), before);
    EXPECT_EQ(Leftovers(config), std::vector<std::string>{});

    // The refresh reads nothing back over the window, and the change can still be saved.
    window.FireTimer(TIMER_Refresh);
    EXPECT_EQ(window.GetText(IDC_ServerName), "Typed by the operator");
    EXPECT_TRUE(window.IsChecked(IDC_BattlEye));
    EXPECT_TRUE(window.IsChecked(IDC_Vac));
    EXPECT_TRUE(window.IsChecked(IDC_NoAutoUpdate));
    EXPECT_TRUE(window.IsEnabled(IDC_SaveChanges));
    // Two clicks put BattlEye back to its saved value, but the typed server name is still unsaved,
    // so Save must stay enabled.
    window.Click(IDC_BattlEye);
    window.Click(IDC_BattlEye);
    EXPECT_TRUE(window.IsEnabled(IDC_SaveChanges)) << "the unsaved value is still a change to save";

    // Once the disk has room again, one save writes the typed name and keeps the values the failed
    // save must not have lost.
    disk.Release();
    ASSERT_TRUE(fixture.Launcher().SaveSettings());
    const std::string engine = test::ReadFile(fixture.Paths().m_EngineIni);
    const std::string server = test::ReadFile(fixture.Paths().m_ServerSettingsIni);
    EXPECT_NE(engine.find("ServerName=Typed by the operator\r\n"), std::string::npos) << engine;
    for (const char* kept : {"IsBattlEyeEnabled=True\r\n", "IsVACEnabled=True\r\n", "DedicatedServerLauncherSteamCMDDisabled=True\r\n"})
        EXPECT_NE(server.find(kept), std::string::npos) << kept << server;
}

// Each backup copies a 300 KiB database onto a 1 MiB disk, with a limit of two. Two backups on
// consecutive days take most of the space; a failed backup must leave no partial day and remove
// neither of the two.
TEST(FullDisk, ABackupThatFailsLeavesNoCutCopyAndPrunesNothing)
{
    test::TempFolder saved;
    const std::string database(300 * 1024, 'd');
    ASSERT_TRUE(test::WriteFile(saved / "game.db", database));
    ASSERT_TRUE(test::WriteFile(saved / "Logs/TarvosSandbox.log", "log\r\n"));
    for (const char* ini : {"Game.ini", "Engine.ini", "ServerSettings.ini"})
        ASSERT_TRUE(test::WriteFile(saved / (std::string("Config/WindowsServer/") + ini), "[A]\r\nKey=1\r\n"));
    test::TempFolder scratch;
    test::SmallDisk disk(scratch / "Backups", 1 << 20);
    SKIP_WITHOUT(disk);

    BackupRequest request;
    request.m_BackupFolderText = scratch / "Backups";
    request.m_SavedFolder = saved.Path();
    request.m_LimitEnabled = true;
    request.m_LimitText = "2";
    const cv::PreciseTime firstDay = cv::InstantFromUnixSeconds(978'307'200);  // 2001-01-01
    ASSERT_TRUE(RunBackup(request, firstDay));
    ASSERT_TRUE(RunBackup(request, firstDay + cv::TICKS_PerDay));

    // Room for none of it, for part of the database, for all but the database's end.
    for (const uint64_t room : {uint64_t{0}, uint64_t{100 * 1024}, uint64_t{280 * 1024}})
    {
        SCOPED_TRACE(room);
        ASSERT_TRUE(disk.Fill(room));
        EXPECT_FALSE(RunBackup(request, firstDay + 5 * cv::TICKS_PerDay));
        disk.Release();
        // The day-six folder is the one this attempt would have written.
        EXPECT_FALSE(test::FileExists(scratch / "Backups/2001.01.06/00.00.00/game.db")) << "a cut copy looks like a backup";
        EXPECT_EQ(test::ReadFile(scratch / "Backups/2001.01.01/00.00.00/game.db"), database);
        EXPECT_EQ(test::ReadFile(scratch / "Backups/2001.01.02/00.00.00/game.db"), database);
        EXPECT_EQ(Leftovers(scratch / "Backups"), std::vector<std::string>{});
    }

    // With room again the backup is whole and the oldest day goes.
    ASSERT_TRUE(RunBackup(request, firstDay + 5 * cv::TICKS_PerDay));
    EXPECT_EQ(test::ReadFile(scratch / "Backups/2001.01.06/00.00.00/game.db"), database);
    EXPECT_FALSE(test::FileExists(scratch / "Backups/2001.01.01"));
}

// The disk is filled while the server runs, so the backup taken on stop fails. The status must
// stay "Backup failed" through a supervisor tick, and starting again must still work.
TEST(FullDisk, TheOperatorSeesAFailedBackupAndTheServerStillStarts)
{
    cv::SetMessageBoxPresenter([](uint32_t style, const std::string&, const std::string&) {
        return (style & cv::MSGBOX_ButtonMask) == cv::MSGBOX_YesNo ? cv::MSGBOX_AnswerYes : cv::MSGBOX_AnswerOk;
    });
    test::LauncherFixture fixture(false);
    test::TempFolder scratch;
    test::SmallDisk disk(scratch / "Backups", 256 * 1024);
    // Written out rather than using SKIP_WITHOUT because the presenter must be reset before
    // GTEST_SKIP returns from the test.
    if (!disk.IsMounted())
    {
        cv::SetMessageBoxPresenter(nullptr);
        GTEST_SKIP() << disk.Problem();
    }
    test::InstallationSettings settings;
    settings.m_Ports = test::FindFreeServerPorts();
    test::WriteInstallationSettings(fixture.Paths().m_SavedFolder, settings);
    ASSERT_TRUE(fixture.CreateWindow());
    cv::MemoryDialog& window = fixture.Window();
    window.Click(IDC_BackupEnabled);
    window.Type(IDC_BackupFolder, scratch / "Backups");
    const auto status = [&] { return fixture.Launcher().GetStatusText(); };

    window.Click(IDC_StartStop);
    ASSERT_TRUE(fixture.StepUntil([&] { return status() == "Game server is running"; }, 60s)) << status();
    ASSERT_TRUE(disk.Fill(0));
    window.Click(IDC_StartStop);
    // Waits until the status is neither running nor the shutdown countdown, which means the stop
    // and its backup are over.
    ASSERT_TRUE(fixture.StepUntil([&] { return status() != "Game server is running" && !status().starts_with("Game server is shutting down"); },
                                  60s));
    EXPECT_EQ(status(), "Backup failed");
    window.FireTimer(TIMER_Supervisor);
    EXPECT_EQ(status(), "Backup failed") << "it stays until the operator acts";

    window.Click(IDC_StartStop);
    EXPECT_TRUE(fixture.StepUntil([&] { return status() == "Game server is running"; }, 60s)) << status();
    test::KillProcessesRunning(fixture.Paths().m_ServerExecutable);
    cv::SetMessageBoxPresenter(nullptr);
}

// A 128 KiB log disk is filled after one line has been flushed. About 100 KB of further lines must
// be counted as lost, the earlier text must stay intact, and logging must resume once there is
// room.
TEST(FullDisk, TheLogKeepsEveryLineWrittenBeforeAndAppendsAfter)
{
    test::TempFolder scratch;
    test::SmallDisk disk(scratch / "Logs", 128 * 1024);
    SKIP_WITHOUT(disk);
    test::TestApplication application(scratch / "Logs");
    cv::LogContext logger;
    logger.StartLogging(cv::LOGOUTPUT_File, false);
    logger.Log(cv::e_Important, cv::e_Server, "before the disk filled up");
    logger.FlushLog();
    const auto* appender = static_cast<cv::LogFileAppender*>(logger.FindAppender(cv::e_AppenderLogFile));
    ASSERT_NE(appender, nullptr);
    const std::string path = appender->GetPath();
    const std::string before = test::ReadFile(path);
    ASSERT_NE(before.find("before the disk filled up"), std::string::npos);

    ASSERT_TRUE(disk.Fill(0));
    for (int i = 0; i < 100; ++i)
        logger.Log(cv::e_Important, cv::e_Server, "a line that does not fit %d %s", i, std::string(1000, 'x'));
    logger.FlushLog();
    EXPECT_GT(appender->GetLostByteCount(), 0u);
    disk.Release();
    logger.Log(cv::e_Important, cv::e_Server, "after the disk had room again");
    logger.FlushLog();
    const std::string after = test::ReadFile(path);
    // rfind with position 0 can only match at the start, so this checks that the earlier text is
    // still a prefix of the file.
    EXPECT_EQ(after.rfind(before, 0), 0u) << "the lines written before stay as they were";
    EXPECT_NE(after.find("after the disk had room again"), std::string::npos);
    logger.StopLogging();
}

// The settings file is a symbolic link to a file in another folder. Saving must write the new
// password into the target and leave the path a link, which lstat shows because it does not follow
// the link.
TEST(SettingsFiles, ALinkedSettingsFileIsSavedAtItsTargetAndStaysALink)
{
    test::LauncherFixture fixture(false);
    test::TempFolder elsewhere;
    ASSERT_TRUE(test::WriteFile(elsewhere / "ServerSettings.ini", "[ServerSettings]\r\nAdminPassword=old\r\n"));
    std::filesystem::create_directories(cv::GetDirectoryPart(fixture.Paths().m_ServerSettingsIni));
    std::filesystem::create_symlink(elsewhere / "ServerSettings.ini", fixture.Paths().m_ServerSettingsIni);
    ASSERT_TRUE(fixture.CreateWindow());
    EXPECT_EQ(fixture.Window().GetText(IDC_AdminPassword), "old");
    fixture.Window().Type(IDC_AdminPassword, "new-admin-password");
    ASSERT_TRUE(fixture.Launcher().SaveSettings());

    struct stat info{};
    ASSERT_EQ(::lstat(fixture.Paths().m_ServerSettingsIni.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_NE(test::ReadFile(elsewhere / "ServerSettings.ini").find("AdminPassword=new-admin-password\r\n"), std::string::npos);
}
