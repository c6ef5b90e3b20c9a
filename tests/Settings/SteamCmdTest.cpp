// SteamCMD: its command line, writing it out from the embedded resource, the failures of
// the launch, and a real run of the stand-in SteamCMD that installs the server.

#include "Support/LogCapture.h"
#include "Support/TestSupport.h"

#include "ResourceIds.h"
#include "SteamCmd.h"
#include "Win32Toolbox/ProcessInfo.h"
#include "Win32Toolbox/ProcessList.h"
#include "Win32Toolbox/RawResource.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

namespace
{
using namespace std::chrono_literals;

// The app whose files "+app_update" installs.
constexpr int32_t c_ServerAppId = 2432910;
// The app under which each Workshop item is downloaded.
constexpr int32_t c_ClientAppId = 2432900;

// A request with the default game folder and the SteamCMD path inside the base folder; the
// remaining strings are empty and the flags false.
dsl::SteamCmdRequest MakeRequest(const std::string& baseFolder)
{
    return {baseFolder, "TarvosDriftlandsDedicatedServer", baseFolder + "steamcmd.exe", c_ServerAppId,
            c_ClientAppId, "", "", false, "", false, false};
}

mode_t ModeOf(const std::string& path)
{
    struct stat info{};
    // All permission bits, setuid, setgid and sticky included; 0 when stat fails, so a missing
    // file never matches 0755.
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Whole-message equality, where capture.Contains is used with parts of messages.
bool Logged(const test::LogCapture& capture, cv::DebugLevel level, cv::CodeNames category, const std::string& text)
{
    for (const test::CapturedEntry& entry : capture.Entries())
    {
        if (entry.m_Level == level && entry.m_Category == category && entry.m_Message == text)
            return true;
    }
    return false;
}

TEST(SteamCmdArguments, AreBuiltPieceByPiece)
{
    struct Case
    {
        const char* m_Name;
        std::string m_Branch;
        std::string m_ModList;
        bool m_Validate;
        int32_t m_ServerAppId;
        int32_t m_ClientAppId;
        const char* m_Expected;
    };
    // Worked example: no branch gives "-beta default", each id adds "+workshop_download_item
    // 2432900 <id>", path and non-numeric pieces add nothing, and a double blank always follows
    // "anonymous".
    const Case cases[] = {
        {"worked example", "", "123,/srv/Mods/local.pak,456", false, c_ServerAppId, c_ClientAppId,
         " +force_install_dir \"/srv/Servers/TarvosDriftlandsDedicatedServer\" +login anonymous  +app_update 2432910"
         " -beta default +workshop_download_item 2432900 123 +workshop_download_item 2432900 456 +quit"},
        {"test branch", "testlive", "", false, c_ServerAppId, c_ClientAppId,
         " +force_install_dir \"/srv/Servers/TarvosDriftlandsDedicatedServer\" +login anonymous  +app_update 2432910"
         " -beta testlive +quit"},
        {"validate", "", "", true, c_ServerAppId, c_ClientAppId,
         " +force_install_dir \"/srv/Servers/TarvosDriftlandsDedicatedServer\" +login anonymous  +app_update 2432910"
         " -beta default validate +quit"},
        {"empty pieces, blanks and a pak name", "testlive", ",, 123 ,abc,,456", true, c_ServerAppId, c_ClientAppId,
         " +force_install_dir \"/srv/Servers/TarvosDriftlandsDedicatedServer\" +login anonymous  +app_update 2432910"
         " -beta testlive validate +workshop_download_item 2432900 123 +workshop_download_item 2432900 456 +quit"},
        {"no Workshop ids: negative, zero, signed, past 64 bits", "", "-5,0,+7,18446744073709551616", false, c_ServerAppId,
         c_ClientAppId,
         " +force_install_dir \"/srv/Servers/TarvosDriftlandsDedicatedServer\" +login anonymous  +app_update 2432910"
         " -beta default +quit"},
        {"only blanks and commas", "", " , ,", false, c_ServerAppId, c_ClientAppId,
         " +force_install_dir \"/srv/Servers/TarvosDriftlandsDedicatedServer\" +login anonymous  +app_update 2432910"
         " -beta default +quit"},
        {"negative ids: server signed, client unsigned", "", "77", false, -7, -1,
         " +force_install_dir \"/srv/Servers/TarvosDriftlandsDedicatedServer\" +login anonymous  +app_update -7"
         " -beta default +workshop_download_item 4294967295 77 +quit"},
    };
    // Unlike mod list validation, bad pieces here are skipped silently; only numbers that can be
    // Workshop ids make download commands.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        dsl::SteamCmdRequest request = MakeRequest("/srv/Servers/");
        request.m_Branch = c.m_Branch;
        request.m_ModList = c.m_ModList;
        request.m_Validate = c.m_Validate;
        // The last case passes -7 and -1: the server id is written signed, and the client id as
        // unsigned 32-bit, so -1 becomes 4294967295.
        request.m_ServerAppId = c.m_ServerAppId;
        request.m_ClientAppId = c.m_ClientAppId;
        EXPECT_EQ(dsl::BuildSteamCmdArguments(request), c.m_Expected);
        // For a server that Wine runs, SteamCMD on Linux is asked for the Windows build first.
        request.m_WindowsPlatform = true;
        // The forced platform comes before every other command, force_install_dir included.
        EXPECT_EQ(dsl::BuildSteamCmdArguments(request), std::string(" +@sSteamCmdForcePlatformType windows") + c.m_Expected);
    }
}

class SteamCmdTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_FALSE(m_Folder.Path().empty()); }

    // Ends in '/', so file and folder names are appended directly.
    std::string Base() const { return m_Folder / "Base/Launcher/"; }

    test::TempFolder m_Folder;
};

