// The supervision limits with the stand-ins: a server that crashes after every start, one
// that ignores the stop request, a SteamCMD that hangs; alerts reach a local webhook.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include "LauncherPaths.h"
#include "ResourceIds.h"
#include "Support/ChildProcess.h"
#include "Support/Http/TestHttpServer.h"
#include "Support/Launcher/LauncherFixture.h"
#include "Support/Launcher/ServerInstallation.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"
#include "Win32Toolbox/MessageBox.h"
#include "Win32Toolbox/ProcessList.h"

using namespace dsl;
using namespace std::chrono_literals;

namespace
{
// A webhook on 127.0.0.1 that keeps every alert it is sent.
class WebhookReceiver
{
public:
    // The constructor registers one handler, for POST /hook, on the test server. Each request body
    // is parsed with exceptions turned off and stored under m_Lock, and the receiver answers 204
    // with no body.
    WebhookReceiver()
        : m_Server([this](httplib::Server& server, test::TestHttpServer&) {
              server.Post("/hook", [this](const httplib::Request& request, httplib::Response& response) {
                  std::lock_guard<std::mutex> lock(m_Lock);
                  // With exceptions off, a body that is not JSON becomes a discarded value rather
                  // than throwing. Count ignores such entries because it checks is_object, and the
                  // crash-loop test's is_object assertion catches them.
                  m_Alerts.push_back(nlohmann::json::parse(request.body, nullptr, false));
                  response.status = 204;
              });
          })
    {
    }
    std::string Url() const { return m_Server.Url("/hook"); }
    // Returns a copy taken under the lock, so callers can iterate over it while new alerts keep
    // arriving.
    std::vector<nlohmann::json> Alerts()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Alerts;
    }
    // Counts the alerts whose "event" field equals event. An alert with no "event" field reads as
    // "", so it matches only an empty event.
    int Count(const std::string& event)
    {
        int count = 0;
        for (const nlohmann::json& alert : Alerts())
            count += alert.is_object() && alert.value("event", "") == event ? 1 : 0;
        return count;
    }

private:
    // m_Lock and m_Alerts are declared before m_Server, so they are constructed before the server
    // whose handler refers to them and destroyed after it.
    std::mutex m_Lock;
    std::vector<nlohmann::json> m_Alerts;
    test::TestHttpServer m_Server;
};

// Counts non-overlapping occurrences, because each search resumes just past the previous match;
// "aaaa" holds "aa" twice, not three times.
int Count(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Joins every launcher log file in the base folder's Logs directory except SteamCMD.txt. The
// error_code overload turns a missing folder into an empty string, so polling can start before the
// launcher has created it. The order of the files is unspecified, so callers only search the text.
std::string LogsOf(const std::string& base)
{
    std::string text;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(base + "Logs", error))
    {
        if (entry.path().filename() != "SteamCMD.txt")
            text += test::ReadFile(entry.path().string());
    }
    return text;
}

// A launcher in this process, its window in memory, answering Yes to every question.
class SupervisedInstallation : public ::testing::Test
{
protected:
    // The presenter answers Yes to any Yes/No question and Ok to every other box, so launcher
    // prompts never block a test.
    SupervisedInstallation() : m_Fixture(false)
    {
        cv::SetMessageBoxPresenter([](uint32_t style, const std::string&, const std::string&) {
            return (style & cv::MSGBOX_ButtonMask) == cv::MSGBOX_YesNo ? cv::MSGBOX_AnswerYes : cv::MSGBOX_AnswerOk;
        });
    }
    ~SupervisedInstallation() override
    {
        ::unsetenv("STANDIN_STEAMCMD_MODE");
        cv::SetMessageBoxPresenter(nullptr);
        test::KillProcessesRunning(m_Fixture.Paths().m_ServerExecutable);
        test::KillProcessesRunning(m_Fixture.Paths().m_SteamCmd);
    }
    // Writes settings with fresh free ports and this receiver's webhook URL. limits is appended
    // inside the same [ServerSettings] section, so each of its lines must end in "\r\n".
    void Install(const std::string& limits)
    {
        test::InstallationSettings settings;
        settings.m_Ports = test::FindFreeServerPorts();
        settings.m_ExtraServerSettings = "[ServerSettings]\r\nDedicatedServerLauncherWebhookUrl=" + m_Webhook.Url() + "\r\n" + limits;
        test::WriteInstallationSettings(m_Fixture.Paths().m_SavedFolder, settings);
    }
    std::string Status() { return m_Fixture.Launcher().GetStatusText(); }
    // The restart test treats a change of this id, other than to 0, as a new server having
    // started.
    uint32_t Server() { return m_Fixture.Launcher().GetServerProcessId(); }

    // m_Webhook is declared first, so it is constructed before the fixture and its URL is ready
    // for Install.
    WebhookReceiver m_Webhook;
    test::LauncherFixture m_Fixture;
};
}  // namespace

