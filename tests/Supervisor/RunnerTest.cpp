// How the server runs: the runner setting, the choice between native and Wine, where
// Wine is found, and what the loader is given. Wine itself is not needed here.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ResourceIds.h"
#include "Runner/ServerRunner.h"
#include "Support/Launcher/LauncherFixture.h"
#include "Support/Launcher/ServerInstallation.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"
#include "Win32Toolbox/MessageBox.h"

using namespace dsl;
using namespace std::chrono_literals;

// Each case parses the setting text, then asks which runner it picks for the installed build and
// whether the Windows build should be fetched. Case and surrounding spaces are ignored, and an
// empty setting means auto. A path counts as Wine with that loader. An unknown word reports
// failure yet acts as auto.
TEST(ServerRunner, TheSettingAndWhatIsInstalledDecideHowTheServerRunsAndWhatSteamCmdFetches)
{
    struct Case
    {
        const char* m_Setting;
        bool m_SettingOk;
        bool m_Installed;
        bool m_InstalledIsWindows;
        RunnerKind m_Runs;
        bool m_WindowsBuild;
    };
    const Case cases[] = {
        {"auto", true, false, false, RunnerKind::e_Native, false},  // an empty folder gets the native build
        {"auto", true, true, false, RunnerKind::e_Native, false},
        {"auto", true, true, true, RunnerKind::e_Wine, true},       // a Windows build stays one
        {"", true, true, true, RunnerKind::e_Wine, true},
        {" AUTO ", true, true, false, RunnerKind::e_Native, false},
        {"native", true, true, true, RunnerKind::e_Native, false},
        {"Native", true, false, false, RunnerKind::e_Native, false},
        {"wine", true, false, false, RunnerKind::e_Wine, true},
        {"WINE", true, true, false, RunnerKind::e_Wine, true},
        {"/opt/wine-staging/bin/wine64", true, true, true, RunnerKind::e_Wine, true},
        {"wine64", false, true, true, RunnerKind::e_Wine, true},    // no such choice: auto
        {"proton", false, true, false, RunnerKind::e_Native, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "'" << c.m_Setting << "' installed " << c.m_Installed << " windows " << c.m_InstalledIsWindows);
        // Starts ok at the opposite of the expected value, so the check proves the parser set it.
        bool ok = !c.m_SettingOk;
        const RunnerSetting setting = ParseRunnerSetting(c.m_Setting, ok);
        EXPECT_EQ(ok, c.m_SettingOk);
        EXPECT_EQ(ChooseRunner(setting, c.m_InstalledIsWindows), c.m_Runs);
        EXPECT_EQ(WantsWindowsBuild(setting, c.m_Installed, c.m_InstalledIsWindows), c.m_WindowsBuild);
    }
    // A path setting keeps the exact loader path.
    bool ok = false;
    EXPECT_EQ(ParseRunnerSetting("/opt/wine-staging/bin/wine64", ok).m_WineLoader, "/opt/wine-staging/bin/wine64");
}

TEST(ServerRunner, AWindowsProgramIsToldByItsFirstTwoBytes)
{
    test::TempFolder folder;
    const struct
    {
        const char* m_Name;
        std::string m_Content;
        bool m_Windows;
    } files[] = {
        {"windows.exe", std::string("MZ\x90\0\x03", 5), true},
        {"elf.exe", "\x7f" "ELF\x02\x01", false},
        {"short.exe", "M", false},
        {"empty.exe", "", false},
        {"script.exe", "#!/bin/sh\nexit 0\n", false},
    };
    // Only a file that starts with the two bytes MZ counts. A one-byte or empty file, other
    // formats and a missing file give false.
    for (const auto& file : files)
    {
        ASSERT_TRUE(test::WriteFile(folder / file.m_Name, file.m_Content));
        EXPECT_EQ(IsWindowsExecutable(folder / file.m_Name), file.m_Windows) << file.m_Name;
    }
    EXPECT_FALSE(IsWindowsExecutable(folder / "missing.exe"));
}