TEST_F(SteamCmdTest, WritesTheEmbeddedBootstrapperWhenMissing)
{
    const cv::RawResource resource = cv::LoadRawResource(dsl::IDR_SteamCmdBootstrapper);
    ASSERT_NE(resource.m_Data, nullptr);
    const std::string built = test::ReadFile(test::BinDir() + "/steamcmd.exe");
    ASSERT_FALSE(built.empty());
    // The embedded resource must match the steamcmd.exe built beside the tests byte for byte.
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(resource.m_Data), resource.m_Size), built);

    test::LogCapture capture;
    const std::string path = Base() + "steamcmd.exe";
    ASSERT_TRUE(dsl::EnsureSteamCmdPresent(Base(), path));
    EXPECT_TRUE(test::ReadFile(path) == built);
    // Written with execute bits, so it can be started right away.
    EXPECT_EQ(ModeOf(path), 0755u);
    EXPECT_TRUE(Logged(capture, cv::e_Important, cv::e_DedicatedServerLauncher,
                       "'" + path + "' does not exist, going to create it"));
}

TEST_F(SteamCmdTest, AnExistingFileIsUsedAsItIs)
{
    const std::string path = Base() + "steamcmd.exe";
    // A file already there is neither checked nor replaced, whatever it holds.
    ASSERT_TRUE(test::WriteFile(path, "damaged"));
    test::LogCapture capture;
    ASSERT_TRUE(dsl::EnsureSteamCmdPresent(Base(), path));
    EXPECT_EQ(test::ReadFile(path), "damaged");
    // Nothing is logged when the file is already there.
    EXPECT_TRUE(capture.MessagesOf(cv::e_DedicatedServerLauncher).empty());
}

TEST_F(SteamCmdTest, ABaseFolderThatCannotBeCreatedFailsAndKeepsTheValidation)
{
    ASSERT_TRUE(test::WriteFile(m_Folder / "file", "a file, not a folder"));
    // The base folder would sit under a regular file, so it cannot be created.
    dsl::SteamCmdRequest request = MakeRequest(m_Folder / "file/Launcher/");
    request.m_Validate = true;
    test::LogCapture capture;
    EXPECT_FALSE(dsl::RunSteamCmd(request));
    EXPECT_TRUE(Logged(capture, cv::e_DataError, cv::e_DedicatedServerLauncher,
                       "Failed accessing/creating the directory '" + request.m_BaseFolder));
    // The validation request stays pending, since no run was tried.
    EXPECT_TRUE(request.m_Validate);
    EXPECT_FALSE(test::FileExists(request.m_SteamCmdPath));
}

