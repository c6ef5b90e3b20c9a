/*
 * Checks the autostart helpers against the desktop-entry format and against a real launch. The
 * first test round-trips argument lists through DesktopExecLine, ParseDesktopExecLine and the
 * entry file's string escaping. The second writes an entry with SetAutostartCommand, validates it
 * with desktop-file-validate, and has GLib start a copied probe program whose recorded arguments
 * are compared. The third drives the launch-on-login menu command of launcher windows and checks
 * that each entry belongs to one installation. The second and third tests point XDG_CONFIG_HOME at
 * a temporary folder, so entries land there and the variable is restored afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "ResourceIds.h"
#include "Support/ChildProcess.h"
#include "Support/Launcher/LauncherFixture.h"
#include "Support/ProbeRecord.h"
#include "Support/TestSupport.h"
#include "Win32Toolbox/Autostart.h"

using namespace dsl;

namespace
{
// Autostart entries go to a temporary home for the test's life.
class TemporaryConfigHome
{
public:
    // Records whether XDG_CONFIG_HOME was set, and its value, before pointing it at the temporary
    // folder, so the destructor can put back exactly that state.
    TemporaryConfigHome()
    {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_Had = old != nullptr;
        // An unset variable is stored as an empty string, but m_Had alone decides how the
        // destructor restores it.
        m_Old = m_Had ? old : "";
        ::setenv("XDG_CONFIG_HOME", m_Folder.Path().c_str(), 1);
    }
    // Restores the saved value, or removes the variable if it was unset; a variable that was set
    // but empty is put back as empty, not removed.
    ~TemporaryConfigHome()
    {
        if (m_Had)
            ::setenv("XDG_CONFIG_HOME", m_Old.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    const std::string& Path() const { return m_Folder.Path(); }

private:
    // Owned here so the folder lives as long as the environment points at it; it is destroyed only
    // after the destructor body has restored the variable.
    test::TempFolder m_Folder;
    std::string m_Old;
    bool m_Had = false;
};
}  // namespace

// Each list must come back unchanged from DesktopExecLine then ParseDesktopExecLine, covering
// spaces, quotes, backslashes, dollar, backtick, percent signs, an empty argument, tab, newline,
// non-ASCII text and a 300-byte argument.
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
        // Failures are labelled by the last argument, which is the one that differs between cases.
        SCOPED_TRACE(arguments.back());
        const std::string exec = cv::DesktopExecLine(arguments);
        EXPECT_EQ(cv::ParseDesktopExecLine(exec), arguments) << exec;
        // What the file holds reads back as the same Exec value.
        EXPECT_EQ(cv::UnescapeDesktopString(cv::EscapeDesktopString(exec)), exec);
        EXPECT_EQ(cv::EscapeDesktopString(exec).find('\n'), std::string::npos);  // one line in the file
    }
    // Worked example: the path with a space is double-quoted and the literal %u becomes %%u, so a
    // launcher does not take it for a field code and expand it.
    EXPECT_EQ(cv::DesktopExecLine({"/a b/c", "%u"}), "\"/a b/c\" %%u");
}

// GLib loads the entry as a login session would (it looks for the program first) and
// starts it; the program records the arguments it was given.
constexpr const char* c_GlibLaunch = R"(
import sys
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio
info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])
if info is None:
    print("GLib did not load the entry: it found no program to start")
    sys.exit(1)
print("GLib starts", info.get_executable())
sys.exit(0 if info.launch([], None) else 1)
)";

// For each folder name, copies ShellProbe in as DedicatedServerLauncher, registers it with
// arguments holding a space, a percent sign and a backslash, then checks that the entry validates,
// starts through /usr/bin/env just for the marked names, and makes the probe record exactly those
// arguments.
TEST(Autostart, DesktopLaunchersStartTheProgramWhateverItsPath)
{
    using namespace std::chrono_literals;
    const std::string validate = test::FindProgram("desktop-file-validate");
    // Debian's own interpreter: GLib's bindings (python3-gi) are installed for it, not for
    // another python3 that may come first on the PATH.
    const std::string python = test::FileExists("/usr/bin/python3") ? "/usr/bin/python3" : test::FindProgram("python3");
    // Missing tools skip the test rather than fail it; the Gio check runs with the same
    // interpreter that performs the launch below.
    if (validate.empty() || python.empty() ||
        test::RunProgram({python, "-c", "import gi; gi.require_version('Gio', '2.0')"}, {}, 30s).m_ExitCode != 0)
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) or GLib's Python bindings (python3-gi) are missing";

    // m_ThroughEnv is whether the written Exec line is expected to begin with /usr/bin/env; only
    // the plain folder name expects it not to.
    struct Case
    {
        const char* m_Folder;
        bool m_ThroughEnv;
    };
    const Case cases[] = {
        {"Launcher", false},
        {"100% Launcher", true},
        {"back\\slash", true},
        {"L\xC3\xA4uncher", true},  // outside printable ASCII
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Folder);
        TemporaryConfigHome home;
        test::TempFolder folder;
        // The program name stays the same in every case, so only the folder part of the path
        // varies.
        const std::string program = folder / (std::string(c.m_Folder) + "/DedicatedServerLauncher");
        std::error_code error;
        std::filesystem::create_directories(folder / c.m_Folder, error);
        std::filesystem::copy_file(test::BinDir() + "/ShellProbe", program, error);
        ASSERT_FALSE(error) << error.message();
        const std::vector<std::string> arguments = {"-basefolder", "/srv/a b/", "100%", "back\\slash"};
        std::vector<std::string> commandLine = {program};
        commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
        // The entry is named Probe, which is why the file is looked for at autostart/Probe.desktop
        // under the temporary config home.
        ASSERT_TRUE(cv::SetAutostartCommand("Probe", commandLine, folder.Path()));
        const std::string entry = home.Path() + "autostart/Probe.desktop";

        const test::ProgramResult valid = test::RunProgram({validate, entry}, {}, 30s);
        EXPECT_EQ(valid.m_ExitCode, 0) << valid.m_Output << test::ReadFile(entry);
        // The Exec value is read back from the written entry, so the env check sees what a login
        // session would run rather than what was passed in.
        const std::vector<std::string> exec = cv::ParseDesktopExecLine(cv::GetAutostartCommand("Probe"));
        ASSERT_FALSE(exec.empty());
        EXPECT_EQ(exec.front() == "/usr/bin/env", c.m_ThroughEnv) << test::ReadFile(entry);

        const std::string record = folder / "record";
        const test::ProgramResult launched =
            test::RunProgram({python, "-c", c_GlibLaunch, entry}, {"SHELL_PROBE_RECORD=" + record}, 30s);
        ASSERT_EQ(launched.m_ExitCode, 0) << launched.m_Output << test::ReadFile(entry);
        // GLib's launch does not wait for the started program, so the record is polled until the
        // probe marks it complete, for up to 30 s.
        ASSERT_TRUE(test::WaitFor([&] { return test::ReadProbeRecord(record).m_Complete; }, 30s)) << launched.m_Output;
        EXPECT_EQ(test::ReadProbeRecord(record).m_Arguments, arguments) << test::ReadFile(entry);
    }
}

// Toggling the menu item writes or removes an entry named from this installation, and the check
// mark has to match that entry on disk, also in a window opened later.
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
    // The name is DedicatedServerLauncher_ followed by 32 characters; only the length is fixed by
    // the test, not the characters.
    EXPECT_EQ(launcher.LaunchOnLoginName().size(), std::string("DedicatedServerLauncher_").size() + 32);
    EXPECT_EQ(cv::ParseDesktopExecLine(cv::GetAutostartCommand(launcher.LaunchOnLoginName())), commandLine);

    // A new window reads the real state.
    test::LauncherFixture again(false);
    // This fixture's window is created only after its base folder is set to the first fixture's,
    // so it counts as the same installation and must find the entry already there.
    again.Launcher().GetOptions().m_BaseFolder = fixture.Base();
    again.Launcher().DerivePathsFromOptions();
    ASSERT_TRUE(again.CreateWindow());
    EXPECT_TRUE(again.Window().IsMenuChecked(IDM_LaunchOnLogin));

    // Another installation keeps its own entry.
    test::LauncherFixture other;
    EXPECT_FALSE(other.Window().IsMenuChecked(IDM_LaunchOnLogin));
    // The other fixture has its own base folder, so turning its entry on and then the first one
    // off deletes only the first entry while the other stays on.
    other.Window().SendCommand(IDM_LaunchOnLogin);
    window.SendCommand(IDM_LaunchOnLogin);
    EXPECT_FALSE(window.IsMenuChecked(IDM_LaunchOnLogin));
    EXPECT_FALSE(test::FileExists(entry));
    EXPECT_TRUE(other.Launcher().IsLaunchOnLogin());
}
