// The Windows stand-in server under real Wine, installed by the stand-in SteamCMD with
// its Windows platform flag into a temporary folder and started through its starter, as
// the launcher does on Linux. Everything listens on loopback only.

#include "Support/TestSupport.h"
#include "Tools/ToolsTestSupport.h"
#include "Wine/WineSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace
{
using namespace std::chrono_literals;

// Wine's first start in a prefix takes seconds; CI has two cores.
constexpr auto s_WineStartLimit = 120s;
// Limit for every wait other than a Wine start.
constexpr auto s_Limit = 60s;

// Checked never to appear in the server's log.
constexpr const char* s_Password = "Pa55-word";
constexpr const char* s_OrderlyLine = "Server shut down cleanly";

class WineStandInServerTest : public ::testing::Test
{
protected:
    // Skips without Wine. Otherwise it becomes a subreaper, installs the Windows server and
    // workshop item 77 into the temporary folder, and writes the server's ports, RCON settings and
    // mod list.
    void SetUp() override
    {
        const std::string unavailable = test::WineUnavailableReason();
        if (!unavailable.empty())
            GTEST_SKIP() << unavailable;
        // Wine starts a Windows program as a grandchild of its parent; as subreaper this
        // process adopts the server, can read its exit status and reaps it.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        ASSERT_FALSE(m_Base.Path().empty());
        std::error_code error;
        std::filesystem::copy_file(test::BinDir() + "/steamcmd.exe", m_Base / "steamcmd.exe", error);
        ASSERT_FALSE(error) << error.message();
        // The workshop download supplies the pak that the first mod list entry names.
        ASSERT_EQ(test::RunProgram({m_Base / "steamcmd.exe", "+@sSteamCmdForcePlatformType", "windows", "+force_install_dir", m_ServerFolder,
                                    "+login", "anonymous", "+app_update", "2432910", "+workshop_download_item", "2432900", "77", "+quit"},
                                   s_Limit),
                  0);
        // A byte comparison with the built executable proves that the Windows build was installed.
        ASSERT_EQ(test::ReadFile(m_ServerExecutable), test::ReadFile(test::WindowsBinDir() + "/TarvosSandboxServer-Win64-Test.exe"))
            << "SteamCMD did not install the Windows server";

        // The game uses this port and the next one (both are checked to be bound), so the query
        // port is drawn again until it differs from both.
        m_GamePort = test::FreeUdpPortPair();
        do
            m_QueryPort = test::FreeUdpPort();
        while (m_QueryPort == m_GamePort || m_QueryPort == m_GamePort + 1);
        m_RconPort = test::FreeTcpPort();
        ASSERT_NE(m_GamePort, 0);
        ASSERT_NE(m_RconPort, 0);
        // The Windows build reads its ini files from Config/WindowsServer.
        const std::string config = m_Saved + "Config/WindowsServer/";
        ASSERT_TRUE(test::WriteFile(config + "Engine.ini", "[OnlineSubsystem]\r\nServerName=Wine Test\r\n[URL]\r\nPort=" + std::to_string(m_GamePort) +
                                                               "\r\n[OnlineSubsystemSteam]\r\nGameServerQueryPort=" + std::to_string(m_QueryPort) + "\r\n"));
        ASSERT_TRUE(test::WriteFile(config + "Game.ini", "[/Script/Engine.GameSession]\r\nMaxPlayers=12\r\n[RconPlugin]\r\nRconEnabled=True\r\nRconPort=" +
                                                             std::to_string(m_RconPort) + "\r\nRconPassword=" + s_Password + "\r\n"));
        // The launcher writes Windows paths for a Windows server.
        m_ModPath = test::ZDrivePath(m_ServerFolder + "/steamapps/workshop/content/2432900/77/StandInMod77.pak");
        // Lists one installed pak and one missing path, both as Windows paths; the server must log
        // the second as missing.
        ASSERT_TRUE(test::WriteFile(m_Saved + "../Mods/modlist.txt", m_ModPath + "\r\nZ:\\nowhere\\Local.pak\r\n"));
    }

    // Adds every process still running from the server executable to those started here; the same
    // pid may appear twice. It then kills each one.
    void TearDown() override
    {
        for (const pid_t pid : test::WindowsProcessesRunning(m_ServerExecutable))
            m_Servers.push_back(pid);
        for (const pid_t pid : m_Servers)
            test::KillChild(pid);
    }

    // Starts the server through its starter under Wine and waits until it is ready; 0 on failure.
    pid_t Start(const std::vector<std::string>& arguments = {}, const std::vector<std::string>& environment = {})
    {
        // Runs the starter, which returns while the server it started keeps running.
        std::vector<std::string> command = {test::WineLoader(), m_ServerFolder + "/TarvosSandboxServer.exe"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        // The caller's entries follow Wine's environment.
        std::vector<std::string> fullEnvironment = test::WineEnvironment();
        fullEnvironment.insert(fullEnvironment.end(), environment.begin(), environment.end());
        const std::string output = m_Base / "starter.out";
        EXPECT_EQ(test::RunProgram(command, s_WineStartLimit, fullEnvironment, output), 0) << "the starter failed: " << test::ReadFile(output);
        std::vector<pid_t> found;
        // Waits for exactly one server process. Any other count after the limit makes Start return
        // 0.
        test::WaitFor([&] { return (found = test::WindowsProcessesRunning(m_ServerExecutable)).size() == 1; }, s_WineStartLimit);
        if (found.size() != 1)
            return 0;
        m_Servers.push_back(found[0]);
        // The log of an earlier run may still be there until this run starts it anew; this
        // run's first line carries the Linux process id.
        const std::string thisRun = "pid " + std::to_string(found[0]) + "\n";
        EXPECT_TRUE(test::WaitFor([&] { return LogHas(thisRun) && LogHas("Server started"); }, s_WineStartLimit)) << Log();
        return found[0];
    }

    std::string Log() const { return test::ReadFile(m_Saved + "Logs/TarvosSandbox.log"); }
    bool LogHas(const std::string& text) const { return Log().find(text) != std::string::npos; }
    bool WaitForLog(const std::string& text) const { return test::WaitFor([&] { return LogHas(text); }, s_Limit); }

    bool Login(test::RconTestClient& client, const std::string& password, test::RconReply& reply)
    {
        // Connects to RCON on loopback and sends the password as packet id 42 of type 3. It
        // returns true once any reply is read; a refused login is told apart only by its reply id.
        return client.Connect("127.0.0.1", m_RconPort) && client.Send(42, 3, password) && client.Read(reply, s_Limit);
    }

    // Declared first because the path members below are built from it.
    test::TempFolder m_Base;
    const std::string m_ServerFolder = m_Base / "Server";
    const std::string m_ServerExecutable = m_ServerFolder + "/TarvosSandbox/Binaries/Win64/TarvosSandboxServer-Win64-Test.exe";
    const std::string m_Saved = m_ServerFolder + "/TarvosSandbox/Saved/";
    std::string m_ModPath;
    uint16_t m_GamePort = 0;
    uint16_t m_QueryPort = 0;
    uint16_t m_RconPort = 0;
    // Every server pid found by Start, killed in TearDown.
    std::vector<pid_t> m_Servers;
};

TEST_F(WineStandInServerTest, RunsThroughItsStarterAnswersRconAndStopsInOrderOnCtrlC)
{
    // Blanks, quotes and a backslash before the closing quote must survive the starter's
    // CreateProcess command line.
    const pid_t pid = Start({"-Note=two words \"quoted\"", "-Folder=C:\\Saved Games\\", "-MULTIHOME=not-an-address"});
    // The extra arguments must reach the server intact; it logs them as unknown, and logs the
    // address as invalid.
    ASSERT_NE(pid, 0);
    EXPECT_TRUE(LogHas("Windows pid ")) << Log();
    EXPECT_TRUE(LogHas("Setting ServerName=Wine Test\n"));
    EXPECT_TRUE(LogHas("Setting MaxPlayers=12\n"));
    // The password is logged only as "<set>".
    EXPECT_TRUE(LogHas("Setting RconPassword=<set>\n"));
    EXPECT_FALSE(LogHas(s_Password)) << "a password reached the log";
    EXPECT_TRUE(LogHas("Ignoring unknown argument '-Note=two words \"quoted\"'\n")) << Log();
    EXPECT_TRUE(LogHas("Ignoring unknown argument '-Folder=C:\\Saved Games\\'\n"));
    // With the invalid -MULTIHOME address ignored, the server binds to loopback.
    EXPECT_TRUE(LogHas("Ignoring -MULTIHOME=not-an-address: not a dotted IPv4 address\n"));
    EXPECT_TRUE(LogHas("Bind address 127.0.0.1\n"));
    EXPECT_TRUE(LogHas("Mod: " + m_ModPath + "\n")) << Log();
    EXPECT_TRUE(LogHas("Mod: Z:\\nowhere\\Local.pak (missing)\n"));
    EXPECT_TRUE(test::FileExists(m_Saved + "game.db")) << "the world is saved from the start";

    // Binding fails while the server holds both game ports and the query port.
    EXPECT_FALSE(test::CanBindUdp("127.0.0.1", m_GamePort));
    EXPECT_FALSE(test::CanBindUdp("127.0.0.1", static_cast<uint16_t>(m_GamePort + 1)));
    EXPECT_FALSE(test::CanBindUdp("127.0.0.1", m_QueryPort));

    test::RconTestClient operatorClient;
    test::RconReply reply;
    ASSERT_TRUE(Login(operatorClient, s_Password, reply));
    EXPECT_EQ(reply.m_Id, 42);
    // A successful login answers with the request's id and type 2.
    EXPECT_EQ(reply.m_Type, 2);
    {
        test::RconTestClient wrong;
        ASSERT_TRUE(Login(wrong, "guess", reply));
        // A wrong password is answered with id -1, and then the server closes that connection.
        EXPECT_EQ(reply.m_Id, -1);
        EXPECT_TRUE(wrong.WaitForClose(s_Limit));
    }
    // A command of type 2 is answered with type 0 and an empty body, and the broadcast shows up in
    // the log.
    ASSERT_TRUE(operatorClient.Send(43, 2, "broadcast Restart in 10 minutes"));
    ASSERT_TRUE(operatorClient.Read(reply, s_Limit));
    EXPECT_EQ(reply.m_Id, 43);
    EXPECT_EQ(reply.m_Type, 0);
    EXPECT_EQ(reply.m_Body, "");
    EXPECT_TRUE(WaitForLog("Broadcast: Restart in 10 minutes\n")) << Log();
    ASSERT_TRUE(operatorClient.Send(44, 2, "kickall"));
    ASSERT_TRUE(operatorClient.Read(reply, s_Limit));
    EXPECT_EQ(reply.m_Body, "Unknown command");
    EXPECT_TRUE(WaitForLog("Heartbeat: up "));

    // Wine turns SIGINT into the console's Ctrl+C event: the orderly stop.
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    int status = 0;
    // WaitForChild can see the server's exit only because this process adopted it as subreaper.
    ASSERT_TRUE(test::WaitForChild(pid, s_Limit, status)) << "no exit within the time limit after SIGINT";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string log = Log();
    EXPECT_NE(log.find("Stop request (Ctrl+C event): shutting down\n"), std::string::npos) << log;
    EXPECT_NE(log.find("World saved to game.db\n"), std::string::npos);
    EXPECT_NE(log.find(s_OrderlyLine), std::string::npos);
    const std::string database = test::ReadFile(m_Saved + "game.db");
    // rfind with start 0 tests that the database begins with its header.
    EXPECT_EQ(database.rfind("TarvosSandbox stand-in save database\n", 0), 0u) << database;
    // The first run of a fresh installation counts one run.
    EXPECT_NE(database.find("Runs=1\n"), std::string::npos);
    // After the stop, the game port is free again and RCON refuses connections.
    EXPECT_TRUE(test::CanBindUdp("127.0.0.1", m_GamePort));
    EXPECT_FALSE(test::CanConnectTcp("127.0.0.1", m_RconPort));
}

TEST_F(WineStandInServerTest, IgnoresCtrlCWhenSwitchedAndGoesOnServing)
{
    // This switch makes the server log the Ctrl+C event and then ignore it.
    ASSERT_TRUE(test::WriteFile(m_Saved + "StandInServer.cfg", "IgnoreStopRequest=1\r\n"));
    const pid_t pid = Start();
    ASSERT_NE(pid, 0);
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    EXPECT_TRUE(WaitForLog("Stop request (Ctrl+C event) ignored (IgnoreStopRequest)\n")) << Log();

    // Having logged the request, it still answers, and has not begun to stop.
    test::RconTestClient client;
    test::RconReply reply;
    ASSERT_TRUE(Login(client, s_Password, reply));
    EXPECT_EQ(reply.m_Id, 42);
    int status = 0;
    // A zero wait checks once, without blocking, that the server has not exited.
    EXPECT_FALSE(test::WaitForChild(pid, 0ms, status)) << "it stopped although told to ignore the request";
    EXPECT_FALSE(LogHas(s_OrderlyLine));
    EXPECT_FALSE(LogHas("RCON closed"));
}

// Turns on the crash switch by file, by environment and by argument in turn. Each run must end
// without the orderly shutdown and must leave the database header in place.
TEST_F(WineStandInServerTest, CrashesOnPurposeWithoutTheOrderlyShutdown)
{
    struct Case
    {
        const char* m_What;
        const char* m_File;
        std::vector<std::string> m_Environment;
        std::vector<std::string> m_Arguments;
    };
    const Case cases[] = {
        {"file", "CrashAfterSeconds=2\r\n", {}, {}},
        {"environment", "", {"STANDIN_SERVER_CRASH_AFTER=2"}, {}},
        {"command line", "", {}, {"-CrashAfterSeconds=2"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        // Rewrites the config for every case, empty in the last two, so only one switch is on per
        // run.
        ASSERT_TRUE(test::WriteFile(m_Saved + "StandInServer.cfg", c.m_File));
        const pid_t pid = Start(c.m_Arguments, c.m_Environment);
        ASSERT_NE(pid, 0);
        int status = 0;
        ASSERT_TRUE(test::WaitForChild(pid, s_Limit, status)) << "it did not crash";
        // Any status other than a normal exit with 0 counts as a crash.
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a crash must not look like an orderly exit";
        const std::string log = Log();
        EXPECT_NE(log.find("Crashing on purpose after 2 seconds (CrashAfterSeconds)\n"), std::string::npos) << log;
        EXPECT_EQ(log.find(s_OrderlyLine), std::string::npos) << log;
        EXPECT_EQ(log.find("World saved"), std::string::npos);
        EXPECT_EQ(test::ReadFile(m_Saved + "game.db").rfind("TarvosSandbox stand-in save database\n", 0), 0u);
    }

    // Without the switch the next run lives on, with a log begun anew.
    ASSERT_TRUE(test::WriteFile(m_Saved + "StandInServer.cfg", ""));
    ASSERT_NE(Start(), 0);
    EXPECT_TRUE(WaitForLog("Heartbeat: up "));
    EXPECT_FALSE(LogHas("Crashing on purpose")) << "the log was not started anew";
    // Runs=4: the three crashed runs and this one each count a run, because a run is counted at
    // start and not by the final save.
    EXPECT_NE(test::ReadFile(m_Saved + "game.db").find("Runs=4\n"), std::string::npos);
}

TEST_F(WineStandInServerTest, StarterFailsWhenTheServerIsMissing)
{
    // With the server executable gone, the starter must exit with 1 and say that it cannot start
    // the server.
    ASSERT_EQ(::unlink(m_ServerExecutable.c_str()), 0);
    const std::string output = m_Base / "starter.out";
    const int exitCode = test::RunProgram({test::WineLoader(), m_ServerFolder + "/TarvosSandboxServer.exe"}, s_WineStartLimit,
                                          test::WineEnvironment(), output);
    EXPECT_EQ(exitCode, 1) << test::ReadFile(output);
    EXPECT_NE(test::ReadFile(output).find("cannot start the server"), std::string::npos) << test::ReadFile(output);
}
}  // namespace
