// One installation, one server, one launcher, whatever the spelling of its folder: the
// kernel names a running executable by its resolved path, so a launcher that compared
// the text it was given would never see its own server and start one after another.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <thread>

#include "LauncherPaths.h"
#include "Support/ChildProcess.h"
#include "Support/Launcher/ServerInstallation.h"
#include "Support/TestSupport.h"

using namespace std::chrono_literals;

namespace
{
int Count(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

std::string LogsOf(const std::string& base)
{
    std::string text;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(base + "Logs", error))
        text += test::ReadFile(entry.path().string());
    return text;
}

// Starts a program from a working folder of the test's choosing (for relative spellings).
bool StartIn(test::ChildProcess& child, const std::string& folder, const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment)
{
    char previous[4096];
    if (::getcwd(previous, sizeof(previous)) == nullptr || ::chdir(folder.c_str()) != 0)
        return false;
    const bool started = child.Start(arguments, environment);
    return ::chdir(previous) == 0 && started;
}
}  // namespace

TEST(OneInstallation, EverySpellingOfTheFolderRunsOneServerAndRefusesASecondLauncher)
{
    test::TempFolder runtime;
    ::chmod(runtime.Path().c_str(), 0700);
    test::TempFolder root;
    const std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + runtime.Path(),
                                                  "XDG_CONFIG_HOME=" + runtime.Path() + "config"};
    struct Case
    {
        const char* m_What;
        std::string m_Installation;  // the folder's one real spelling, below the root
        std::string m_Spelling;      // as the launcher is given it
    };
    std::filesystem::create_directories(root / "real/ViaLink");
    std::filesystem::create_directory_symlink(root / "real/ViaLink", root / "link");
    const Case cases[] = {
        {"a symbolic link", "real/ViaLink/", root / "link"},
        {"a doubled slash", "real/Doubled/", root / "real//Doubled/"},
        {"a step up and back", "real/UpAndBack/", root / "real/Other/../UpAndBack"},
        {"a relative path", "real/Relative/", "real/Relative"},
    };

    struct Running
    {
        std::string m_Base;
        dsl::LauncherPaths m_Paths;
        std::unique_ptr<test::ChildProcess> m_Launcher = std::make_unique<test::ChildProcess>();
    };
    std::vector<Running> running;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        Running one;
        // The installation's canonical name is what /proc shows for its server.
        std::filesystem::create_directories(root / c.m_Installation);
        one.m_Base = std::filesystem::canonical(root / c.m_Installation).string() + "/";
        one.m_Paths = dsl::DerivePaths(one.m_Base, "TarvosDriftlandsDedicatedServer", 2432900);
        test::InstallationSettings settings;
        settings.m_Ports = test::FindFreeServerPorts();
        settings.m_StartIfNotRunning = true;
        test::WriteInstallationSettings(one.m_Paths.m_SavedFolder, settings);
        ASSERT_TRUE(StartIn(*one.m_Launcher, root.Path(),
                            {test::BinDir() + "/DedicatedServerLauncher", "-headless", "-porttestserver", "127.0.0.1:1",
                             "-bugreportserver", "127.0.0.1:1", "-basefolder", c.m_Spelling},
                            environment));
        running.push_back(std::move(one));
    }
    const auto servers = [](const Running& one) { return test::ProcessesRunning(one.m_Paths.m_ServerExecutable).size(); };

    for (size_t i = 0; i < running.size(); ++i)
    {
        SCOPED_TRACE(cases[i].m_What);
        ASSERT_TRUE(test::WaitFor([&] { return servers(running[i]) == 1; }, 90s)) << LogsOf(running[i].m_Base);
        EXPECT_NE(LogsOf(running[i].m_Base).find(" is " + running[i].m_Base), std::string::npos)
            << "the resolved folder is logged";
    }
    // Thirty seconds of supervision: a launcher that did not know its server would have
    // started another one every two seconds by now.
    const auto watchUntil = std::chrono::steady_clock::now() + 30s;
    size_t mostAtOnce = 0;
    while (std::chrono::steady_clock::now() < watchUntil)
    {
        for (const Running& one : running)
            mostAtOnce = std::max(mostAtOnce, servers(one));
        std::this_thread::sleep_for(250ms);
    }
    EXPECT_EQ(mostAtOnce, 1u);

    for (size_t i = 0; i < running.size(); ++i)
    {
        SCOPED_TRACE(cases[i].m_What);
        const std::string log = LogsOf(running[i].m_Base);
        EXPECT_EQ(Count(log, "Starting the game server"), 1) << log;
        // A second launcher, given the folder's plain name, is refused.
        test::ChildProcess second;
        ASSERT_TRUE(second.Start({test::BinDir() + "/DedicatedServerLauncher", "-headless", "-porttestserver", "127.0.0.1:1",
                                  "-bugreportserver", "127.0.0.1:1", "-basefolder", running[i].m_Base},
                                 environment));
        ASSERT_TRUE(second.Wait(60s)) << "a second launcher on the same installation keeps running";
        EXPECT_EQ(second.ExitCode(), 1);
        EXPECT_NE(LogsOf(running[i].m_Base).find("another DedicatedServerLauncher is already running for this installation"),
                  std::string::npos);
    }

    for (Running& one : running)
    {
        EXPECT_TRUE(one.m_Launcher->Stop(SIGTERM, 30s));
        test::KillProcessesRunning(one.m_Paths.m_ServerExecutable);
    }
}
