#include <gtest/gtest.h>

#include <cstdlib>

#include "ResourceIds.h"
#include "Support/Launcher/LauncherFixture.h"
#include "Support/TestSupport.h"
#include "Win32Toolbox/Autostart.h"

using namespace dsl;

namespace
{
// Autostart entries go to a temporary home for the test's life.
class TemporaryConfigHome
{
public:
    TemporaryConfigHome()
    {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_Had = old != nullptr;
        m_Old = m_Had ? old : "";
        ::setenv("XDG_CONFIG_HOME", m_Folder.Path().c_str(), 1);
    }
    ~TemporaryConfigHome()
    {
        if (m_Had)
            ::setenv("XDG_CONFIG_HOME", m_Old.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    const std::string& Path() const { return m_Folder.Path(); }

private:
    test::TempFolder m_Folder;
    std::string m_Old;
    bool m_Had = false;
};
}  // namespace

TEST(Autostart, ExecLineStartsExactlyTheGivenArguments)
{
    const std::vector<std::vector<std::string>> cases = {
        {"/opt/dsl/DedicatedServerLauncher"},
        {"/opt/my launcher/DedicatedServerLauncher", "-basefolder", "/srv/a b/", "-gamefolder", "Game"},
        {"/bin/x", "quote\"d", "back\\slash", "dollar$HOME", "tick`id`", "100%", "%f", ""},
        {"/bin/x", "semi;colon", "amp&", "tab\there", "new\nline", "ünïcödé"},
        {"/bin/x", std::string(300, 'a')},
    };
    for (const std::vector<std::string>& arguments : cases)
    {
        SCOPED_TRACE(arguments.back());
        const std::string exec = cv::DesktopExecLine(arguments);
        EXPECT_EQ(cv::ParseDesktopExecLine(exec), arguments) << exec;
        // What the file holds reads back as the same Exec value.
        EXPECT_EQ(cv::UnescapeDesktopString(cv::EscapeDesktopString(exec)), exec);
        EXPECT_EQ(cv::EscapeDesktopString(exec).find('\n'), std::string::npos);  // one line in the file
    }
    EXPECT_EQ(cv::DesktopExecLine({"/a b/c", "%u"}), "\"/a b/c\" %%u");
}

TEST(LaunchOnLogin, MenuCheckFollowsTheEntryOfThisInstallation)
{
    TemporaryConfigHome home;
    test::LauncherFixture fixture;
    dsl::DedicatedServerLauncher& launcher = fixture.Launcher();
    cv::MemoryDialog& window = fixture.Window();
    // A command line of well over 260 bytes is read back whole.
    const std::vector<std::string> commandLine = {"/opt/dsl/DedicatedServerLauncher", "-basefolder",
                                                  fixture.Base() + std::string(280, 'x') + "/", "-gamefolder", "My Game"};
    launcher.SetCommandLine(commandLine);
    EXPECT_FALSE(window.IsMenuChecked(IDM_LaunchOnLogin));

    window.SendCommand(IDM_LaunchOnLogin);
    EXPECT_TRUE(window.IsMenuChecked(IDM_LaunchOnLogin));
    EXPECT_TRUE(launcher.IsLaunchOnLogin());
    const std::string entry = home.Path() + "autostart/" + launcher.LaunchOnLoginName() + ".desktop";
    ASSERT_TRUE(test::FileExists(entry));
    EXPECT_EQ(launcher.LaunchOnLoginName().size(), std::string("DedicatedServerLauncher_").size() + 32);
    EXPECT_EQ(cv::ParseDesktopExecLine(cv::GetAutostartCommand(launcher.LaunchOnLoginName())), commandLine);

    // A new window reads the real state.
    test::LauncherFixture again(false);
    again.Launcher().GetOptions().m_BaseFolder = fixture.Base();
    again.Launcher().DerivePathsFromOptions();
    ASSERT_TRUE(again.CreateWindow());
    EXPECT_TRUE(again.Window().IsMenuChecked(IDM_LaunchOnLogin));

    // Another installation keeps its own entry.
    test::LauncherFixture other;
    EXPECT_FALSE(other.Window().IsMenuChecked(IDM_LaunchOnLogin));
    other.Window().SendCommand(IDM_LaunchOnLogin);
    window.SendCommand(IDM_LaunchOnLogin);
    EXPECT_FALSE(window.IsMenuChecked(IDM_LaunchOnLogin));
    EXPECT_FALSE(test::FileExists(entry));
    EXPECT_TRUE(other.Launcher().IsLaunchOnLogin());
}
