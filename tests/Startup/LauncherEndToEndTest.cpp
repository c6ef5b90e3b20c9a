/*
 * Runs the built DedicatedServerLauncher as a child process and checks its exit code, its output
 * and the log files it writes. Each fixture passes the launcher a private runtime folder through
 * XDG_RUNTIME_DIR, which is where its instance lock lives, and a separate base folder whose Logs
 * subfolder LogText reads back. RunLauncher is for a launcher that refuses to start and ends by
 * itself. RunLauncherUntilStarted polls the log for the start line and then sends SIGTERM. The
 * tests cover an orderly start and stop, a lock already held, a log folder that cannot be written,
 * a server found running from the wrong folder, and SIGINT.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>

#include "LauncherPaths.h"
#include "Support/ChildProcess.h"
#include "Support/TestSupport.h"
#include "Win32Toolbox/InstanceLock.h"

namespace
{
using namespace std::chrono_literals;

// Each test gets its own runtime folder, so its locks meet no one else's.
class LauncherEndToEnd : public ::testing::Test
{
protected:
    // The runtime folder is made owner-only because the lock tests show that a runtime folder
    // others may write to is not used for locks.
    void SetUp() override { ::chmod(m_Runtime.Path().c_str(), 0700); }

    std::vector<std::string> Environment() const
    {
        // Built by plain concatenation, so it relies on Path() ending in a separator, giving
        // "<runtime>/config"; the Logs folder is derived the same way in LogText.
        return {"XDG_RUNTIME_DIR=" + m_Runtime.Path(), "XDG_CONFIG_HOME=" + m_Runtime.Path() + "config"};
    }

    // For launchers that end by themselves (start-up refused).
    test::ProgramResult RunLauncher(const std::vector<std::string>& options)
    {
        // The caller's options are appended after these fixed ones, so they come later on the
        // command line.
        std::vector<std::string> arguments = {test::BinDir() + "/DedicatedServerLauncher", "-headless", "-porttestserver", "127.0.0.1:1", "-bugreportserver", "127.0.0.1:1"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        // The launcher gets 30 seconds; the result's m_Exited tells whether it ended within that
        // time.
        return test::RunProgram(arguments, Environment(), 30s);
    }

    // Starts a launcher, waits until it logged its start, then asks it to end as a
    // service manager would. Returns its exit code, -1 when it did not end in time.
    int RunLauncherUntilStarted(const std::vector<std::string>& options, const std::string& baseFolder,
                                const std::string& outputFile = {})
    {
        std::vector<std::string> arguments = {test::BinDir() + "/DedicatedServerLauncher", "-headless", "-porttestserver", "127.0.0.1:1", "-bugreportserver", "127.0.0.1:1"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        test::ChildProcess launcher;
        if (!launcher.Start(arguments, Environment(), outputFile))
            return -1;
        // If the start line does not appear within 30 seconds, the launcher is still stopped and
        // its exit code returned, so the caller's checks on the log catch the failure.
        test::WaitFor([&] { return LogText(baseFolder).find("DedicatedServerLauncher Started") != std::string::npos; },
                      30s);
        // Stop returns false when the process outlives the 30 second wait after SIGTERM; that case
        // is reported as -1.
        if (!launcher.Stop(SIGTERM, 30s))
            return -1;
        return launcher.ExitCode();
    }

    // Everything the launcher logged in its base folder.
    static std::string LogText(const std::string& baseFolder)
    {
        std::string text;
        std::error_code error;
        // The error_code overload keeps a missing Logs folder from throwing: the loop then runs
        // zero times and the text is empty. Every file found is appended, in directory order.
        for (const auto& entry : std::filesystem::directory_iterator(baseFolder + "Logs", error))
            text += test::ReadFile(entry.path().string());
        return text;
    }

    // m_Runtime holds the runtime and config folders; m_Base is the launcher's base folder.
    test::TempFolder m_Runtime;
    test::TempFolder m_Base;
};
}  // namespace

TEST_F(LauncherEndToEnd, StartsAndEndsInOrder)
{
    EXPECT_EQ(RunLauncherUntilStarted({"-basefolder", m_Base.Path()}, m_Base.Path()), 0);

    const std::string log = LogText(m_Base.Path());
    EXPECT_NE(log.find("IMPORTANT: DedicatedServerLauncher - Using command line option: -basefolder " + m_Base.Path()),
              std::string::npos)
        << log;
    // Log lines end in CRLF, so the pattern includes "\r\n".
    EXPECT_NE(log.find("IMPORTANT: DedicatedServerLauncher - DedicatedServerLauncher Started\r\n"), std::string::npos);
    EXPECT_NE(log.find("IMPORTANT: DedicatedServerLauncher - DedicatedServerLauncher Stopped\r\n"), std::string::npos);

    // The file is named after the program, its version and the UTC time of the start.
    bool named = false;
    for (const auto& entry : std::filesystem::directory_iterator(m_Base.Path() + "Logs"))
        named = named || entry.path().filename().string().starts_with("DedicatedServerLauncher(1.0.16).");
    EXPECT_TRUE(named);
}

TEST_F(LauncherEndToEnd, SecondLauncherOnTheSameInstallationEndsWithCodeOne)
{
    // Hold the lock as a first launcher on this base folder would.
    ::setenv("XDG_RUNTIME_DIR", m_Runtime.Path().c_str(), 1);
    // InstanceLock places its lock file by XDG_RUNTIME_DIR, so the test process sets it to the
    // same folder the launcher gets from Environment().
    cv::InstanceLock first;
    // The name comes from the same InstanceLockName the launcher uses, so both processes contend
    // for one lock file.
    ASSERT_TRUE(first.Acquire(dsl::InstanceLockName(m_Base.Path())));

    // The differing -gamefolder shows that the lock depends only on the base folder.
    const test::ProgramResult refused = RunLauncher({"-basefolder", m_Base.Path(), "-gamefolder", "Other"});
    ASSERT_TRUE(refused.m_Exited);
    EXPECT_EQ(refused.m_ExitCode, 1);
    EXPECT_NE(refused.m_Output.find("Error cv::Application: StartServer failed."), std::string::npos);
    const std::string log = LogText(m_Base.Path());
    EXPECT_NE(log.find("CODEERROR: DedicatedServerLauncher - DedicatedServerLauncher-" + m_Base.Path() +
                       " already exists (another DedicatedServerLauncher is already running for this installation)"),
              std::string::npos)
        << log;
    // A refused start writes no Stopped line.
    EXPECT_EQ(log.find("DedicatedServerLauncher Stopped"), std::string::npos);

    // Another base folder gives another lock name, so this launcher starts while first still holds
    // its lock.
    test::TempFolder otherBase;
    EXPECT_EQ(RunLauncherUntilStarted({"-basefolder", otherBase.Path()}, otherBase.Path()), 0);
}

TEST_F(LauncherEndToEnd, UnwritableLogFolderIsReportedAndTheLauncherGoesOn)
{
    // A file where the log folder should be: no log can be opened, whoever runs the test.
    ASSERT_TRUE(test::WriteFile(m_Base / "Logs", "not a folder"));
    // The launcher's output goes to a file in the runtime folder, because the base folder cannot
    // hold logs.
    const std::string output = m_Runtime / "output.txt";
    test::ChildProcess launcher;
    ASSERT_TRUE(launcher.Start({test::BinDir() + "/DedicatedServerLauncher", "-headless", "-porttestserver", "127.0.0.1:1", "-bugreportserver", "127.0.0.1:1", "-basefolder", m_Base.Path()},
                               Environment(), output));
    EXPECT_TRUE(test::WaitFor([&] { return test::ReadFile(output).find("Unable to open log-file") != std::string::npos; }, 30s));
    // Failing to open the log file does not end the launcher.
    EXPECT_TRUE(launcher.IsRunning());
    ASSERT_TRUE(launcher.Stop(SIGTERM, 30s));
    EXPECT_EQ(launcher.ExitCode(), 0);
    // The message names the file it tried to open, with the same program-and-version prefix as a
    // working log.
    EXPECT_NE(test::ReadFile(output).find("Unable to open log-file 'DedicatedServerLauncher(1.0.16)."), std::string::npos)
        << test::ReadFile(output);
}

TEST_F(LauncherEndToEnd, ServerRunningFromAnotherFolderIsRefused)
{
    // The launcher knows a server by the end of its executable's path: a copy of the
    // installation's path below another folder is the same server, run from elsewhere.
    test::TempFolder elsewhere;
    const std::string relative = "Game/TarvosSandbox/Binaries/Win64/TarvosSandboxServer-Win64-Test.exe";
    // foreign ends with the whole expected server path minus its leading slash, so its end matches
    // the path the launcher looks for, while it starts in another folder.
    const std::string foreign = elsewhere.Path() + m_Base.Path().substr(1) + relative;
    std::filesystem::create_directories(std::filesystem::path(foreign).parent_path());
    // Running a copy of sleep at that path gives a live process whose executable path is foreign;
    // the argument 30 keeps it alive for 30 seconds.
    std::filesystem::copy_file("/bin/sleep", foreign);
    test::ChildProcess server;
    ASSERT_TRUE(server.Start({foreign, "30"}));

    const test::ProgramResult refused = RunLauncher({"-basefolder", m_Base.Path(), "-gamefolder", "Game"});
    EXPECT_EQ(refused.m_ExitCode, 1) << refused.m_Output;
    // Without a window the message box is only logged, with the answer 0, and the launcher then
    // exits with code 1.
    EXPECT_NE(LogText(m_Base.Path()).find("[MessageBox] Message 'A dedicated server is running from an unexpected "
                                          "location.\r\n\r\nExpected:\r\n" + m_Base.Path() + "Game/...\r\n\r\n"
                                          "But found instead:\r\n" + foreign + "\r\n\r\nYou cannot use the dedicated "
                                          "server launcher to manage a separate server installation.' was answered by '0' "),
              std::string::npos)
        << LogText(m_Base.Path());
    // The foreign process is killed so it is not found in the second half.
    server.Stop(SIGKILL, 30s);

    // The expected installation, written with other letter case, is accepted.
    const std::string own = elsewhere.Path() + relative;
    std::filesystem::create_directories(std::filesystem::path(own).parent_path());
    std::filesystem::copy_file("/bin/sleep", own);
    test::ChildProcess ownServer;
    ASSERT_TRUE(ownServer.Start({own, "30"}));
    // folder is elsewhere's path without its trailing separator; only its last component is
    // upper-cased, e.g. /tmp/abc becomes /tmp/ABC, and the symlink lets the launcher open the real
    // folder by that name.
    std::string folder = elsewhere.Path().substr(0, elsewhere.Path().size() - 1);
    const size_t nameStart = folder.rfind('/') + 1;
    std::string caseChanged = folder;
    for (size_t i = nameStart; i < caseChanged.size(); ++i)
        caseChanged[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(caseChanged[i])));
    ASSERT_EQ(::symlink(folder.c_str(), caseChanged.c_str()), 0);
    // Base and game folder differ in case from the running server's path (e.g. ABC against abc,
    // game against Game); exit code 0 shows that the launcher matched it without regard to case
    // and started.
    EXPECT_EQ(RunLauncherUntilStarted({"-basefolder", caseChanged + "/", "-gamefolder", "game"}, caseChanged + "/"), 0);
    ::unlink(caseChanged.c_str());
}

TEST_F(LauncherEndToEnd, HeadlessEndsInOrderOnInterrupt)
{
    test::ChildProcess launcher;
    ASSERT_TRUE(launcher.Start({test::BinDir() + "/DedicatedServerLauncher", "-basefolder", m_Base.Path(), "-headless", "-porttestserver", "127.0.0.1:1", "-bugreportserver", "127.0.0.1:1"},
                               Environment()));
    ASSERT_TRUE(test::WaitFor([&] { return LogText(m_Base.Path()).find("DedicatedServerLauncher Started") != std::string::npos; }, 30s));
    // SIGINT, as sent from a terminal, must lead to the same orderly shutdown as SIGTERM.
    ASSERT_TRUE(launcher.Stop(SIGINT, 30s));
    EXPECT_EQ(launcher.ExitCode(), 0);
    const std::string log = LogText(m_Base.Path());
    const size_t interrupt = log.find("IMPORTANT: DedicatedServerLauncher - DedicatedServerLauncher shutdown initiated");
    const size_t stopped = log.find("IMPORTANT: DedicatedServerLauncher - DedicatedServerLauncher Stopped");
    EXPECT_NE(interrupt, std::string::npos) << log;
    EXPECT_NE(stopped, std::string::npos) << log;
    // The shutdown line must come before the Stopped line.
    EXPECT_LT(interrupt, stopped);
}
