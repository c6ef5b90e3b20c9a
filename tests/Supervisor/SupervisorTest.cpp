/*
 * Drives the dedicated server launcher end to end through a memory dialog: installing and updating
 * through SteamCMD, starting, stopping and backing up the server, startup scripts, multihome
 * parameters, tailing the server log and the daily restart with its warnings. The SupervisorTest
 * fixture writes installation settings with ports that were free at construction, answers every
 * message box by itself and kills any server process left behind. Tests act by clicking and typing
 * into controls, then fire the supervisor timer, mostly through StepUntil, until a status text or
 * flag shows the expected state. Environment variables that steer SteamCMD are set before the step
 * they affect and unset right after it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "ResourceIds.h"
#include "StartupScript.h"
#include "Support/Launcher/LauncherFixture.h"
#include "Support/LogCapture.h"
#include "Support/Launcher/ServerInstallation.h"
#include "Support/TestSupport.h"
#include "Win32Toolbox/MessageBox.h"

using namespace dsl;
using namespace std::chrono_literals;

namespace
{
// A supervised installation whose server processes are killed when the test ends.
class SupervisorTest : public ::testing::Test
{
protected:
    // The operator answers Yes to every question (start with unsaved changes, restart).
    SupervisorTest() : m_Fixture(false)
    {
        // Masks the style down to its button set: a Yes/No box gets Yes, any other box gets Ok, so
        // no dialog waits for a person.
        cv::SetMessageBoxPresenter([](uint32_t style, const std::string&, const std::string&) {
            return (style & cv::MSGBOX_ButtonMask) == cv::MSGBOX_YesNo ? cv::MSGBOX_AnswerYes : cv::MSGBOX_AnswerOk;
        });
    }
    ~SupervisorTest() override
    {
        // Restores the default presenter so the lambda is not used after this fixture is gone,
        // then kills servers by executable path so none outlives the test.
        cv::SetMessageBoxPresenter(nullptr);
        test::KillProcessesRunning(m_Fixture.Paths().m_ServerExecutable);
    }

    // Any ports the caller put into the settings are replaced with the fixture's free ports before
    // the settings are written into the saved folder.
    void Install(test::InstallationSettings settings = {})
    {
        settings.m_Ports = m_Ports;
        test::WriteInstallationSettings(m_Fixture.Paths().m_SavedFolder, settings);
    }
    // A process id of 0 means the launcher knows of no running server.
    bool ServerRuns() { return m_Fixture.Launcher().GetServerProcessId() != 0; }
    std::string Status() { return m_Fixture.Launcher().GetStatusText(); }

    // Found once, when the fixture is built; the ports were free at that moment only.
    test::ServerPorts m_Ports = test::FindFreeServerPorts();
    // Built without a window, so each test can write its settings first and then call
    // CreateWindow.
    test::LauncherFixture m_Fixture;
};
}  // namespace

// Checks where SplitStartupCommand cuts a command line into program and parameters, including
// quoting, an unclosed quote and empty input.
TEST(StartupScript, SplitsProgramAndParameters)
{
    struct Case
    {
        const char* m_Text;
        const char* m_Program;
        const char* m_Parameters;
    };
    // A leading quote makes the program run to the closing quote, and the parameters keep the
    // space after it (" -fast"). Unquoted text is cut at the first space, and that space is
    // dropped, so "/opt/my tools/prepare -fast" gives "/opt/my" and "tools/prepare -fast". With an
    // unclosed quote or a leading space, the whole text is the program.
    const Case cases[] = {
        {"\"/opt/my tools/prepare\" -fast", "/opt/my tools/prepare", " -fast"},
        {"/opt/tools/prepare -fast", "/opt/tools/prepare", "-fast"},
        {"/opt/my tools/prepare -fast", "/opt/my", "tools/prepare -fast"},
        {"\"/opt/unclosed -fast", "\"/opt/unclosed -fast", ""},
        {"/opt/tools/prepare", "/opt/tools/prepare", ""},
        {" leading", " leading", ""},
        {"", "", ""},
    };
    for (const Case& c : cases)
    {
        // Labels any failure below with the input text, since all cases share one test.
        SCOPED_TRACE(c.m_Text);
        const StartupCommand command = SplitStartupCommand(c.m_Text);
        EXPECT_EQ(command.m_Program, c.m_Program);
        EXPECT_EQ(command.m_Parameters, c.m_Parameters);
    }
}

// With nothing installed, the start button stays enabled and shows the not-installed icon, so the
// operator can still start an install.
TEST_F(SupervisorTest, AnEmptyFolderShowsTheServerAsMissing)
{
    ASSERT_TRUE(m_Fixture.CreateWindow());
    EXPECT_EQ(Status(), "The game server executable could not be located");
    EXPECT_EQ(m_Fixture.Window().GetIcon(IDC_StartStop), IDI_NotInstalled);
    EXPECT_TRUE(m_Fixture.Window().IsEnabled(IDC_StartStop));
    EXPECT_EQ(m_Fixture.Window().GetText(IDC_VersionLabel), "<could not find server executable>");
}

// Covers a full cycle: the unsaved-changes question, SteamCMD with the animated disabled button, a
// running server with its parameters and mod list, then a manual stop that takes a backup and is
// not followed by a restart.
TEST_F(SupervisorTest, StartInstallsRunsStopsAndBacksUp)
{
    ::setenv("STANDIN_STEAMCMD_DELAY_MS", "1500", 1);
    test::TempFolder backups;
    test::InstallationSettings settings;
    // The mod id in the server settings is what makes a mod list file appear, which is checked
    // once the server runs.
    settings.m_ExtraServerSettings = "[ServerSettings]\r\nDedicatedServerLauncherModList=123\r\n";
    Install(settings);
    ASSERT_TRUE(m_Fixture.CreateWindow());
    cv::MemoryDialog& window = m_Fixture.Window();
    // Enabling backups and typing a folder leaves unsaved edits in the window, which is what
    // raises the question on start.
    window.Click(IDC_BackupEnabled);
    window.Type(IDC_BackupFolder, backups.Path());

    // Unsaved edits: the operator agrees to start anyway.
    test::LogCapture capture;
    // The presenter answers Yes, so the start goes ahead, and the warning is expected in the
    // captured log.
    window.Click(IDC_StartStop);
    EXPECT_TRUE(capture.Contains(cv::e_Server, "You have unsaved changes, starting the server will reset the values."));
    // SteamCMD runs first, while the button is disabled and animated.
    EXPECT_TRUE(m_Fixture.StepUntil([&] { return Status() == "SteamCMD is running updates"; }, 30s));
    EXPECT_FALSE(window.IsEnabled(IDC_StartStop));
    // The updating icon is one of four frames; a single supervisor tick must move it to a
    // different frame.
    const int firstIcon = window.GetIcon(IDC_StartStop);
    EXPECT_GE(firstIcon, IDI_Updating1);
    EXPECT_LE(firstIcon, IDI_Updating4);
    window.FireTimer(TIMER_Supervisor);
    EXPECT_NE(window.GetIcon(IDC_StartStop), firstIcon);
    ::unsetenv("STANDIN_STEAMCMD_DELAY_MS");

    // Prints the status text when the server never appears, so a failure shows where the start
    // stopped.
    ASSERT_TRUE(m_Fixture.StepUntil([&] { return ServerRuns(); }, 30s)) << Status();
    EXPECT_TRUE(m_Fixture.StepUntil([&] { return Status() == "Game server is running"; }, 30s));
    EXPECT_EQ(window.GetIcon(IDC_StartStop), IDI_Running);
    // The parameters begin with a space, so they can be appended directly after the executable.
    EXPECT_EQ(m_Fixture.Launcher().GetServerParameters(), " -MULTIHOME=127.0.0.1");
    // The mod list must name a file under the workshop content folder and end in ".pak" with CRLF.
    const std::string modList = test::ReadFile(m_Fixture.Paths().m_ModListFile);
    EXPECT_NE(modList.find("/steamapps/workshop/content/"), std::string::npos) << modList;
    EXPECT_TRUE(modList.ends_with(".pak\r\n")) << modList;
    EXPECT_TRUE(capture.Contains(cv::e_DedicatedServerLauncher, "**** Server is running ****"));
    EXPECT_FALSE(m_Fixture.Launcher().GetRevision().empty());
    // The version label reads "Server <revision>/<snapshot> (<executable path>)".
    EXPECT_EQ(window.GetText(IDC_VersionLabel), "Server " + m_Fixture.Launcher().GetRevision() + "/" +
                                                    m_Fixture.Launcher().GetSnapshot() + " (" +
                                                    m_Fixture.Paths().m_ServerExecutable + ")");
    // With the server running its settings cannot be edited.
    m_Fixture.Launcher().RefreshWindow();
    // Refreshed first so the enabled states match the running server: settings such as the name
    // are locked, while Restart stays available.
    EXPECT_FALSE(window.IsEnabled(IDC_ServerName));
    EXPECT_TRUE(window.IsEnabled(IDC_Restart));

    // A second click stops the server; the shutting-down flag is already set before any timer
    // tick.
    window.Click(IDC_StartStop);
    EXPECT_TRUE(m_Fixture.Launcher().GetSupervisorFlags().m_ShuttingDown);
    ASSERT_TRUE(m_Fixture.StepUntil([&] { return Status() == "Server is not running"; }, 30s)) << Status();
    EXPECT_EQ(window.GetIcon(IDC_StartStop), IDI_NotRunning);
    EXPECT_TRUE(capture.Contains(cv::e_DedicatedServerLauncher, "**** Server is stopped ****"));
    // The backup runs as part of the stop because backups were enabled above.
    EXPECT_TRUE(capture.Contains(cv::e_DedicatedServerLauncher, "Backup done"));
    // Stopped through the launcher: not started again by itself.
    for (int i = 0; i < 3; ++i)
        window.FireTimer(TIMER_Supervisor);
    // After three more ticks no server has come back, so a manual stop is not taken as a crash.
    EXPECT_FALSE(ServerRuns());
}

// Once the server is installed, switching updates off makes a start skip SteamCMD entirely.
TEST_F(SupervisorTest, UpdateSkippedWhenSwitchedOffAndInstalled)
{
    Install();
    ASSERT_TRUE(m_Fixture.CreateWindow());
    // Install once.
    m_Fixture.Launcher().RunSteamCmd();
    ASSERT_TRUE(test::WaitFor([&] { return test::FileExists(m_Fixture.Paths().m_ServerExecutable); }, 30s));
    ASSERT_TRUE(m_Fixture.StepUntil([&] { return Status() == "Server is not running"; }, 30s));

    // Capturing starts only after the install, so only log lines from the start itself are
    // checked.
    test::LogCapture capture;
    m_Fixture.Window().Click(IDC_NoAutoUpdate);
    m_Fixture.Window().Click(IDC_StartStop);
    ASSERT_TRUE(m_Fixture.StepUntil([&] { return ServerRuns(); }, 30s));
    EXPECT_FALSE(capture.Contains(cv::e_DedicatedServerLauncher, "Starting SteamCMD"));
}

// When SteamCMD finishes without installing the server, the start stays pending and the button
// stays disabled, but SteamCMD is run only once, not on every tick.
TEST_F(SupervisorTest, SteamCmdThatNeverInstallsLeavesTheStartPendingWithoutALoop)
{
    ::setenv("STANDIN_STEAMCMD_MODE", "noinstall", 1);
    Install();
    ASSERT_TRUE(m_Fixture.CreateWindow());
    test::LogCapture capture;
    m_Fixture.Window().Click(IDC_StartStop);
    // About three seconds of ticks, 100 ms apart, which gives a looping supervisor many chances to
    // start SteamCMD again.
    for (int i = 0; i < 30; ++i)
    {
        m_Fixture.Window().FireTimer(TIMER_Supervisor);
        std::this_thread::sleep_for(100ms);
    }
    ::unsetenv("STANDIN_STEAMCMD_MODE");
    int starts = 0;
    for (const std::string& line : capture.MessagesOf(cv::e_DedicatedServerLauncher))
        starts += line.starts_with("Starting SteamCMD with") ? 1 : 0;
    // Only lines that begin with "Starting SteamCMD with" count as a run.
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(m_Fixture.Launcher().GetSupervisorFlags().m_StartPending);
    EXPECT_FALSE(m_Fixture.Window().IsEnabled(IDC_StartStop));
}

// An unrunnable SteamCMD fails the patch right away: the status is checked with no timer tick, and
// both pending flags are cleared so nothing tries again.
TEST_F(SupervisorTest, SteamCmdThatCannotBeStartedFailsThePatch)
{
    Install();
    // Something that is not a program where SteamCMD should be.
    ASSERT_TRUE(test::WriteFile(m_Fixture.Paths().m_SteamCmd, "not a program"));
    ASSERT_TRUE(m_Fixture.CreateWindow());
    test::LogCapture capture;
    m_Fixture.Window().Click(IDC_StartStop);
    EXPECT_EQ(Status(), "Failed patching the server");
    // The failure names the starter executable's path.
    EXPECT_TRUE(capture.Contains(cv::e_Server, "Failed patching the game server located at " +
                                                   m_Fixture.Paths().m_StarterExecutable));
    EXPECT_FALSE(m_Fixture.Launcher().GetSupervisorFlags().m_StartPending);
    EXPECT_FALSE(m_Fixture.Launcher().GetSupervisorFlags().m_UpdatePending);
}

// A startup script that cannot start stops the start and marks it as manually stopped; a working
// script runs to completion before the server is launched.
TEST_F(SupervisorTest, StartupScriptRunsBeforeTheServerOrStopsTheStart)
{
    Install();
    ASSERT_TRUE(m_Fixture.CreateWindow());
    m_Fixture.Launcher().RunSteamCmd();
    ASSERT_TRUE(test::WaitFor([&] { return test::FileExists(m_Fixture.Paths().m_ServerExecutable); }, 30s));
    cv::MemoryDialog& window = m_Fixture.Window();
    window.Click(IDC_NoAutoUpdate);
    window.Click(IDC_ScriptEnabled);

    // The error message quotes the program and the parameters apart, as split by
    // SplitStartupCommand.
    window.Type(IDC_ScriptPath, "/no/such/script --now");
    test::LogCapture capture;
    window.Click(IDC_StartStop);
    // The step after the skipped update runs the script.
    EXPECT_TRUE(m_Fixture.StepUntil([&] { return Status() == "Failed starting the startup script"; }, 30s)) << Status();
    EXPECT_TRUE(capture.Contains(cv::e_Server, "Failed starting the startup script '/no/such/script' with parameters '--now'"));
    // Set on failure, so the supervisor does not start the server by itself afterwards.
    EXPECT_TRUE(m_Fixture.Launcher().GetSupervisorFlags().m_ManuallyStopped);
    EXPECT_FALSE(ServerRuns());

    const std::string marker = m_Fixture.Base() + "script ran";
    // The marker path contains a space, so it is quoted in order to reach touch as one argument.
    window.Type(IDC_ScriptPath, "/usr/bin/touch \"" + marker + "\"");
    // Waits until the failed start has settled and the button accepts clicks again.
    ASSERT_TRUE(m_Fixture.StepUntil([&] { return window.IsEnabled(IDC_StartStop); }, 30s));
    ASSERT_TRUE(window.Click(IDC_StartStop));
    // One tick after the click is enough for the marker to exist, so the script has finished
    // before the server is launched.
    window.FireTimer(TIMER_Supervisor);
    EXPECT_TRUE(test::FileExists(marker));  // waited for before the launch
    ASSERT_TRUE(m_Fixture.StepUntil([&] { return ServerRuns(); }, 30s));
}

// The -MULTIHOME parameter follows the saved IP address even though the enabled flag says False,
// and an unparsable address gives no parameter at all.
TEST_F(SupervisorTest, MultihomeParametersComeFromTheSavedAddressAlone)
{
    struct Case
    {
        const char* m_Address;
        const char* m_Parameters;
    };
    const Case cases[] = {{"10.0.0.5", " -MULTIHOME=10.0.0.5"}, {"not-an-address", ""}};
    for (const Case& c : cases)
    {
        // Each case uses a fresh fixture, apart from m_Fixture, so the ini of one case cannot leak
        // into the next.
        test::LauncherFixture fixture(false);
        fixture.WriteIni(fixture.Paths().m_EngineIni,
                         std::string("[OnlineSubsystem]\r\nDedicatedServerLauncherMultihomeEnabled=False\r\n"
                                     "[OnlineSubsystem]\r\nDedicatedServerLauncherMultihomeIP=") + c.m_Address + "\r\n");
        ASSERT_TRUE(fixture.CreateWindow());
        // Not installed: the start waits for the server, nothing is launched.
        ::setenv("STANDIN_STEAMCMD_MODE", "noinstall", 1);
        // With SteamCMD told not to install, the start computes the parameters but launches
        // nothing.
        fixture.Launcher().StartGameServer();
        ::unsetenv("STANDIN_STEAMCMD_MODE");
        EXPECT_EQ(fixture.Launcher().GetServerParameters(), c.m_Parameters);
    }
}

// The log view holds back the last two bytes while the file is still growing, and shows them once
// a step finds the file unchanged. A shorter file is taken as a new log and shown from its start.
TEST_F(SupervisorTest, LogViewHoldsBackTheLastTwoBytesWhileTheLogGrowsAndRestartsWithANewLog)
{
    ASSERT_TRUE(m_Fixture.CreateWindow());
    const std::string log = m_Fixture.Paths().m_ServerLogFile;
    struct Step
    {
        std::string m_File;  // the log's content at this step
        std::string m_Shown;
    };
    // Tracing the cases: "line one\r\n" first shows "line one", and the same file again shows it
    // whole. The text ending "11 s" shows as "...11", then in full. "new\r\n" is shorter than
    // before, so the view starts over with "new". "ab" is no longer than the two held-back bytes,
    // so nothing is shown until the next step.
    const Step steps[] = {
        {"line one\r\n", "line one"},
        {"line one\r\nline two\r\n", "line one\r\nline two"},
        // The log stopped growing: its last line is shown whole.
        {"line one\r\nline two\r\n", "line one\r\nline two\r\n"},
        {"line one\r\nline two\r\nServer shut down cleanly after 11 s", "line one\r\nline two\r\nServer shut down cleanly after 11"},
        {"line one\r\nline two\r\nServer shut down cleanly after 11 s", "line one\r\nline two\r\nServer shut down cleanly after 11 s"},
        {"line one\r\nline two\r\nServer shut down cleanly after 11 s", "line one\r\nline two\r\nServer shut down cleanly after 11 s"},
        {"new\r\n", "new"},  // a smaller file is a new run's log
        {"new\r\n", "new\r\n"},
        {"ab", ""},  // no more than what is held back
        {"ab", "ab"},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.m_File);
        // The file is rewritten only when its content differs, so a repeated step finds the file
        // exactly as the previous step left it.
        if (test::ReadFile(log) != step.m_File)
        {
            ASSERT_TRUE(test::WriteFile(log, step.m_File));
        }
        m_Fixture.Launcher().LogViewStep();
        EXPECT_EQ(m_Fixture.Window().GetText(IDC_ServerLog), step.m_Shown);
    }
}

// With a daily restart due at 06:00, each of the three warnings is broadcast once, in order, over
// RCON before the server is restarted and starts its second run.
TEST_F(SupervisorTest, DailyRestartWarnsThreeTimesOverRconThenRestarts)
{
    test::InstallationSettings settings;
    settings.m_ExtraServerSettings = "[ServerSettings]\r\nDedicatedServerLauncherAutoRestartWarningMessage1=Ten minutes\r\n"
                                     "[ServerSettings]\r\nDedicatedServerLauncherAutoRestartWarningMessage2=Five minutes\r\n"
                                     "[ServerSettings]\r\nDedicatedServerLauncherAutoRestartWarningMessage3=Two minutes\r\n";
    Install(settings);
    ASSERT_TRUE(m_Fixture.CreateWindow());
    cv::MemoryDialog& window = m_Fixture.Window();
    window.Click(IDC_StartStop);
    ASSERT_TRUE(m_Fixture.StepUntil([&] { return Status() == "Game server is running"; }, 30s)) << Status();
    // Waits for the server's own log line, so RCON broadcasts can reach it.
    ASSERT_TRUE(test::WaitFor([&] { return test::ReadFile(m_Fixture.Paths().m_ServerLogFile).find("Server started") !=
                                           std::string::npos; }, 30s));

    // A clock that stands at 05:49:58 local time and moves one second per step.
    cv::PreciseTime probe = cv::PreciseNow();
    cv::PreciseTime probeLocal = probe;
    cv::ToLocalTime(probeLocal);
    // The local offset is measured on the real clock, so that 05:49:58 local can be turned back
    // into the launcher's time base.
    const int64_t localOffset = static_cast<int64_t>(probeLocal) - static_cast<int64_t>(probe);
    // Rounds the local time down to a whole day, giving local midnight.
    const cv::PreciseTime localMidnight = probeLocal - probeLocal % cv::TICKS_PerDay;
    cv::PreciseTime now = static_cast<cv::PreciseTime>(static_cast<int64_t>(localMidnight + cv::DurationFromSeconds(5 * 3600 + 49 * 60 + 58)) - localOffset);
    // Captures now by reference, so advancing now below moves the launcher's clock.
    m_Fixture.Launcher().SetClock([&] { return now; });

    window.Click(IDC_RestartDaily);
    // A minimum uptime of 0 lets the freshly started server be restarted at once.
    window.PickDateTime(IDC_MinimumUptime, 0);
    // From 05:49:58, it is 10 minutes and 2 seconds until 06:00:00.
    EXPECT_EQ(m_Fixture.Launcher().GetSchedule().GetText(), "Restart in 10 minutes, 2 seconds");

    test::LogCapture capture;
    bool restarted = false;
    // Up to 720 simulated seconds, past the 602 until the restart, with one supervisor tick per
    // second and a refresh tick every fifth second.
    for (int second = 0; second < 12 * 60 && !restarted; ++second)
    {
        now += cv::TICKS_PerSecond;
        if (second % 5 == 0)
            window.FireTimer(TIMER_Refresh);
        window.FireTimer(TIMER_Supervisor);
        restarted = capture.Contains(cv::e_DedicatedServerLauncher, "Restarting the game server");
    }
    ASSERT_TRUE(restarted);
    EXPECT_TRUE(capture.Contains(cv::e_DedicatedServerLauncher, "Starting the server auto-restart procedure..."));
    const std::string serverLog = test::ReadFile(m_Fixture.Paths().m_ServerLogFile);
    const size_t first = serverLog.find("Broadcast: Ten minutes");
    const size_t second = serverLog.find("Broadcast: Five minutes");
    const size_t third = serverLog.find("Broadcast: Two minutes");
    ASSERT_NE(first, std::string::npos) << serverLog;
    ASSERT_NE(second, std::string::npos);
    ASSERT_NE(third, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    // A second "Ten minutes" after the first would mean a warning was sent more than once.
    EXPECT_EQ(serverLog.find("Broadcast: Ten minutes", first + 1), std::string::npos);  // each warning once

    // The restart closes the server and starts it again.
    EXPECT_TRUE(m_Fixture.StepUntil([&] { return capture.Contains(cv::e_DedicatedServerLauncher, "**** Server is stopped ****"); }, 60s));
    EXPECT_TRUE(m_Fixture.StepUntil([&] { return Status() == "Game server is running"; }, 60s)) << Status();
    // The process shows before its log does: wait for the line, not for the process.
    EXPECT_TRUE(test::WaitFor([&] { return test::ReadFile(m_Fixture.Paths().m_ServerLogFile).find("Server started (run 2)") !=
                                           std::string::npos; }, 30s))
        << test::ReadFile(m_Fixture.Paths().m_ServerLogFile);
}
