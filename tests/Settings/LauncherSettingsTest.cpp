/*
 * Drives the launcher through test::LauncherFixture and its cv::MemoryDialog, checking how
 * settings move between the engine, server settings and game INI files, the launcher's
 * ServerSettings in memory, and the dialog's controls. On load, each key clamps or replaces an
 * invalid value by its own rule. A save writes each key as its own section block and must leave
 * the files byte-identical when nothing changed, and a refresh takes a file's values only once the
 * file changes. Saves that switch the branch or ask for validation also start SteamCMD, made to
 * exit at once by QuietSteamCmd. Other tests cover a partial save failure and pasted mod text.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ResourceIds.h"
#include "Support/Launcher/LauncherFixture.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"

using namespace dsl;

namespace
{
// The seconds in one day, the offset that a saved time of day carries when it is read back.
constexpr uint64_t c_Day = 86400;

// Lets expectations for the pickers and ServerSettings be written in seconds.
cv::Duration Seconds(uint64_t seconds)
{
    return cv::DurationFromSeconds(seconds);
}

// Counts the lines of a file that equal the text.
int CountLines(const std::string& content, const std::string& line)
{
    int count = 0;
    size_t at = 0;
    while ((at = content.find(line + "\r\n", at)) != std::string::npos)
    {
        // A match counts only where a line begins, at the start or after '\n', and only if it ends
        // in CRLF. So "X[A]\r\n" or an LF-ended line is not counted.
        if (at == 0 || content[at - 1] == '\n')
            ++count;
        // Stepping past the text is enough, because the next counted match needs a line break
        // before it anyway.
        at += line.size();
    }
    return count;
}

// SteamCMD must never run for real in these tests: a stand-in that exits at once.
class QuietSteamCmd
{
public:
    QuietSteamCmd() { ::setenv("STANDIN_STEAMCMD_MODE", "noinstall", 1); }
    // Removing the variable on destruction keeps later tests in the same process from inheriting
    // the mode.
    ~QuietSteamCmd() { ::unsetenv("STANDIN_STEAMCMD_MODE"); }
};
}  // namespace

TEST(LauncherSettings, LoadReadsEachKeyByItsRule)
{
    struct Case
    {
        const char* m_File;  // e, s or g
        std::string m_Content;
        int m_Control;
        std::string m_ControlText;
        // Checked against the launcher's ServerSettings, which can differ from what the control
        // shows, as for MaxPlayers=100.
        std::function<bool(const ServerSettings&)> m_Memory;
    };
    // serverRegion 9 and -3 land on 5 and 0. MaxPlayers=100 stays visible in its control while
    // memory holds 70. Port=7800x is not a number, so 7777 stays, and Port=7800 shows 7801 as the
    // raw UDP port. An invalid multihome address turns multihome off. A backup limit of 0 and a
    // non-numeric RconMaxKarma fall back to 7 and 60.
    const Case cases[] = {
        {"s", "[ServerSettings]\r\nserverRegion=9\r\n", IDC_Region, "5 - Japan",
         [](const ServerSettings& s) { return s.m_Region == 5; }},
        {"s", "[ServerSettings]\r\nserverRegion=-3\r\n", IDC_Region, "0 - Europe",
         [](const ServerSettings& s) { return s.m_Region == 0; }},
        {"g", "[/Script/Engine.GameSession]\r\nMaxPlayers=100\r\n", IDC_MaxPlayers, "100",
         [](const ServerSettings& s) { return s.m_MaxPlayers == 70; }},
        {"g", "[RconPlugin]\r\nRconEnabled=True\r\n", IDC_MaxPlayers, "30",
         [](const ServerSettings& s) { return s.m_MaxPlayers == 30 && s.m_RconEnabled; }},
        {"e", "[URL]\r\nPort=7800x\r\n", IDC_GamePort, "7777", [](const ServerSettings& s) { return s.m_GamePort == 7777; }},
        {"e", "[URL]\r\nPort=7800\r\n", IDC_RawUdpPort, "7801", [](const ServerSettings& s) { return s.m_GamePort == 7800; }},
        {"e", "[OnlineSubsystemSteam]\r\nGameServerQueryPort= 27016 \r\n", IDC_QueryPort, "27016",
         [](const ServerSettings& s) { return s.m_QueryPort == 27016; }},
        {"e", "[OnlineSubsystem]\r\nDedicatedServerLauncherMultihomeEnabled=True\r\nDedicatedServerLauncherMultihomeIP=not-an-address\r\n",
         IDC_MultihomeAddress, "", [](const ServerSettings& s) { return !s.m_MultihomeEnabled; }},
        {"s", "[ServerSettings]\r\nDedicatedServerLauncherBackupTrimmingLimit=0\r\n", IDC_BackupDays, "7",
         [](const ServerSettings& s) { return s.m_BackupDays == 7; }},
        {"s", "[ServerSettings]\r\nDedicatedServerLauncherBackupPath=/srv/Backups/Server\r\n", IDC_BackupFolder,
         "/srv/Backups/Server", [](const ServerSettings& s) { return s.m_BackupPath == "/srv/Backups/Server"; }},
        {"s", "[ServerSettings]\r\nDedicatedServerLauncherSteamBranch=testlive\r\n", IDC_ModList, "",
         [](const ServerSettings& s) { return s.m_Branch == "testlive"; }},
        {"g", "[RconPlugin]\r\nRconPort=25580\r\nRconMaxKarma=abc\r\n", IDC_RconMaxKarma, "60",
         [](const ServerSettings& s) { return s.m_RconPort == 25580 && s.m_RconMaxKarma == 60; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Content);
        // Built with false, the fixture has no window until CreateWindow, which comes after the
        // file below is written.
        test::LauncherFixture fixture(false);
        // The tag's first letter picks the file: e for the engine file, s for the server settings
        // file, and anything else for the game file.
        const std::string file = c.m_File[0] == 'e'   ? fixture.Paths().m_EngineIni
                                 : c.m_File[0] == 's' ? fixture.Paths().m_ServerSettingsIni
                                                      : fixture.Paths().m_GameIni;
        fixture.WriteIni(file, c.m_Content);
        ASSERT_TRUE(fixture.CreateWindow());
        EXPECT_EQ(fixture.Window().GetText(c.m_Control), c.m_ControlText);
        EXPECT_TRUE(c.m_Memory(fixture.Launcher().GetSettings()));
    }
}

TEST(LauncherSettings, BranchAndMultihomeReachTheirControls)
{
    test::LauncherFixture fixture(false);
    fixture.WriteIni(fixture.Paths().m_ServerSettingsIni, "[ServerSettings]\r\nDedicatedServerLauncherSteamBranch=x\r\n");
    fixture.WriteIni(fixture.Paths().m_EngineIni,
                     "[OnlineSubsystem]\r\nDedicatedServerLauncherMultihomeEnabled=True\r\n"
                     "DedicatedServerLauncherMultihomeIP=10.0.0.5\r\n");
    ASSERT_TRUE(fixture.CreateWindow());
    // A non-empty branch such as x selects the test-live button rather than the default one.
    EXPECT_FALSE(fixture.Window().IsChecked(IDC_BranchDefault));
    EXPECT_TRUE(fixture.Window().IsChecked(IDC_BranchTestLive));
    EXPECT_TRUE(fixture.Window().IsChecked(IDC_Multihome));
    EXPECT_EQ(fixture.Window().GetText(IDC_MultihomeAddress), "10.0.0.5");
}

TEST(LauncherSettings, InvalidLoadedValueKeepsSaveDisabled)
{
    test::LauncherFixture fixture(false);
    fixture.WriteIni(fixture.Paths().m_GameIni, "[/Script/Engine.GameSession]\r\nMaxPlayers=100\r\n");
    ASSERT_TRUE(fixture.CreateWindow());
    cv::MemoryDialog& window = fixture.Window();
    window.Type(IDC_ServerName, "A name long enough");
    window.Type(IDC_AdminPassword, "secret-admin");
    // The out-of-range 100 loaded from the game file marks its check icon failed and keeps Save
    // off, even with a valid name and password. Typing 40 lowers it to a warning and enables Save.
    EXPECT_EQ(window.GetIcon(IDC_MaxPlayersCheck), IDI_Failed);
    EXPECT_FALSE(window.IsEnabled(IDC_SaveChanges));
    window.Type(IDC_MaxPlayers, "40");
    EXPECT_EQ(window.GetIcon(IDC_MaxPlayersCheck), IDI_Warning);
    EXPECT_TRUE(window.IsEnabled(IDC_SaveChanges));
}

TEST(LauncherSettings, DurationsRoundTripThroughTheFiles)
{
    QuietSteamCmd quiet;
    test::LauncherFixture fixture;
    cv::MemoryDialog& window = fixture.Window();
    // Nothing saved yet: the pickers show their defaults.
    EXPECT_EQ(window.GetDateTime(IDC_RestartTime), Seconds(21600));
    EXPECT_EQ(window.GetDateTime(IDC_WarningDelay1), Seconds(600));
    EXPECT_EQ(window.GetDateTimeFormat(IDC_WarningDelay3), "HH:mm");

    window.Type(IDC_ServerName, "A name long enough");
    window.Type(IDC_AdminPassword, "secret-admin");
    ASSERT_TRUE(fixture.Launcher().SaveSettings());
    const std::string saved = test::ReadFile(fixture.Paths().m_ServerSettingsIni);
    // The 06:00 restart is saved as 86400 + 21600 = 108000, and 86700 is 86400 + 300, a
    // five-minute second warning.
    EXPECT_NE(saved.find("DedicatedServerLauncherAutoRestartTime=108000\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("DedicatedServerLauncherAutoRestartWarningDelay2=86700\r\n"), std::string::npos);

    fixture.Launcher().RefreshWindow();
    // Read back, the picker shows 06:00 of the day after the epoch: the time of day is kept.
    EXPECT_EQ(window.GetDateTime(IDC_RestartTime) % cv::TICKS_PerDay, Seconds(21600));
    EXPECT_EQ(window.GetDateTime(IDC_RestartTime), Seconds(c_Day + 21600));
    EXPECT_EQ(fixture.Launcher().GetSettings().m_RestartTime, Seconds(c_Day + 21600));

    // A saved 0 reads back as 21600 s with no day offset, the same value the picker showed before
    // anything was saved.
    fixture.WriteIni(fixture.Paths().m_ServerSettingsIni, "[ServerSettings]\r\nDedicatedServerLauncherAutoRestartTime=0\r\n");
    fixture.Launcher().RefreshWindow();
    EXPECT_EQ(window.GetDateTime(IDC_RestartTime), Seconds(21600));
}

TEST(LauncherSettings, SaveWritesEveryBlockInItsOrderAndLoadsItBack)
{
    QuietSteamCmd quiet;
    test::LauncherFixture fixture;
    cv::MemoryDialog& window = fixture.Window();
    window.Type(IDC_ServerName, "My Server Name");
    window.Type(IDC_AdminPassword, "secret-admin");
    // The backslashes typed here are saved and reloaded as forward slashes, as the expected
    // D:/Backups/Server entries show.
    window.Type(IDC_BackupFolder, "D:\\Backups\\Server");
    window.Type(IDC_BackupDays, "3");
    // Index 2 of the region list, which reads back as "2 - Asia".
    window.Select(IDC_Region, 2);
    window.Click(IDC_RconEnabled);
    window.Type(IDC_RconPassword, "rcon pass");
    ASSERT_TRUE(fixture.Launcher().SaveSettings());

    const std::string server = test::ReadFile(fixture.Paths().m_ServerSettingsIni);
    // Each of the 32 keys is a block of its own, because every set appends a block, so the header
    // appears once per entry.
    EXPECT_EQ(CountLines(server, "[ServerSettings]"), 32);
    const char* const order[] = {
        "AdminPassword=secret-admin",
        "DedicatedServerLauncherSteamBranch=",
        "serverRegion=2",
        "DedicatedServerLauncherModList=",
        "DedicatedServerLauncherAutoRestartEnabled=False",
        "DedicatedServerLauncherStartIfNotRunningEnabled=False",
        "DedicatedServerLauncherAutoRestartTime=108000",
        "DedicatedServerLauncherAutoRestartMinimumUpTime=93600",
        "DedicatedServerLauncherBackupEnabled=False",
        "DedicatedServerLauncherBackupPath=D:/Backups/Server",
        "DedicatedServerLauncherBackupTrimmingEnabled=False",
        "DedicatedServerLauncherBackupTrimmingLimit=3",
        "DedicatedServerLauncherScriptEnabled=False",
        "DedicatedServerLauncherScriptPath=",
        "DedicatedServerLauncherAutoRestartWarningMessage1=",
        "DedicatedServerLauncherAutoRestartWarningMessage2=",
        "DedicatedServerLauncherAutoRestartWarningMessage3=",
        "DedicatedServerLauncherAutoRestartWarningDelay1=87000",
        "DedicatedServerLauncherAutoRestartWarningDelay2=86700",
        "DedicatedServerLauncherAutoRestartWarningDelay3=86520",
        "DedicatedServerLauncherSteamCMDDisabled=False",
        "IsBattlEyeEnabled=False",
        "IsVACEnabled=False",
        // The launcher's own limits, kept as loaded (the defaults here).
        "DedicatedServerLauncherEarlyExitSeconds=60",
        "DedicatedServerLauncherCrashLoopLimit=5",
        "DedicatedServerLauncherCrashLoopWindowMinutes=15",
        "DedicatedServerLauncherStopTimeoutSeconds=120",
        "DedicatedServerLauncherSteamCmdStallMinutes=15",
        "DedicatedServerLauncherWebhookUrl=",
        "DedicatedServerLauncherServerRunner=auto",
        "DedicatedServerLauncherWinePrefix=",
        "DedicatedServerLauncherSteamCmdPath=",
    };
    std::string expected;
    // Builds the exact expected file: each entry behind its own header, with CRLF throughout.
    for (const char* entry : order)
        expected += std::string("[ServerSettings]\r\n") + entry + "\r\n";
    EXPECT_EQ(server, expected);

    const std::string game = test::ReadFile(fixture.Paths().m_GameIni);
    // MaxPlayers keeps 30, and RconPort and RconMaxKarma keep 25575 and 60, because the dialog
    // left them untouched.
    EXPECT_EQ(game, "[/Script/Engine.GameSession]\r\nMaxPlayers=30\r\n[RconPlugin]\r\nRconEnabled=True\r\n"
                    "[RconPlugin]\r\nRconPort=25575\r\n[RconPlugin]\r\nRconPassword=rcon pass\r\n"
                    "[RconPlugin]\r\nRconMaxKarma=60\r\n");
    const std::string engine = test::ReadFile(fixture.Paths().m_EngineIni);
    // Only the start of the engine file is fixed, so the entries after the server name are not
    // checked here.
    EXPECT_EQ(engine.find("[OnlineSubsystem]\r\nServerName=My Server Name\r\n"), 0u) << engine;

    // A second launcher reads what the first one wrote.
    test::LauncherFixture reader(false);
    // Pointing the second fixture at the first one's folder and deriving its paths again makes it
    // load the files just written.
    reader.Launcher().GetOptions().m_BaseFolder = fixture.Base();
    reader.Launcher().DerivePathsFromOptions();
    ASSERT_TRUE(reader.CreateWindow());
    const ServerSettings& loaded = reader.Launcher().GetSettings();
    EXPECT_EQ(loaded.m_ServerName, "My Server Name");
    EXPECT_EQ(loaded.m_Region, 2);
    EXPECT_EQ(loaded.m_BackupPath, "D:/Backups/Server");
    EXPECT_EQ(loaded.m_BackupDays, 3);
    EXPECT_TRUE(loaded.m_RconEnabled);
    EXPECT_EQ(reader.Window().GetText(IDC_RconPassword), "rcon pass");
    EXPECT_EQ(reader.Window().GetText(IDC_Region), "2 - Asia");
    // The loaded values match the files, so nothing counts as a change and Save stays off.
    EXPECT_FALSE(reader.Window().IsEnabled(IDC_SaveChanges));
}

TEST(LauncherSettings, SavingTheSameSettingsAgainLeavesEachFileByteIdentical)
{
    QuietSteamCmd quiet;
    test::LauncherFixture fixture(false);
    // The game's own entries and comments, and a file another editor began with a byte-order mark.
    const std::string gameOwn = "; written by the game\r\n[/Script/Engine.GameSession]\r\nbUseLan=False\r\nMaxPlayers=20\r\n";
    fixture.WriteIni(fixture.Paths().m_GameIni, gameOwn);
    // The byte-order mark and the [Core.Log] section are not the launcher's own, yet must survive
    // every save.
    fixture.WriteIni(fixture.Paths().m_EngineIni, "\xEF\xBB\xBF[OnlineSubsystem]\r\nServerName=From another editor\r\n[Core.Log]\r\nLogNet=Warning\r\n");
    fixture.WriteIni(fixture.Paths().m_ServerSettingsIni, "[ServerSettings]\r\nAdminPassword=secret-admin\r\n"
                                                            "DedicatedServerLauncherAutoRestartTime=108000\r\nGameOwnKey=kept\r\n");
    ASSERT_TRUE(fixture.CreateWindow());
    EXPECT_EQ(fixture.Window().GetText(IDC_ServerName), "From another editor");
    // The first save may rewrite the files; every later save must reproduce exactly these bytes.
    ASSERT_TRUE(fixture.Launcher().SaveSettings());

    const std::string files[] = {fixture.Paths().m_EngineIni, fixture.Paths().m_ServerSettingsIni, fixture.Paths().m_GameIni};
    std::vector<std::string> first;
    for (const std::string& file : files)
        first.push_back(test::ReadFile(file));
    EXPECT_EQ(first[0].rfind("\xEF\xBB\xBF", 0), 0u) << "the byte-order mark stays";
    EXPECT_EQ(CountLines(first[0], "ServerName=From another editor"), 1);
    EXPECT_NE(first[0].find("[Core.Log]\r\nLogNet=Warning\r\n"), std::string::npos);
    EXPECT_NE(first[1].find("GameOwnKey=kept\r\n"), std::string::npos);
    EXPECT_EQ(first[2].rfind("; written by the game\r\n[/Script/Engine.GameSession]\r\nbUseLan=False\r\n", 0), 0u);

    for (int save = 2; save <= 4; ++save)
    {
        SCOPED_TRACE(save);
        // Reading the settings back between saves means any drift between load and save would show
        // up as a changed byte.
        fixture.Launcher().RefreshWindow();
        ASSERT_TRUE(fixture.Launcher().SaveSettings());
        for (size_t i = 0; i < std::size(files); ++i)
            EXPECT_EQ(test::ReadFile(files[i]), first[i]) << files[i];
    }
    // Each launcher key appears once, even though the file held its own AutoRestartTime line
    // before the first save.
    EXPECT_EQ(CountLines(first[1], "DedicatedServerLauncherAutoRestartTime=108000"), 1) << first[1];
    EXPECT_EQ(CountLines(first[1], "DedicatedServerLauncherAutoRestartWarningDelay1=87000"), 1) << first[1];
}

TEST(LauncherSettings, RefreshKeepsEditsUntilTheFileChanges)
{
    test::LauncherFixture fixture(false);
    fixture.WriteIni(fixture.Paths().m_EngineIni, "[OnlineSubsystem]\r\nServerName=From the file\r\n");
    ASSERT_TRUE(fixture.CreateWindow());
    cv::MemoryDialog& window = fixture.Window();
    window.Type(IDC_ServerName, "Typed by the operator");
    // A refresh with the file unchanged must not overwrite what the operator typed.
    window.FireTimer(TIMER_Refresh);
    EXPECT_EQ(window.GetText(IDC_ServerName), "Typed by the operator");

    // Once the file is rewritten, the next refresh replaces the typed text with the file's value.
    fixture.WriteIni(fixture.Paths().m_EngineIni, "[OnlineSubsystem]\r\nServerName=Rewritten elsewhere\r\n");
    window.FireTimer(TIMER_Refresh);
    EXPECT_EQ(window.GetText(IDC_ServerName), "Rewritten elsewhere");
}

TEST(LauncherSettings, SteamCmdRunsWhenTheBranchChangesOrValidationIsAsked)
{
    QuietSteamCmd quiet;
    test::LauncherFixture fixture;
    cv::MemoryDialog& window = fixture.Window();
    window.Type(IDC_ServerName, "A name long enough");
    window.Type(IDC_AdminPassword, "secret-admin");
    // Counts SteamCMD starts from the launcher's log lines, so each capture scope below sees only
    // its own save.
    auto steamCmdStarts = [](const test::LogCapture& capture) {
        int starts = 0;
        for (const std::string& line : capture.MessagesOf(cv::e_DedicatedServerLauncher))
            starts += line.starts_with("Starting SteamCMD with '") ? 1 : 0;
        return starts;
    };
    {
        test::LogCapture capture;
        ASSERT_TRUE(fixture.Launcher().SaveSettings());  // the first save: nothing changed the branch
        EXPECT_EQ(steamCmdStarts(capture), 0);
    }
    {
        test::LogCapture capture;
        // Switching to the test-live branch is a change, so this save runs SteamCMD once with
        // -beta testlive.
        window.Click(IDC_BranchTestLive);
        ASSERT_TRUE(fixture.Launcher().SaveSettings());
        EXPECT_EQ(steamCmdStarts(capture), 1);
        EXPECT_TRUE(capture.Contains(cv::e_DedicatedServerLauncher, " -beta testlive +quit")) << ::testing::PrintToString(capture.MessagesOf(cv::e_DedicatedServerLauncher));
        // After that run, a file exists at the derived SteamCMD path.
        EXPECT_TRUE(test::FileExists(fixture.Paths().m_SteamCmd));
    }
    {
        test::LogCapture capture;
        // Saving again with the branch unchanged starts nothing.
        ASSERT_TRUE(fixture.Launcher().SaveSettings());
        EXPECT_EQ(steamCmdStarts(capture), 0);
    }
    {
        test::LogCapture capture;
        window.Click(IDC_Validate);
        EXPECT_TRUE(window.IsEnabled(IDC_SaveChanges));  // the validate box alone is a change
        ASSERT_TRUE(fixture.Launcher().SaveSettings());
        EXPECT_EQ(steamCmdStarts(capture), 1);
        EXPECT_TRUE(capture.Contains(cv::e_DedicatedServerLauncher, " validate +quit"));
        // Validation is asked for once: the run used it up.
        EXPECT_FALSE(window.IsChecked(IDC_Validate));
        EXPECT_FALSE(fixture.Launcher().CheckForChanges());
    }
}

TEST(LauncherSettings, AllThreeSavesAreAttemptedWhenOneFails)
{
    test::LauncherFixture fixture;
    cv::MemoryDialog& window = fixture.Window();
    window.Type(IDC_ServerName, "A name long enough");
    window.Type(IDC_AdminPassword, "secret-admin");
    // Engine.ini cannot be written: a folder stands at its path.
    std::filesystem::create_directories(fixture.Paths().m_EngineIni);
    test::LogCapture capture;
    // Save reports failure, yet the server settings and game files are still written, so one bad
    // path does not stop the rest.
    EXPECT_FALSE(fixture.Launcher().SaveSettings());
    EXPECT_TRUE(test::FileExists(fixture.Paths().m_ServerSettingsIni));
    EXPECT_TRUE(test::FileExists(fixture.Paths().m_GameIni));
}

TEST(LauncherSettings, PastedModTextIsNormalisedOrRefused)
{
    test::LauncherFixture fixture;
    cv::MemoryDialog& window = fixture.Window();
    ASSERT_TRUE(window.IsPasteIntercepted(IDC_ModList));
    // A bare ID is kept, and a workshop URL gives its id parameter 456 with the rest of the query
    // dropped. The blank after the comma goes as well.
    window.Paste(IDC_ModList, "123, https://steamcommunity.com/sharedfiles/filedetails/?id=456&searchtext=x");
    EXPECT_EQ(window.GetText(IDC_ModList), "123,456");

    test::LogCapture capture;
    // Text that is neither an ID, a path nor a URL is refused whole: the list stays as it was and
    // a message is logged.
    window.Paste(IDC_ModList, "abc");
    EXPECT_EQ(window.GetText(IDC_ModList), "123,456");
    EXPECT_TRUE(capture.Contains(cv::e_Server, "You can only paste a mod ID (workshop steam id), a full path to a local "
                                               "pak file, or a steam url pointing to the mod you want to install."));
}
