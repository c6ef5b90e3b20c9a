// The launcher running the Windows build of the stand-in server under real Wine: installed
// by SteamCMD with the Windows platform, started, its version read from the Windows
// library, warned over RCON before a daily restart, stopped in order and backed up,
// restarted after a kill, and adopted by the next launcher; never two servers.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "LauncherPaths.h"
#include "ResourceIds.h"
#include "Runner/ServerRunner.h"
#include "Support/ChildProcess.h"
#include "Support/Launcher/LauncherFixture.h"
#include "Support/Launcher/ServerInstallation.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"
#include "Tools/ToolsTestSupport.h"
#include "Win32Toolbox/MessageBox.h"
#include "Wine/WineSupport.h"

using namespace dsl;
using namespace std::chrono_literals;

namespace
{
// Wine's first start of a program takes seconds; CI has two cores.
constexpr auto c_WineLimit = 180s;

// Counts occurrences that do not overlap: each search resumes just past the last match. For
// example, "aa" occurs twice in "aaaa".
int Count(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The installation's settings: the shared test prefix, the runner as given, RCON on.
void WriteWineInstallation(const std::string& savedFolder, const std::string& runner, const std::string& extra)
{
    test::InstallationSettings settings;
    settings.m_Ports = test::FindFreeServerPorts();
    // The launcher's own StartIfNotRunning setting is switched on whenever the extra text names
    // that key.
    settings.m_StartIfNotRunning = extra.find("StartIfNotRunning") != std::string::npos;
    // The extra lines follow the runner and the Wine prefix under [ServerSettings], with CRLF line
    // ends.
    settings.m_ExtraServerSettings = "[ServerSettings]\r\nDedicatedServerLauncherServerRunner=" + runner +
                                     "\r\nDedicatedServerLauncherWinePrefix=" + std::string(WINE_TEST_PREFIX) + "\r\n" + extra;
    test::WriteInstallationSettings(savedFolder, settings);
}

// Ends with SIGKILL every Windows server process still running from that executable, so that none
// outlives the test.
void KillWindowsServers(const std::string& serverExecutable)
{
    for (const pid_t pid : test::WindowsProcessesRunning(serverExecutable))
        ::kill(pid, SIGKILL);
}
}  // namespace

TEST(WineLauncher, InstallsRunsReadsTheVersionWarnsRestartsAndStopsTheWindowsBuildInOrder)
{
    const std::string unavailable = test::WineUnavailableReason();
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
    // Answers Yes to every yes/no message box and OK to every other, so no box waits for a person.
    // The presenter is reset to null at the end.
    cv::SetMessageBoxPresenter([](uint32_t style, const std::string&, const std::string&) {
        return (style & cv::MSGBOX_ButtonMask) == cv::MSGBOX_YesNo ? cv::MSGBOX_AnswerYes : cv::MSGBOX_AnswerOk;
    });
    test::LauncherFixture fixture(false);
    const LauncherPaths& paths = fixture.Paths();
    WriteWineInstallation(paths.m_SavedFolder, "wine",
                          "DedicatedServerLauncherAutoRestartWarningMessage1=Ten minutes\r\n"
                          "DedicatedServerLauncherAutoRestartWarningMessage2=Five minutes\r\n"
                          "DedicatedServerLauncherAutoRestartWarningMessage3=Two minutes\r\n");
    test::TempFolder backups;
    ASSERT_TRUE(fixture.CreateWindow());
    cv::MemoryDialog& window = fixture.Window();
    window.Click(IDC_BackupEnabled);
    window.Type(IDC_BackupFolder, backups.Path());
    test::LogCapture log;
    // The highest number of server processes seen at any status poll; it must stay 1.
    size_t mostServers = 0;
    const auto status = [&] {
        mostServers = std::max(mostServers, test::WindowsProcessesRunning(paths.m_ServerExecutable).size());
        return fixture.Launcher().GetStatusText();
    };

    window.Click(IDC_StartStop);
    // Drives the launcher until it reports the server running, within Wine's time limit. The
    // status lambda also samples the server count each time it is polled.
    ASSERT_TRUE(fixture.StepUntil([&] { return status() == "Game server is running"; }, c_WineLimit)) << status();
    // The SteamCMD command line must force the Windows platform.
    EXPECT_TRUE(log.Contains(cv::e_DedicatedServerLauncher, "Starting SteamCMD with ' +@sSteamCmdForcePlatformType windows +force_install_dir"));
    EXPECT_TRUE(IsWindowsExecutable(paths.m_StarterExecutable));
    EXPECT_TRUE(fixture.Launcher().IsServerUnderWine());
    ASSERT_TRUE(test::WaitFor([&] { return test::ReadFile(paths.m_ServerLogFile).find("Server started") != std::string::npos; }, c_WineLimit));

    // The version comes from the Windows Corvane.dll, read by the probe under Wine.
    window.FireTimer(TIMER_Refresh);
    // The refresh timer has just fired, so the label shows the revision and snapshot read from the
    // Windows library.
    EXPECT_EQ(window.GetText(IDC_VersionLabel),
              "Server " STANDIN_SERVER_REVISION "/" STANDIN_SERVER_SNAPSHOT " (" + paths.m_ServerExecutable + ")");

    // A clock at 05:49:58 local time moving a second per step: three warnings, then the restart.
    cv::PreciseTime probe = cv::PreciseNow();
    cv::PreciseTime probeLocal = probe;
    cv::ToLocalTime(probeLocal);
    // Local time minus UTC in ticks. For example, at UTC+2 the offset is two hours' worth of
    // ticks.
    const int64_t localOffset = static_cast<int64_t>(probeLocal) - static_cast<int64_t>(probe);
    // Cuts the local time down to its day boundary. Subtracting the offset on the next line turns
    // local 05:49:58 back into the clock's UTC ticks.
    const cv::PreciseTime localMidnight = probeLocal - probeLocal % cv::TICKS_PerDay;
    cv::PreciseTime now = static_cast<cv::PreciseTime>(
        static_cast<int64_t>(localMidnight + cv::DurationFromSeconds(5 * 3600 + 49 * 60 + 58)) - localOffset);
    // From here the launcher reads only this injected clock, which the loop below moves forward.
    fixture.Launcher().SetClock([&] { return now; });
    window.Click(IDC_RestartDaily);
    // A minimum uptime of 0 lets the server that was just started qualify for the daily restart.
    window.PickDateTime(IDC_MinimumUptime, 0);
    bool restarting = false;
    // Simulates at most 12 minutes, one second per pass. Refresh fires every fifth second and the
    // supervisor every second, and the loop stops as soon as the restart is logged.
    for (int second = 0; second < 12 * 60 && !restarting; ++second)
    {
        now += cv::TICKS_PerSecond;
        if (second % 5 == 0)
            window.FireTimer(TIMER_Refresh);
        window.FireTimer(TIMER_Supervisor);
        restarting = log.Contains(cv::e_DedicatedServerLauncher, "Restarting the game server");
    }
    ASSERT_TRUE(restarting);
    const std::string warned = test::ReadFile(paths.m_ServerLogFile);
    // Each warning must reach the server once over RCON, not once per supervisor step.
    for (const char* warning : {"Broadcast: Ten minutes", "Broadcast: Five minutes", "Broadcast: Two minutes"})
        EXPECT_EQ(Count(warned, warning), 1) << warning << "\n" << warned;
    // The restart's stop is a Ctrl+C under Wine: the server saves and says so.
    ASSERT_TRUE(fixture.StepUntil([&] { return log.Contains(cv::e_DedicatedServerLauncher, "**** Server is stopped ****"); }, c_WineLimit));
    // After the restart's stop, the same launcher starts the server again.
    ASSERT_TRUE(fixture.StepUntil([&] { return status() == "Game server is running"; }, c_WineLimit)) << status();

    // Wine shows the process before the program has set up its Ctrl+C handler: stop it
    // once it says it is ready, as an operator would.
    ASSERT_TRUE(test::WaitFor([&] { return test::ReadFile(paths.m_ServerLogFile).find("Server started (run 2)") != std::string::npos; },
                              c_WineLimit))
        << test::ReadFile(paths.m_ServerLogFile);
    // Clicking the daily restart box again switches it off, so the restart cannot fire during the
    // operator's stop.
    window.Click(IDC_RestartDaily);
    window.Click(IDC_StartStop);
    ASSERT_TRUE(fixture.StepUntil([&] { return status() == "Server is not running"; }, c_WineLimit)) << status();
    EXPECT_NE(test::ReadFile(paths.m_ServerLogFile).find("Server shut down cleanly after"), std::string::npos)
        << test::ReadFile(paths.m_ServerLogFile);
    EXPECT_NE(test::ReadFile(paths.m_ServerLogFile).find("Stop request (Ctrl+C event)"), std::string::npos);
    int backupsDone = 0;
    // Counts exact "Backup done" messages: one after each of the two stops.
    for (const std::string& message : log.MessagesOf(cv::e_DedicatedServerLauncher))
        backupsDone += message == "Backup done" ? 1 : 0;
    EXPECT_EQ(backupsDone, 2) << "after the daily restart's stop and after the operator's";
    EXPECT_EQ(mostServers, 1u);
    KillWindowsServers(paths.m_ServerExecutable);
    cv::SetMessageBoxPresenter(nullptr);
}

// Pre-installs a Windows build and runs the headless launcher with runner "auto". A killed server
// must be restarted once, and a second launcher must adopt the survivor rather than start another.
TEST(WineLauncher, AKilledWindowsServerIsRestartedOnceAndTheNextLauncherAdoptsIt)
{
    const std::string unavailable = test::WineUnavailableReason();
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
    test::TempFolder runtime;
    ::chmod(runtime.Path().c_str(), 0700);
    test::TempFolder base;
    const LauncherPaths paths = DerivePaths(base.Path(), "TarvosDriftlandsDedicatedServer", 2432900);
    // A Windows build is there already: "auto" follows it, and its updates ask for it again.
    std::error_code error;
    // The error_code overload reports a failed copy in error instead of throwing.
    std::filesystem::copy_file(test::BinDir() + "/steamcmd.exe", base / "steamcmd.exe", error);
    ASSERT_EQ(test::RunProgram({base / "steamcmd.exe", "+@sSteamCmdForcePlatformType", "windows", "+force_install_dir",
                                paths.m_ServerFolder, "+login", "anonymous", "+app_update", "2432910", "+quit"},
                               60s),
              0);
    ASSERT_TRUE(IsWindowsExecutable(paths.m_StarterExecutable));
    WriteWineInstallation(paths.m_SavedFolder, "auto",
                          "DedicatedServerLauncherStartIfNotRunningEnabled=True\r\nDedicatedServerLauncherEarlyExitSeconds=0\r\n");
    // Joins every file in the Logs folder except SteamCMD.txt and Wine.txt. The order of the
    // directory listing is unspecified, which does not affect the counts taken from it.
    const auto launcherLog = [&] {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(base / "Logs", error))
        {
            if (entry.path().filename() != "SteamCMD.txt" && entry.path().filename() != "Wine.txt")
                text += test::ReadFile(entry.path().string());
        }
        return text;
    };
    size_t mostServers = 0;
    // Lists the running server processes and records the highest count seen so far.
    const auto servers = [&] {
        const std::vector<pid_t> running = test::WindowsProcessesRunning(paths.m_ServerExecutable);
        mostServers = std::max(mostServers, running.size());
        return running;
    };
    const std::vector<std::string> arguments = {test::BinDir() + "/DedicatedServerLauncher", "-headless", "-porttestserver", "127.0.0.1:1",
                                                "-bugreportserver", "127.0.0.1:1", "-basefolder", base.Path()};
    const std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + runtime.Path(), "XDG_CONFIG_HOME=" + runtime.Path() + "config"};

    test::ChildProcess launcher;
    ASSERT_TRUE(launcher.Start(arguments, environment));
    // The first launcher has started exactly one server and logged its running line once.
    ASSERT_TRUE(test::WaitFor([&] { return servers().size() == 1 && Count(launcherLog(), "**** Server is running ****") == 1; }, c_WineLimit))
        << launcherLog();
    EXPECT_NE(launcherLog().find("' +@sSteamCmdForcePlatformType windows +force_install_dir"), std::string::npos);

    const pid_t first = servers().front();
    ::kill(first, SIGKILL);
    // A second running line with again exactly one process means the killed server was replaced.
    ASSERT_TRUE(test::WaitFor([&] { return Count(launcherLog(), "**** Server is running ****") == 2 && servers().size() == 1; }, c_WineLimit))
        << launcherLog();
    const std::vector<pid_t> restarted = servers();
    ASSERT_EQ(restarted.size(), 1u);
    EXPECT_NE(restarted.front(), first);
    EXPECT_EQ(Count(launcherLog(), "**** Server is stopped ****"), 1);

    // SIGTERM ends only the launcher; the server it started must keep its pid.
    ASSERT_TRUE(launcher.Stop(SIGTERM, 60s));
    EXPECT_EQ(servers(), restarted) << "the server keeps running without its launcher";
    test::ChildProcess next;
    ASSERT_TRUE(next.Start(arguments, environment));
    // A third running line comes from the next launcher seeing the existing server.
    ASSERT_TRUE(test::WaitFor([&] { return Count(launcherLog(), "**** Server is running ****") == 3; }, c_WineLimit)) << launcherLog();
    // Adopted, not started a second time: watch a few steps.
    for (int i = 0; i < 10; ++i)
    {
        // Sampling only, to catch a second server started during adoption.
        servers();
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_EQ(servers(), restarted);
    // Only the first start and the restart after the kill; adoption starts nothing.
    EXPECT_EQ(Count(launcherLog(), "Starting the game server"), 2);
    EXPECT_EQ(mostServers, 1u);
    ASSERT_TRUE(next.Stop(SIGTERM, 60s));
    KillWindowsServers(paths.m_ServerExecutable);
}
