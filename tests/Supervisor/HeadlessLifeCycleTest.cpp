/*
 * Runs the launcher binary end to end as a child process in -headless mode. Each test writes
 * installation settings into the saved folder derived from a fresh base folder, starts the
 * launcher, and watches two things: its log files and the list of processes running the server
 * executable. Progress is measured by counting the "Server is running" and "Server is stopped"
 * banners in the joined log, so every wait polls until a count is reached. The launcher leaves its
 * server running when it exits, so TearDown kills any server still alive.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "LauncherPaths.h"
#include "Support/ChildProcess.h"
#include "Support/Launcher/ServerInstallation.h"
#include "Support/TestSupport.h"

using namespace std::chrono_literals;

namespace
{
// A launcher started as the operator would start it on a server machine: -headless,
// its settings in the INI files, ended by SIGTERM.
class HeadlessLifeCycle : public ::testing::Test
{
protected:
    // The XDG base directory convention expects the runtime directory to be private to its owner
    // (mode 0700), and the launcher gets this folder as XDG_RUNTIME_DIR.
    void SetUp() override
    {
        ::chmod(m_Runtime.Path().c_str(), 0700);
        // m_Paths gives the saved folder, server executable and mod list file under m_Base; every
        // later step reads and writes through it.
        m_Paths = dsl::DerivePaths(m_Base.Path(), "TarvosDriftlandsDedicatedServer", 2432900);
    }
    // A server is expected to outlive its launcher (the first test checks this), so without this
    // kill it would outlive the test too.
    void TearDown() override { test::KillProcessesRunning(m_Paths.m_ServerExecutable); }

    bool StartLauncher(test::ChildProcess& launcher)
    {
        // The port-test and bug-report servers point at port 1 of the loopback address. Both XDG
        // variables point inside m_Runtime, so launcher state from one run never meets another
        // run.
        return launcher.Start({test::BinDir() + "/DedicatedServerLauncher", "-headless", "-porttestserver", "127.0.0.1:1", "-bugreportserver", "127.0.0.1:1", "-basefolder", m_Base.Path()},
                              {"XDG_RUNTIME_DIR=" + m_Runtime.Path(), "XDG_CONFIG_HOME=" + m_Runtime.Path() + "config"});
    }
    // Joins every file under Logs. The error_code overload yields an empty string before the
    // folder exists instead of throwing, so early polls just see no banners.
    std::string LauncherLog() const
    {
        std::string text;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(m_Base.Path() + "Logs", error))
            text += test::ReadFile(entry.path().string());
        return text;
    }
    // Counts non-overlapping matches, resuming the search just past each one: "aaaa" with part
    // "aa" gives 2.
    static int Count(const std::string& text, const std::string& part)
    {
        int count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
            ++count;
        return count;
    }
    std::vector<pid_t> Servers() const { return test::ProcessesRunning(m_Paths.m_ServerExecutable); }

    test::TempFolder m_Runtime;
    test::TempFolder m_Base;
    dsl::LauncherPaths m_Paths;
};
}  // namespace

TEST_F(HeadlessLifeCycle, InstallsStartsRestartsAfterACrashAndLeavesTheServerToTheNextLauncher)
{
    test::InstallationSettings settings;
    settings.m_Ports = test::FindFreeServerPorts();
    settings.m_StartIfNotRunning = true;
    test::WriteInstallationSettings(m_Paths.m_SavedFolder, settings);
    // The first run of the server crashes after two seconds; later runs do not.
    test::WriteFile(m_Paths.m_SavedFolder + "StandInServer.cfg", "CrashAfterSeconds=2\nCrashRuns=1\n");

    test::ChildProcess launcher;
    ASSERT_TRUE(StartLauncher(launcher));
    ASSERT_TRUE(test::WaitFor([&] { return !Servers().empty(); }, 30s)) << LauncherLog();
    EXPECT_TRUE(test::FileExists(m_Paths.m_ModListFile));
    // The configured crash of the first run produces the first stopped banner; a second running
    // banner then proves a restart followed.
    ASSERT_TRUE(test::WaitFor([&] { return Count(LauncherLog(), "**** Server is stopped ****") >= 1; }, 60s));
    ASSERT_TRUE(test::WaitFor([&] { return Count(LauncherLog(), "**** Server is running ****") >= 2; }, 30s))
        << LauncherLog();
    const std::string log = LauncherLog();
    EXPECT_NE(log.find("Server is not running, auto-start is enabled, the server was not manually stopped: Launching "
                       "the startup procedure"),
              std::string::npos);

    const std::vector<pid_t> running = Servers();
    ASSERT_EQ(running.size(), 1u);
    // The launcher must end cleanly on SIGTERM (exit code 0) and leave the same server ids
    // running.
    ASSERT_TRUE(launcher.Stop(SIGTERM, 30s));
    EXPECT_EQ(launcher.ExitCode(), 0);
    EXPECT_EQ(Servers(), running);  // the server keeps running without its launcher

    test::ChildProcess next;
    ASSERT_TRUE(StartLauncher(next));
    ASSERT_TRUE(test::WaitFor([&] { return Count(LauncherLog(), "**** Server is running ****") >= 3; }, 30s));
    // The pause gives the new launcher time to start a second server if it wrongly would; an
    // unchanged id list then proves the running one was adopted.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(Servers(), running);  // adopted, not started a second time
    ASSERT_TRUE(next.Stop(SIGTERM, 30s));
}

TEST_F(HeadlessLifeCycle, TenSuddenDeathsGiveTenRestartsAndNeverTwoServers)
{
    test::InstallationSettings settings;
    settings.m_Ports = test::FindFreeServerPorts();
    settings.m_StartIfNotRunning = true;
    // Every supervision limit off: a restart at once after every death, as ever.
    settings.m_ExtraServerSettings = "[ServerSettings]\r\nDedicatedServerLauncherEarlyExitSeconds=0\r\n"
                                     "DedicatedServerLauncherCrashLoopLimit=0\r\nDedicatedServerLauncherStopTimeoutSeconds=0\r\n"
                                     "DedicatedServerLauncherSteamCmdStallMinutes=0\r\n";
    test::WriteInstallationSettings(m_Paths.m_SavedFolder, settings);

    test::ChildProcess launcher;
    ASSERT_TRUE(StartLauncher(launcher));
    // Highest number of server processes seen at any poll during the kills; it must stay 1.
    size_t mostAtOnce = 0;
    for (int kill = 1; kill <= 10; ++kill)
    {
        SCOPED_TRACE(kill);
        // The launcher has seen this server run before it dies.
        ASSERT_TRUE(test::WaitFor(
            [&] {
                mostAtOnce = std::max(mostAtOnce, Servers().size());
                // An exact count, so an extra restart fails the wait instead of passing it.
                return Count(LauncherLog(), "**** Server is running ****") == kill;
            },
            30s))
            << LauncherLog();
        const std::vector<pid_t> before = Servers();
        ASSERT_EQ(before.size(), 1u);
        ::kill(before[0], SIGKILL);
        ASSERT_TRUE(test::WaitFor(
            [&] {
                mostAtOnce = std::max(mostAtOnce, Servers().size());
                return Count(LauncherLog(), "**** Server is stopped ****") == kill;
            },
            30s))
            << LauncherLog();
    }
    // Eleven running banners: the first start plus one restart after each of the ten kills.
    ASSERT_TRUE(test::WaitFor([&] { return Count(LauncherLog(), "**** Server is running ****") == 11; }, 30s));
    EXPECT_EQ(mostAtOnce, 1u);
    const std::string log = LauncherLog();
    EXPECT_EQ(Count(log, "**** Server is stopped ****"), 10);
    // The auto-start message appears once for the first start and once after each death: 1 + 10.
    EXPECT_EQ(Count(log, "Server is not running, auto-start is enabled, the server was not manually stopped"), 11);
    ASSERT_TRUE(launcher.Stop(SIGTERM, 30s));
}