TEST_F(SteamCmdTest, AWriteCutShortLeavesNoFileBehind)
{
    // A file-size limit below the bootstrapper's size makes the write fail half-way.
    struct sigaction ignore{}, previousAction{};
    ignore.sa_handler = SIG_IGN;
    // Writing past the file-size limit raises SIGXFSZ, which ends the process by default; ignored,
    // the write fails instead.
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previousAction), 0);
    rlimit previousLimit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
    rlimit small = previousLimit;
    small.rlim_cur = 4096;

    test::LogCapture capture;
    const std::string path = Base() + "steamcmd.exe";
    // The limit is set just before the call and lifted right after, so only the bootstrapper write
    // is cut short.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = dsl::EnsureSteamCmdPresent(Base(), path);
    ::setrlimit(RLIMIT_FSIZE, &previousLimit);
    ::sigaction(SIGXFSZ, &previousAction, nullptr);

    EXPECT_FALSE(written);
    EXPECT_TRUE(Logged(capture, cv::e_DataError, cv::e_DedicatedServerLauncher,
                       "Failed saving SteamCMD.exe to '" + path));
    // Left in place it would be taken for SteamCMD on every later run.
    EXPECT_FALSE(test::FileExists(path));
    // Once the limit is gone, a second attempt writes the whole file.
    EXPECT_TRUE(dsl::EnsureSteamCmdPresent(Base(), path));
    EXPECT_EQ(ModeOf(path), 0755u);
}

TEST_F(SteamCmdTest, ASteamCmdThatCannotRunShowsTheMessageBox)
{
    dsl::SteamCmdRequest request = MakeRequest(Base());
    request.m_Validate = true;
    // A file without execute bits is used as it is, so the start itself fails.
    ASSERT_TRUE(test::WriteFile(request.m_SteamCmdPath, "not executable"));
    ASSERT_EQ(::chmod(request.m_SteamCmdPath.c_str(), 0644), 0);

    test::LogCapture capture;
    EXPECT_FALSE(dsl::RunSteamCmd(request));
    // The attempt used the validation up.
    EXPECT_FALSE(request.m_Validate);
    // The command line is logged before the start, validate included.
    EXPECT_TRUE(Logged(capture, cv::e_Important, cv::e_DedicatedServerLauncher,
                       "Starting SteamCMD with ' +force_install_dir \"" + Base() +
                           "TarvosDriftlandsDedicatedServer\" +login anonymous  +app_update 2432910 -beta default validate +quit'"));
    EXPECT_TRUE(Logged(capture, cv::e_Important, cv::e_Server,
                       "[MessageBox] Message 'Failed running SteamCMD.exe, please check that the executable is "
                       "present in the '" + Base() +
                           "' folder, or use -basefolder to point to the correct location.' was answered by '0' "));
}

TEST_F(SteamCmdTest, ABranchOrFolderThatWouldAddCommandsIsRefused)
{
    struct Case
    {
        const char* m_GameFolder;
        const char* m_Branch;
    };
    // A blank in the branch could add a command, and a quote in the branch or folder could close
    // the quoted folder and start new commands.
    const Case cases[] = {
        {"TarvosDriftlandsDedicatedServer", "testlive +runscript /tmp/x.txt"},
        {"TarvosDriftlandsDedicatedServer", "test\"live"},
        {"Server\" +app_update 1 \"", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Branch);
        dsl::SteamCmdRequest request = MakeRequest(Base());
        request.m_GameFolder = c.m_GameFolder;
        request.m_Branch = c.m_Branch;
        test::LogCapture capture;
        EXPECT_FALSE(dsl::RunSteamCmd(request));
        EXPECT_TRUE(capture.Contains(cv::e_DedicatedServerLauncher, "Refusing to start SteamCMD"));
        // Refused before starting: the command line is never logged.
        EXPECT_FALSE(capture.Contains(cv::e_DedicatedServerLauncher, "Starting SteamCMD with"));
    }
}

