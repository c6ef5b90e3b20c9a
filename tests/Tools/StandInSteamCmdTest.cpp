// The stand-in SteamCMD, run as the launcher runs it: installs, Workshop items, its log,
// its rejections and its fault switches.

#include "Support/TestSupport.h"
#include "Tools/ToolsTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace
{
using namespace std::chrono_literals;

size_t CountOf(const std::string& text, const std::string& needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// Each pair is a path under the install folder and the file of the same content in the build
// folder.
const char* const s_InstalledFiles[][2] = {
    {"TarvosSandboxServer.exe", "TarvosSandboxServer.exe"},
    {"TarvosSandbox/Binaries/Win64/TarvosSandboxServer-Win64-Test.exe", "TarvosSandboxServer-Win64-Test.exe"},
    {"TarvosSandbox/Binaries/Win64/Corvane.dll", "Corvane.dll"},
};

class StandInSteamCmdTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Base.Path().empty());
        // Its log and switches live beside it, so every test gets its own copy.
        std::error_code error;
        std::filesystem::copy_file(test::BinDir() + "/steamcmd.exe", m_SteamCmd, error);
        ASSERT_FALSE(error) << error.message();
    }

    std::vector<std::string> CommandLine(const std::string& branch, bool validate, const std::vector<std::string>& items) const
    {
        // The order follows the launcher: login, folder, app and branch, an optional validate,
        // then one triple per Workshop item, and +quit last; a command line without +quit is
        // rejected.
        std::vector<std::string> arguments = {m_SteamCmd, "+login", "anonymous", "+force_install_dir", m_ServerFolder,
                                              "+app_update", "2432910", "-beta", branch};
        if (validate)
            arguments.push_back("validate");
        for (const std::string& item : items)
            arguments.insert(arguments.end(), {"+workshop_download_item", "2432900", item});
        arguments.push_back("+quit");
        return arguments;
    }

    int Run(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) const
    {
        // The program's output goes to steamcmd.out, which the tests read for messages and failure
        // details.
        return test::RunProgram(arguments, 30s, environment, m_Base / "steamcmd.out");
    }

    std::string Log() const { return test::ReadFile(m_Base / "steamcmd.log"); }
    // Only the server binary is checked, as the sign that an install happened.
    bool Installed() const { return test::FileExists(m_ServerFolder + "/TarvosSandbox/Binaries/Win64/TarvosSandboxServer-Win64-Test.exe"); }

    test::TempFolder m_Base;
    const std::string m_SteamCmd = m_Base / "steamcmd.exe";
    // Not created until an install; the rejection test relies on its absence.
    const std::string m_ServerFolder = m_Base / "TarvosDriftlandsDedicatedServer";
};

TEST_F(StandInSteamCmdTest, InstallsTheServerAndWorkshopItems)
{
    // Item ids may carry a sign ("-5"), unlike app ids, which the rejection cases refuse.
    ASSERT_EQ(Run(CommandLine("testlive", true, {"123", "-5"})), 0) << test::ReadFile(m_Base / "steamcmd.out");

    for (const auto& file : s_InstalledFiles)
    {
        SCOPED_TRACE(file[0]);
        const std::string path = m_ServerFolder + "/" + file[0];
        struct stat info{};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        // Installed files must be executable with exactly 0755 permissions.
        EXPECT_EQ(info.st_mode & 0777, 0755u);
        EXPECT_EQ(::access(path.c_str(), X_OK), 0);
        EXPECT_EQ(test::ReadFile(path), test::ReadFile(test::BinDir() + "/" + file[1])) << "the carried bytes differ from the build";
    }
    for (const char* item : {"123", "-5"})
    {
        SCOPED_TRACE(item);
        const std::string folder = m_ServerFolder + "/steamapps/workshop/content/2432900/" + item;
        int paks = 0;
        std::error_code error;
        // The error code is ignored, so a missing folder yields no entries and the check below
        // fails.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            paks += entry.path().extension() == ".pak" && entry.is_regular_file() ? 1 : 0;
        EXPECT_GE(paks, 1);
        EXPECT_NE(Log().find("Workshop item " + std::string(item) + " of app 2432900"), std::string::npos);
    }
    EXPECT_NE(Log().find("Updating app 2432910 -beta testlive (validate)"), std::string::npos) << Log();

    // A second run appends to the log and replaces each file by a new one (a new inode),
    // leaving no temporary files behind.
    const std::string server = m_ServerFolder + "/" + s_InstalledFiles[1][0];
    struct stat before{};
    ASSERT_EQ(::stat(server.c_str(), &before), 0);
    ASSERT_EQ(Run(CommandLine("default", false, {})), 0);
    struct stat after{};
    ASSERT_EQ(::stat(server.c_str(), &after), 0);
    // A different inode shows the file was replaced by a new one, not rewritten in place.
    EXPECT_NE(before.st_ino, after.st_ino);
    // The first run's line is still there, so the log was appended to.
    EXPECT_NE(Log().find("Updating app 2432910 -beta testlive (validate)"), std::string::npos);
    EXPECT_NE(Log().find("Updating app 2432910 -beta default (no validate)"), std::string::npos) << Log();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_ServerFolder + "/TarvosSandbox/Binaries/Win64", error))
        EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos) << entry.path();
}