TEST(ServerRunner, WineIsFoundAsWine64OrWineOnThePathElseWhereDebianPutsIt)
{
    test::TempFolder first;
    test::TempFolder second;
    test::TempFolder packaged;
    // Writes a shell script and marks it executable.
    const auto program = [](const std::string& path) {
        ASSERT_TRUE(test::WriteFile(path, "#!/bin/sh\n"));
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    };
    program(second / "wine");
    program(packaged / "wine64");
    // This file exists but is not executable, so the search must pass over it.
    ASSERT_TRUE(test::WriteFile(first / "wine64", "not executable"));
    // The search path holds the first folder, a relative entry and the second folder, in that
    // order.
    const std::string path = first.Path() + ":relative/bin:" + second.Path();
    bool ok = false;
    const RunnerSetting automatic = ParseRunnerSetting("auto", ok);

    // The non-executable wine64 in the first folder is skipped, and wine in the second folder is
    // found.
    EXPECT_EQ(FindWineLoader(automatic, path, packaged / "wine64"), second / "wine");
    program(first / "wine64");
    // Once the first folder's wine64 is executable, it is returned ahead of the second folder's
    // wine.
    EXPECT_EQ(FindWineLoader(automatic, path, packaged / "wine64"), first / "wine64");
    // With an empty search path, the packaged location given as the third argument is used; when
    // that file is missing, the result is empty.
    EXPECT_EQ(FindWineLoader(automatic, "", packaged / "wine64"), packaged / "wine64");
    EXPECT_EQ(FindWineLoader(automatic, "", packaged / "missing"), "");
    // A loader the operator named is used, and only it.
    EXPECT_EQ(FindWineLoader(ParseRunnerSetting(packaged / "wine64", ok), path), packaged / "wine64");
    EXPECT_EQ(FindWineLoader(ParseRunnerSetting(packaged / "missing", ok), path), "");
}

TEST(ServerRunner, TheLoaderGetsTheStarterThenTheServersOwnParametersInItsPrefix)
{
    // The starter path is quoted so that a space stays inside one argument. The parameters bring
    // their own leading space and follow it.
    EXPECT_EQ(WineParameters("/srv/my game/TarvosSandboxServer.exe", " -MULTIHOME=10.0.0.5"),
              "\"/srv/my game/TarvosSandboxServer.exe\" -MULTIHOME=10.0.0.5");
    EXPECT_EQ(WineParameters("/srv/game/TarvosSandboxServer.exe", ""), "\"/srv/game/TarvosSandboxServer.exe\"");
    EXPECT_EQ(WineParameters("/srv/a\"b/TarvosSandboxServer.exe", ""), "") << "a quote would split the argument";
    // The environment sets the prefix as given, turns off debug output and disables the mscoree
    // and mshtml libraries.
    EXPECT_EQ(WineEnvironment("/srv/base/WinePrefix/"),
              (std::vector<std::string>{"WINEPREFIX=/srv/base/WinePrefix/", "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree=;mshtml="}));
}

TEST(ServerRunner, WithoutWineTheOperatorIsToldOnceAndNothingRetries)
{
    std::vector<std::string> boxes;
    // Replaces message boxes with a recorder that answers OK, so the test never blocks on a
    // dialog.
    cv::SetMessageBoxPresenter([&](uint32_t, const std::string& text, const std::string&) {
        boxes.push_back(text);
        return cv::MSGBOX_AnswerOk;
    });
    test::LauncherFixture fixture(false);
    test::InstallationSettings settings;
    settings.m_Ports = test::FindFreeServerPorts();
    settings.m_StartIfNotRunning = true;
    // A loader the operator named that is not there: Wine is missing.
    settings.m_ExtraServerSettings = "[ServerSettings]\r\nDedicatedServerLauncherServerRunner=/nowhere/bin/wine64\r\n";
    // Writes the settings, including the runner line that names a loader which does not exist,
    // before the window is created.
    test::WriteInstallationSettings(fixture.Paths().m_SavedFolder, settings);
    test::LogCapture log;
    ASSERT_TRUE(fixture.CreateWindow());
    // Steps the launcher for up to 60 s until the status reports that Wine is missing.
    EXPECT_TRUE(fixture.StepUntil([&] { return fixture.Launcher().GetStatusText() == "Wine is not installed"; }, 60s))
        << fixture.Launcher().GetStatusText();
    // No loop: later steps keep the status and start nothing.
    for (int i = 0; i < 5; ++i)
        fixture.Window().FireTimer(TIMER_Supervisor);
    EXPECT_EQ(fixture.Launcher().GetStatusText(), "Wine is not installed");
    // Restores the default presenter before the checks below.
    cv::SetMessageBoxPresenter(nullptr);
    EXPECT_EQ(boxes, std::vector<std::string>{"Install the wine64 package to run the Windows server build"});
    int starts = 0;
    for (const std::string& message : log.MessagesOf(cv::e_DedicatedServerLauncher))
        starts += message == "Starting the game server" ? 1 : 0;
    // Exactly one start attempt is logged.
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(log.Contains(cv::e_DedicatedServerLauncher, "Install the wine64 package to run the Windows server build"));
    // Ends any process still running the server executable, so none outlives the test.
    test::KillProcessesRunning(fixture.Paths().m_ServerExecutable);
}