// The stand-in SteamCMD, written out from the launcher's resource and started as the
// launcher starts it, installs the server and the Workshop items.
TEST_F(SteamCmdTest, InstallsTheServerAndTheWorkshopItems)
{
    dsl::SteamCmdRequest request = MakeRequest(Base());
    request.m_GameFolder = "Server Folder";  // a blank inside the quoted folder
    request.m_Branch = "testlive";
    // Blanks, a local path and an empty piece: only 123 and 456 should be downloaded.
    request.m_ModList = " 123 ,/srv/Mods/local.pak,,456";
    request.m_Validate = true;
    const std::string serverFolder = Base() + "Server Folder/";
    const std::string log = Base() + "steamcmd.log";
    const auto finishedRuns = [&] {
        const std::string text = test::ReadFile(log);
        size_t count = 0;
        for (size_t at = text.find("] Done\n"); at != std::string::npos; at = text.find("] Done\n", at + 1))
            ++count;
        return count;
    };

    // RunSteamCmd returns once SteamCMD has started, so the install is awaited through its log.
    ASSERT_TRUE(dsl::RunSteamCmd(request));
    // The validation is used up by this run.
    EXPECT_FALSE(request.m_Validate);
    EXPECT_EQ(ModeOf(request.m_SteamCmdPath), 0755u);
    ASSERT_TRUE(test::WaitFor([&] { return finishedRuns() == 1; }, 30s)) << test::ReadFile(log);
    // Both the game's server program and the top-level server program must exist after the
    // install.
    EXPECT_TRUE(test::FileExists(serverFolder + "TarvosSandbox/Binaries/Win64/TarvosSandboxServer-Win64-Test.exe"));
    EXPECT_TRUE(test::FileExists(serverFolder + "TarvosSandboxServer.exe"));
    const std::string workshop = serverFolder + "steamapps/workshop/content/2432900/";
    EXPECT_TRUE(test::FileExists(workshop + "123/StandInMod123.pak"));
    // One folder per id, under the client app id; the local path downloaded nothing.
    EXPECT_TRUE(test::FileExists(workshop + "456/StandInMod456.pak"));
    const std::string firstRun = test::ReadFile(log);
    EXPECT_NE(firstRun.find("Updating app 2432910 -beta testlive (validate)"), std::string::npos) << firstRun;

    // The next run no longer validates.
    ASSERT_TRUE(dsl::RunSteamCmd(request));
    ASSERT_TRUE(test::WaitFor([&] { return finishedRuns() == 2; }, 30s)) << test::ReadFile(log);
    // Cutting off the first run's text leaves only what the second run added to the log.
    const std::string secondRun = test::ReadFile(log).substr(firstRun.size());
    EXPECT_NE(secondRun.find("Updating app 2432910 -beta testlive (no validate)"), std::string::npos) << secondRun;

    // Both runs have ended before the folder goes.
    EXPECT_TRUE(test::WaitFor([&] { return cv::FindProcessByPath(request.m_SteamCmdPath) == 0; }, 30s));
}
}  // namespace

// A SteamCMD of the operator's (a packaged one, or Valve's steamcmd.sh) runs as it is:
// nothing is written out for it, its output is kept, and its process group tells that
// it still works even though a script runs as its interpreter.
TEST_F(SteamCmdTest, AnOperatorsSteamCmdRunsAsItIsAndItsGroupShowsItWorking)
{
    // The script echoes its arguments and then waits for the release file.
    const std::string script = m_Folder / "opt/steamcmd/steamcmd.sh";
    const std::string release = m_Folder / "release";
    ASSERT_TRUE(test::WriteFile(script, "#!/bin/sh\necho \"SteamCMD for Linux: $*\"\n"
                                        "while [ ! -e '" + release + "' ]; do sleep 0.1; done\n"));
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    dsl::SteamCmdRequest request = MakeRequest(Base());
    request.m_SteamCmdPath = script;
    request.m_OperatorsSteamCmd = true;
    request.m_WindowsPlatform = true;
    // The operator's SteamCMD has its output kept in this file.
    request.m_OutputFile = Base() + "Logs/SteamCMD.txt";

    uint32_t group = 0;
    // The out-parameter gets the process group of the run.
    ASSERT_TRUE(dsl::RunSteamCmd(request, &group));
    // Nothing is written out for an operator's SteamCMD.
    EXPECT_FALSE(test::FileExists(Base() + "steamcmd.exe"));
    ASSERT_NE(group, 0u);
    EXPECT_TRUE(cv::IsGroupAlive(group));
    // No process has the script's path, since the script runs as its interpreter, yet the group
    // shows the run still working.
    EXPECT_EQ(cv::FindProcessByPath(script), 0u) << "a script runs as its interpreter";
    // Its echo shows the forced platform reached the script first.
    ASSERT_TRUE(test::WaitFor([&] { return test::ReadFile(request.m_OutputFile).find("SteamCMD for Linux: +@sSteamCmdForcePlatformType windows +force_install_dir") != std::string::npos; }, 30s))
        << test::ReadFile(request.m_OutputFile);
    // The output file opens with the run's header: 24 characters of time, then "] ", the script
    // path and its arguments.
    EXPECT_EQ(test::ReadFile(request.m_OutputFile).find("] " + script + " +@sSteamCmdForcePlatformType windows"), 24u)
        << "the run begins with its time and command line";
    ASSERT_TRUE(test::WriteFile(release, ""));
    // After release the script ends, and with it the whole group.
    EXPECT_TRUE(test::WaitFor([&] { return !cv::IsGroupAlive(group); }, 30s));
}