TEST(CrashLoop, AServerThatDiesAfterEveryStartIsStartedLaterAndLaterThenPaused)
{
    test::TempFolder runtime;
    ::chmod(runtime.Path().c_str(), 0700);
    test::TempFolder base;
    WebhookReceiver webhook;
    const LauncherPaths paths = DerivePaths(base.Path(), "TarvosDriftlandsDedicatedServer", 2432900);
    test::InstallationSettings settings;
    settings.m_Ports = test::FindFreeServerPorts();
    settings.m_StartIfNotRunning = true;
    // An exit within 30 seconds counts as early, and three early exits within 15 minutes pause
    // auto-start.
    settings.m_ExtraServerSettings = "[ServerSettings]\r\nDedicatedServerLauncherEarlyExitSeconds=30\r\n"
                                     "DedicatedServerLauncherCrashLoopLimit=3\r\nDedicatedServerLauncherCrashLoopWindowMinutes=15\r\n"
                                     "DedicatedServerLauncherWebhookUrl=" + webhook.Url() + "\r\n";
    test::WriteInstallationSettings(paths.m_SavedFolder, settings);
    ASSERT_TRUE(test::WriteFile(paths.m_SavedFolder + "StandInServer.cfg", "CrashAfterSeconds=1\n"));

    test::ChildProcess launcher;
    // The port-test and bug-report servers point at a local port, so the run needs no outside
    // service.
    ASSERT_TRUE(launcher.Start({test::BinDir() + "/DedicatedServerLauncher", "-headless", "-porttestserver", "127.0.0.1:1",
                                "-bugreportserver", "127.0.0.1:1", "-basefolder", base.Path()},
                               {"XDG_RUNTIME_DIR=" + runtime.Path(), "XDG_CONFIG_HOME=" + runtime.Path() + "config"}));
    const std::string paused = "Auto-start paused: the server exited early 3 times in 15 minutes";
    // 180 s covers the 10 s and 30 s waits between starts plus three short runs and the SteamCMD
    // run before each start.
    ASSERT_TRUE(test::WaitFor([&] { return LogsOf(base.Path()).find(paused) != std::string::npos; }, 180s)) << LogsOf(base.Path());
    const std::string log = LogsOf(base.Path());
    // The back-off grows with each early exit: 10 s, 30 s, then 60 s, which is written as "1
    // minute, 0 seconds". The optional "s" lets one pattern match both "1 second" and longer runs.
    const char* const backOff[] = {R"(Server exited after \d+ seconds? \(early exit 1 of 3\): next start in 10 seconds)",
                                   R"(Server exited after \d+ seconds? \(early exit 2 of 3\): next start in 30 seconds)",
                                   R"(Server exited after \d+ seconds? \(early exit 3 of 3\): next start in 1 minute, 0 seconds)"};
    for (const char* line : backOff)
        EXPECT_TRUE(std::regex_search(log, std::regex(line))) << line << "\n" << log;
    // Exactly three starts happen before the pause, and each start is preceded by its own SteamCMD
    // run.
    EXPECT_EQ(Count(log, "Starting the game server"), 3);
    EXPECT_EQ(Count(log, "Starting SteamCMD with"), 3);

    // Three crashes give three "crashed" alerts and one "paused". Only the second and third starts
    // count as restarts, so "restarted" is expected twice.
    ASSERT_TRUE(test::WaitFor([&] { return webhook.Count("paused") == 1 && webhook.Count("crashed") == 3; }, 60s));
    EXPECT_EQ(webhook.Count("restarted"), 2);
    // Every alert has "text" equal to "content", a UTC time to the second ending in Z, and a
    // "server" key.
    for (const nlohmann::json& alert : webhook.Alerts())
    {
        ASSERT_TRUE(alert.is_object());
        EXPECT_EQ(alert["text"], alert["content"]);
        EXPECT_TRUE(std::regex_match(alert["time"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
        EXPECT_TRUE(alert.contains("server"));
    }
    // Paused: nothing starts the server again by itself.
    std::this_thread::sleep_for(3s);
    // Three seconds after the pause there is still no fourth start and no server process.
    EXPECT_EQ(Count(LogsOf(base.Path()), "Starting the game server"), 3);
    EXPECT_TRUE(test::ProcessesRunning(paths.m_ServerExecutable).empty());
    // The launcher must exit within 30 s of SIGTERM.
    ASSERT_TRUE(launcher.Stop(SIGTERM, 30s));
}

TEST_F(SupervisedInstallation, AServerThatIgnoresTheStopIsEndedByForceBackedUpAndRestarted)
{
    Install("DedicatedServerLauncherStopTimeoutSeconds=3\r\n");
    ASSERT_TRUE(test::WriteFile(m_Fixture.Paths().m_SavedFolder + "StandInServer.cfg", "IgnoreStopRequest=1\n"));
    test::TempFolder backups;
    ASSERT_TRUE(m_Fixture.CreateWindow());
    cv::MemoryDialog& window = m_Fixture.Window();
    window.Click(IDC_BackupEnabled);
    window.Type(IDC_BackupFolder, backups.Path());
    test::LogCapture log;

    window.Click(IDC_StartStop);
    ASSERT_TRUE(m_Fixture.StepUntil([&] { return Status() == "Game server is running"; }, 60s)) << Status();
    // The first server's id, kept so the new server can be told apart from it.
    const uint32_t first = Server();
    window.FireTimer(TIMER_Refresh);  // the refresh enables Restart while the server runs
    ASSERT_TRUE(window.IsEnabled(IDC_Restart));
    window.Click(IDC_Restart);
    // While the stop is pending, the status shows a countdown in whole seconds.
    EXPECT_TRUE(m_Fixture.StepUntil([&] { return std::regex_match(Status(), std::regex(R"(Game server is shutting down \(\d+ s\))")); }, 30s))
        << Status();
    ASSERT_TRUE(m_Fixture.StepUntil(
        [&] { return log.Contains(cv::e_DedicatedServerLauncher, "The server did not stop within 3 seconds: ending it by force"); }, 60s));
    ASSERT_TRUE(m_Fixture.StepUntil([&] { return Server() != 0 && Server() != first && Status() == "Game server is running"; }, 60s))
        << Status();
    EXPECT_TRUE(log.Contains(cv::e_DedicatedServerLauncher, "Backup done"));
    std::error_code error;
    bool backedUp = false;
    // Searches the whole backup tree, so the test does not depend on the layout of dated folders.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(backups.Path(), error))
        backedUp = backedUp || entry.path().filename() == "game.db";
    EXPECT_TRUE(backedUp);
    EXPECT_TRUE(test::WaitFor([&] { return m_Webhook.Count("stop-forced") == 1; }, 60s));
}

// The server is installed once, then SteamCMD is switched to hang. The stall limit must end
// SteamCMD and start the installed server without the update.
TEST_F(SupervisedInstallation, AHangingSteamCmdIsEndedAndTheInstalledServerStartsWithoutTheUpdate)
{
    Install("DedicatedServerLauncherSteamCmdStallMinutes=1\r\n");
    ASSERT_TRUE(m_Fixture.CreateWindow());
    cv::MemoryDialog& window = m_Fixture.Window();
    // A first start installs the server; then it is stopped.
    window.Click(IDC_StartStop);
    ASSERT_TRUE(m_Fixture.StepUntil([&] { return Status() == "Game server is running"; }, 60s)) << Status();
    window.Click(IDC_StartStop);
    ASSERT_TRUE(m_Fixture.StepUntil([&] { return Status() == "Server is not running"; }, 60s)) << Status();

    // The update service stops answering. The clock moves a minute with every step.
    ::setenv("STANDIN_STEAMCMD_MODE", "hang", 1);
    cv::PreciseTime now = cv::PreciseNow();
    // The launcher now reads a clock that the test moves; the lambda captures now by reference, so
    // changes to it are seen at once.
    m_Fixture.Launcher().SetClock([&] { return now; });
    test::LogCapture log;
    window.Click(IDC_StartStop);
    ASSERT_TRUE(m_Fixture.StepUntil([&] { return Status() == "SteamCMD is running updates"; }, 60s)) << Status();
    EXPECT_TRUE(m_Fixture.StepUntil(
        [&] {
            // Each step moves the clock 61 seconds, past the 1 minute stall limit, so the stall is
            // found without real waiting.
            now += 61 * cv::TICKS_PerSecond;
            return log.Contains(cv::e_DedicatedServerLauncher, "SteamCMD made no progress for 1 minutes: ending it");
        },
        60s));
    EXPECT_TRUE(log.Contains(cv::e_DedicatedServerLauncher, "Starting the installed server without the update"));
    EXPECT_TRUE(m_Fixture.StepUntil([&] { return Status() == "Game server is running"; }, 60s)) << Status();
    // The hung SteamCMD process must be gone.
    EXPECT_TRUE(test::WaitFor([&] { return cv::FindProcessByPath(m_Fixture.Paths().m_SteamCmd) == 0; }, 30s));
    EXPECT_TRUE(test::WaitFor([&] { return m_Webhook.Count("steamcmd-stalled") == 1; }, 60s));
    // SteamCMD.txt collects the output of both runs; only the first run finished an install.
    const std::string output = test::ReadFile(m_Fixture.Base() + "Logs/SteamCMD.txt");
    EXPECT_EQ(Count(output, "Success! App '2432910' fully installed."), 1) << output;
    EXPECT_EQ(Count(output, "+force_install_dir"), 2) << "each run begins with its time and command line";
}