// Each platform's files are the build's own, and either installation replaces the other
// file by file, each as a new file renamed over the old one.
TEST_F(StandInSteamCmdTest, InstallsTheWindowsServerWhenTheCommandLineForcesIt)
{
    std::vector<std::string> windows = CommandLine("default", false, {});
    // The platform switch goes right after the program path, as the first two arguments, the only
    // place it is accepted.
    windows.insert(windows.begin() + 1, {"+@sSteamCmdForcePlatformType", "windows"});
    const std::string output = m_Base / "steamcmd.out";
    // An empty Windows build folder means the build has no Windows server.
    if (std::string(STANDIN_WINDOWS_BIN_DIR).empty())
    {
        // Built without a Windows compiler: it says so instead of installing the wrong server.
        EXPECT_EQ(Run(windows), 1);
        EXPECT_NE(test::ReadFile(output).find("Error! App '2432910' state is 0x602 after update job."), std::string::npos);
        EXPECT_NE(Log().find("carries no Windows server"), std::string::npos) << Log();
        return;
    }

    struct Step
    {
        const char* m_Platform;
        bool m_Windows;
    };
    // Windows, then Linux, then Windows again, so each platform replaces the other's files once.
    const Step steps[] = {{"Windows", true}, {"Linux", false}, {"Windows", true}};
    std::vector<ino_t> previousInodes;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.m_Platform);
        const std::string installedLine = std::string("Installed the ") + step.m_Platform + " server\n";
        // Counted before the run, so earlier lines of the same text do not matter.
        const size_t installedBefore = CountOf(Log(), installedLine);
        ASSERT_EQ(Run(step.m_Windows ? windows : CommandLine("default", false, {})), 0) << test::ReadFile(output);
        EXPECT_NE(test::ReadFile(output).find("Success! App '2432910' fully installed."), std::string::npos);
        EXPECT_EQ(CountOf(Log(), installedLine), installedBefore + 1) << Log();
        const std::string builtFolder = step.m_Windows ? std::string(STANDIN_WINDOWS_BIN_DIR) : test::BinDir();
        std::vector<ino_t> inodes;
        for (const auto& file : s_InstalledFiles)
        {
            SCOPED_TRACE(file[0]);
            const std::string path = m_ServerFolder + "/" + file[0];
            EXPECT_EQ(test::ReadFile(path), test::ReadFile(builtFolder + "/" + file[1])) << "not the " << step.m_Platform << " build";
            struct stat info{};
            ASSERT_EQ(::stat(path.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0755u);
            inodes.push_back(info.st_ino);
        }
        // Inodes are compared by position in s_InstalledFiles; the first step has no previous list
        // and skips this.
        for (size_t i = 0; i < previousInodes.size(); ++i)
            EXPECT_NE(inodes[i], previousInodes[i]) << s_InstalledFiles[i][0] << " was rewritten in place";
        previousInodes = inodes;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_ServerFolder + "/TarvosSandbox/Binaries/Win64", error))
        EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos) << entry.path();
}

