/*
 * Tests option parsing and path derivation inside the test process. ParseLauncherOptions is fed
 * argv arrays built by Arguments and checked both for the values it stores and for the lines it
 * logs under e_DedicatedServerLauncher, which LogCapture collects. DerivePaths, DefaultBaseFolder
 * and InstanceLockName are checked against fixed strings.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "LauncherOptions.h"
#include "LauncherPaths.h"
#include "Support/LogCapture.h"
#include "Win32Toolbox/ProcessList.h"

namespace
{
// Builds a writable argc/argv pair as main receives it: program name first, then the given values,
// then a terminating null pointer.
struct Arguments
{
    explicit Arguments(std::vector<std::string> values) : m_Values(std::move(values))
    {
        m_Values.insert(m_Values.begin(), "DedicatedServerLauncher");
        // m_Pointers points into m_Values' strings, so m_Values must not be resized after
        // construction.
        for (std::string& value : m_Values)
            m_Pointers.push_back(value.data());
        m_Pointers.push_back(nullptr);
    }
    // The count leaves out the trailing null pointer, as argc does.
    int Count() const { return static_cast<int>(m_Values.size()); }
    char** Vector() { return m_Pointers.data(); }

    std::vector<std::string> m_Values;
    std::vector<char*> m_Pointers;
};
}  // namespace

TEST(LauncherOptions, ScanInPairsAndLogStoredValues)
{
    struct Case
    {
        std::vector<std::string> m_Arguments;
        std::string m_BaseFolder;
        std::string m_GameFolder;
        int32_t m_ServerAppId;
        std::vector<std::string> m_LogLines;
    };
    const std::string base = "/srv/launcher/";
    // Every case starts from the same base and game folder, so an option not given must leave its
    // value unchanged. -gamefolder strips surrounding spaces and both kinds of slash; -basefolder
    // gains a trailing slash; -steamid keeps a leading integer (" -7z" gives -7, "abc" gives 0);
    // an option with no value after it is skipped and not logged; an unknown -x does not hide the
    // option after it; a repeat overrides and both are logged; names are case-sensitive. The log
    // shows the stored value, not the raw text.
    const Case cases[] = {
        {{}, base, "TarvosDriftlandsDedicatedServer", dsl::LAUNCHER_DefaultServerAppId, {}},
        {{"-gamefolder", " /MyServer\\ "}, base, "MyServer", dsl::LAUNCHER_DefaultServerAppId,
         {"Using command line option: -gamefolder MyServer"}},
        {{"-gamefolder", " \\/ "}, base, "", dsl::LAUNCHER_DefaultServerAppId, {"Using command line option: -gamefolder "}},
        {{"-basefolder", "/data/Servers/"}, "/data/Servers/", "TarvosDriftlandsDedicatedServer",
         dsl::LAUNCHER_DefaultServerAppId, {"Using command line option: -basefolder /data/Servers/"}},
        {{"-basefolder", "/data/Servers"}, "/data/Servers/", "TarvosDriftlandsDedicatedServer",
         dsl::LAUNCHER_DefaultServerAppId, {"Using command line option: -basefolder /data/Servers/"}},
        {{"-steamid", "abc"}, base, "TarvosDriftlandsDedicatedServer", 0, {"Using command line option: -steamid 0"}},
        {{"-steamid"}, base, "TarvosDriftlandsDedicatedServer", dsl::LAUNCHER_DefaultServerAppId, {}},
        {{"-x", "-steamid", "5"}, base, "TarvosDriftlandsDedicatedServer", 5, {"Using command line option: -steamid 5"}},
        {{"-steamid", "1", "-steamid", " -7z"}, base, "TarvosDriftlandsDedicatedServer", -7,
         {"Using command line option: -steamid 1", "Using command line option: -steamid -7"}},
        {{"-STEAMID", "9"}, base, "TarvosDriftlandsDedicatedServer", dsl::LAUNCHER_DefaultServerAppId, {}},
    };
    for (const Case& c : cases)
    {
        // The trace names the first argument, to tell failing cases apart.
        SCOPED_TRACE(c.m_Arguments.empty() ? std::string("(none)") : c.m_Arguments[0]);
        test::LogCapture capture;
        dsl::LauncherOptions options;
        options.m_BaseFolder = base;
        options.m_GameFolder = "TarvosDriftlandsDedicatedServer";
        Arguments arguments(c.m_Arguments);
        dsl::ParseLauncherOptions(arguments.Count(), arguments.Vector(), options);
        EXPECT_EQ(options.m_BaseFolder, c.m_BaseFolder);
        EXPECT_EQ(options.m_GameFolder, c.m_GameFolder);
        EXPECT_EQ(options.m_ServerAppId, c.m_ServerAppId);
        EXPECT_EQ(capture.MessagesOf(cv::e_DedicatedServerLauncher), c.m_LogLines);
    }
}

TEST(LauncherOptions, RelativeBaseFolderBecomesAbsoluteAndHeadlessIsAFlag)
{
    dsl::LauncherOptions options;
    Arguments arguments({"-headless", "-basefolder", "demo"});
    // The relative "demo" is made absolute and given a trailing slash; -headless takes no value,
    // so the -basefolder after it is still read.
    dsl::ParseLauncherOptions(arguments.Count(), arguments.Vector(), options);
    EXPECT_TRUE(options.m_Headless);
    ASSERT_FALSE(options.m_BaseFolder.empty());
    EXPECT_EQ(options.m_BaseFolder.front(), '/');
    EXPECT_TRUE(options.m_BaseFolder.ends_with("/demo/"));
}

TEST(LauncherPaths, DerivedFromBaseAndGameFolder)
{
    // In the checked fields the number 77 appears only in the workshop content folder.
    const dsl::LauncherPaths paths = dsl::DerivePaths("/srv/dsl/", "TarvosDriftlandsDedicatedServer", 77);
    const std::string server = "/srv/dsl/TarvosDriftlandsDedicatedServer/";
    // steamcmd.exe sits in the base folder, not in the server folder.
    EXPECT_EQ(paths.m_SteamCmd, "/srv/dsl/steamcmd.exe");
    EXPECT_EQ(paths.m_ServerFolder, server);
    EXPECT_EQ(paths.m_StarterExecutable, server + "TarvosSandboxServer.exe");
    EXPECT_EQ(paths.m_ServerExecutable, server + "TarvosSandbox/Binaries/Win64/TarvosSandboxServer-Win64-Test.exe");
    EXPECT_EQ(paths.m_EngineLibrary, server + "TarvosSandbox/Binaries/Win64/Corvane.dll");
    EXPECT_EQ(paths.m_SavedFolder, server + "TarvosSandbox/Saved/");
    EXPECT_EQ(paths.m_ServerLogFile, server + "TarvosSandbox/Saved/Logs/TarvosSandbox.log");
    EXPECT_EQ(paths.m_EngineIni, server + "TarvosSandbox/Saved/Config/WindowsServer/Engine.ini");
    EXPECT_EQ(paths.m_ServerSettingsIni, server + "TarvosSandbox/Saved/Config/WindowsServer/ServerSettings.ini");
    EXPECT_EQ(paths.m_GameIni, server + "TarvosSandbox/Saved/Config/WindowsServer/Game.ini");
    EXPECT_EQ(paths.m_ModsFolder, server + "TarvosSandbox/Mods/");
    EXPECT_EQ(paths.m_ModListFile, server + "TarvosSandbox/Mods/modlist.txt");
    EXPECT_EQ(paths.m_WorkshopContentFolder, server + "steamapps/workshop/content/77/");

    // An empty game folder makes the base folder the server folder; no separator is doubled.
    EXPECT_EQ(dsl::DerivePaths("/srv/dsl/", "", 1).m_ServerFolder, "/srv/dsl/");
    // A negative id is written with its minus sign.
    EXPECT_EQ(dsl::DerivePaths("/srv/dsl/", "a", -3).m_WorkshopContentFolder, "/srv/dsl/a/steamapps/workshop/content/-3/");
}

TEST(LauncherPaths, DefaultBaseFolderAndLockName)
{
    // The given path is treated as a folder and gains a trailing slash; an empty path gives
    // /DedicatedServerLauncher/.
    EXPECT_EQ(dsl::DefaultBaseFolder("/opt/dsl/bin/DedicatedServerLauncher"), "/opt/dsl/bin/DedicatedServerLauncher/");
    EXPECT_EQ(dsl::DefaultBaseFolder(""), "/DedicatedServerLauncher/");
    // The prefix is DedicatedServerLauncher-; spaces and forward slashes are kept, while each
    // backslash becomes '_'.
    EXPECT_EQ(dsl::InstanceLockName("/srv/a b/"), "DedicatedServerLauncher-/srv/a b/");
    EXPECT_EQ(dsl::InstanceLockName("D:\\Servers\\DedicatedServerLauncher\\"),
              "DedicatedServerLauncher-D:_Servers_DedicatedServerLauncher_");
}