TEST_F(StandInSteamCmdTest, RejectsCommandLinesItDoesNotUnderstand)
{
    const std::string dir = m_ServerFolder;
    struct Case
    {
        const char* m_What;
        std::vector<std::string> m_Arguments;
    };
    const Case cases[] = {
        {"no +quit", {"+login", "anonymous", "+force_install_dir", dir, "+app_update", "1", "-beta", "default"}},
        {"item id with a path", {"+login", "anonymous", "+force_install_dir", dir, "+workshop_download_item", "2", "../../x", "+quit"}},
        {"item id not a number", {"+login", "anonymous", "+force_install_dir", dir, "+workshop_download_item", "2", "12a", "+quit"}},
        {"item id missing", {"+login", "anonymous", "+force_install_dir", dir, "+workshop_download_item", "2", "+quit"}},
        {"app id with a sign", {"+login", "anonymous", "+force_install_dir", dir, "+workshop_download_item", "-2", "5", "+quit"}},
        {"unknown command", {"+login", "anonymous", "+force_install_dir", dir, "+run_script", "x", "+quit"}},
        {"no install folder", {"+login", "anonymous", "+app_update", "1", "+quit"}},
        {"empty install folder", {"+login", "anonymous", "+force_install_dir", "", "+app_update", "1", "+quit"}},
        {"named login", {"+login", "someone", "secret", "+force_install_dir", dir, "+app_update", "1", "+quit"}},
        {"unknown option", {"+login", "anonymous", "+force_install_dir", dir, "+app_update", "1", "-betapassword", "x", "+quit"}},
        {"-beta without branch", {"+login", "anonymous", "+force_install_dir", dir, "+app_update", "1", "-beta", "+quit"}},
        {"command after +quit", {"+login", "anonymous", "+force_install_dir", dir, "+quit", "+app_update", "1"}},
        // The platform may be forced to Windows only, and only by the first two arguments.
        {"platform later", {"+force_install_dir", dir, "+@sSteamCmdForcePlatformType", "windows", "+login", "anonymous", "+app_update", "1", "+quit"}},
        {"platform linux", {"+@sSteamCmdForcePlatformType", "linux", "+force_install_dir", dir, "+login", "anonymous", "+app_update", "1", "+quit"}},
        {"platform in capitals", {"+@sSteamCmdForcePlatformType", "Windows", "+force_install_dir", dir, "+login", "anonymous", "+quit"}},
        {"platform twice", {"+@sSteamCmdForcePlatformType", "windows", "+@sSteamCmdForcePlatformType", "windows", "+login", "anonymous", "+quit"}},
        {"platform without a value", {"+@sSteamCmdForcePlatformType"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        std::vector<std::string> arguments = {m_SteamCmd};
        arguments.insert(arguments.end(), c.m_Arguments.begin(), c.m_Arguments.end());
        const size_t rejectionsBefore = CountOf(Log(), "Command line rejected");
        // Every rejection exits with code 2 and adds one "Command line rejected" line to the log.
        EXPECT_EQ(Run(arguments), 2);
        EXPECT_EQ(CountOf(Log(), "Command line rejected"), rejectionsBefore + 1);
        // The install folder must not exist after any rejected run.
        EXPECT_FALSE(test::FileExists(dir)) << "nothing may be installed";
        EXPECT_FALSE(test::FileExists(m_Base.Path() + "x"));
    }
}

TEST_F(StandInSteamCmdTest, FaultSwitchesFromItsFileAndTheEnvironment)
{
    struct Case
    {
        const char* m_File;
        std::vector<std::string> m_Environment;
        int m_ExitCode;
        bool m_Installs;
    };
    // Mode=fail exits 1 and noinstall exits 0, both without installing; the environment overrides
    // the file, and a comment line switches nothing.
    const Case cases[] = {
        {"Mode=fail\n", {}, 1, false},
        {"Mode=noinstall\r\n", {}, 0, false},
        {"", {"STANDIN_STEAMCMD_MODE=fail"}, 1, false},
        {"Mode=fail\n", {"STANDIN_STEAMCMD_MODE=normal"}, 0, true},  // the environment wins
        {"# nothing switched\n", {}, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.m_File) + (c.m_Environment.empty() ? "" : c.m_Environment[0]));
        std::error_code error;
        // Cleared before each case, so Installed and the item folder reflect only this run.
        std::filesystem::remove_all(m_ServerFolder, error);
        ASSERT_TRUE(test::WriteFile(m_Base / "StandInSteamCmd.cfg", c.m_File));
        EXPECT_EQ(Run(CommandLine("default", false, {"7"}), c.m_Environment), c.m_ExitCode);
        EXPECT_EQ(Installed(), c.m_Installs);
        EXPECT_EQ(test::FileExists(m_ServerFolder + "/steamapps/workshop/content/2432900/7"), c.m_Installs);
    }
}

TEST_F(StandInSteamCmdTest, DelayKeepsItRunningBeforeItInstalls)
{
    ASSERT_TRUE(test::WriteFile(m_Base / "StandInSteamCmd.cfg", "DelayMs=1500\n"));
    // Started without waiting, so the delay can be observed while it runs.
    const pid_t pid = test::StartProgram(CommandLine("default", false, {}));
    ASSERT_NE(pid, 0);
    int status = 0;
    // Still running after 500 ms of a 1500 ms delay, with nothing installed yet.
    EXPECT_FALSE(test::WaitForChild(pid, 500ms, status)) << "it ended before its delay";
    EXPECT_FALSE(Installed());
    ASSERT_TRUE(test::WaitForChild(pid, 30s, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(Installed());
    EXPECT_NE(Log().find("Delaying 1500 ms"), std::string::npos);
}
}  // namespace
