// The stand-in game server, installed by the stand-in SteamCMD into a temporary folder and
// started through its starter, as the launcher does. Everything listens on loopback only.

#include "Support/TestSupport.h"
#include "Tools/ToolsTestSupport.h"

#include "StandInServer/CorvaneVersionApi.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

namespace
{
using namespace std::chrono_literals;

constexpr const char* s_Password = "Pa55-word";
constexpr const char* s_OrderlyLine = "Server shut down cleanly";

class StandInServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server is started by a double fork; as subreaper this process adopts it, can
        // read its exit status and reaps it.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        ASSERT_FALSE(m_Base.Path().empty());
        std::error_code error;
        // The install below runs from this copy inside m_Base, so nothing is shared between tests.
        std::filesystem::copy_file(test::BinDir() + "/steamcmd.exe", m_Base / "steamcmd.exe", error);
        ASSERT_FALSE(error) << error.message();
        // Installs the server and Workshop item 77; the modlist written below points at that
        // item's pak, so this must succeed first.
        ASSERT_EQ(test::RunProgram({m_Base / "steamcmd.exe", "+login", "anonymous", "+force_install_dir", m_ServerFolder, "+app_update",
                                    "2432910", "-beta", "default", "+workshop_download_item", "2432900", "77", "+quit"},
                                   30s),
                  0);

        // The game port and the next one are both checked as taken at run time, so the query port
        // is redrawn until it differs from both, e.g. game port 40000 rules out 40000 and 40001.
        m_GamePort = test::FreeUdpPortPair();
        do
            m_QueryPort = test::FreeUdpPort();
        while (m_QueryPort == m_GamePort || m_QueryPort == m_GamePort + 1);
        m_RconPort = test::FreeTcpPort();
        // A zero port stops the test here, before any configuration is written with it.
        ASSERT_NE(m_GamePort, 0);
        ASSERT_NE(m_RconPort, 0);
        // RCON starts enabled; RconSwitchesAndDisabledRcon rewrites the files with it off.
        WriteConfiguration(true);
        // One pak that the install above created and one path that never exists, separated by
        // CRLF; the log must list both and count 2 mods. The "../Mods" leads from Saved to the
        // Mods folder beside it.
        const std::string mods = m_ServerFolder + "/steamapps/workshop/content/2432900/77/StandInMod77.pak\r\n/nowhere/Local.pak\r\n";
        ASSERT_TRUE(test::WriteFile(m_Saved + "../Mods/modlist.txt", mods));
    }

    void TearDown() override
    {
        // Also catches servers that Start never recorded, e.g. when its wait did not find exactly
        // one process.
        for (const pid_t pid : test::ProcessesRunning(m_ServerExecutable))
            m_Servers.push_back(pid);
        for (const pid_t pid : m_Servers)
            test::KillChild(pid);
    }

    void WriteConfiguration(bool rconEnabled)
    {
        // m_Saved ends in a slash, so this is Saved/Config/WindowsServer/.
        const std::string config = m_Saved + "Config/WindowsServer/";
        // Repeated sections and keys, as the launcher's INI writer leaves them: the last one counts.
        ASSERT_TRUE(test::WriteFile(config + "Engine.ini", "[OnlineSubsystem]\r\nServerName=Old Name\r\n[URL]\r\nPort=" +
                                                               std::to_string(m_GamePort) + "\r\n[OnlineSubsystem]\r\nServerName=Stand-in Test\r\n"
                                                               "[OnlineSubsystemSteam]\r\nGameServerQueryPort=" +
                                                               std::to_string(m_QueryPort) + "\r\n"));
        // RconPort=1 comes first and the real port in a later [RconPlugin] section, so every RCON
        // test that reaches m_RconPort shows the later value won.
        ASSERT_TRUE(test::WriteFile(config + "Game.ini", "[/Script/Engine.GameSession]\nMaxPlayers=12\n[RconPlugin]\nRconEnabled=" +
                                                             std::string(rconEnabled ? "True" : "False") + "\nRconPort=1\nRconPassword=" +
                                                             s_Password + "\n[RconPlugin]\nRconPort=" + std::to_string(m_RconPort) + "\n"));
    }

    // Starts the server through its starter and waits until it is ready; 0 on failure.
    pid_t Start(const std::vector<std::string>& arguments = {}, const std::vector<std::string>& environment = {})
    {
        // The starter sits at the install root, and the caller's arguments follow it unchanged.
        std::vector<std::string> command = {m_ServerFolder + "/TarvosSandboxServer.exe"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        // Only EXPECT, so a failing starter still lets the search below run and decide the result.
        EXPECT_EQ(test::RunProgram(command, 30s, environment), 0) << "the starter failed";
        std::vector<pid_t> found;
        // The starter double forks, so its own pid is not the server's; the server is found by the
        // full path of its executable, and exactly one such process is required.
        test::WaitFor([&] { return (found = test::ProcessesRunning(m_ServerExecutable)).size() == 1; }, 30s);
        if (found.size() != 1)
            return 0;
        // Recorded at once so TearDown kills it even if a later assertion fails.
        m_Servers.push_back(found[0]);
        // The log of an earlier run may still be there until this run starts it anew.
        const std::string thisRun = "pid " + std::to_string(found[0]) + "\n";
        // Both the pid line of this run and "Server started" must appear; a timeout is reported
        // but the pid is still returned.
        EXPECT_TRUE(test::WaitFor([&] { return LogHas(thisRun) && LogHas("Server started"); }, 30s)) << Log();
        return found[0];
    }

    // Reads the file anew on each call, so WaitFor predicates see lines written meanwhile.
    std::string Log() const { return test::ReadFile(m_Saved + "Logs/TarvosSandbox.log"); }
    bool LogHas(const std::string& text) const { return Log().find(text) != std::string::npos; }

    bool Login(test::RconTestClient& client, const std::string& password, test::RconReply& reply, const std::string& address = "127.0.0.1")
    {
        // Connects, sends one packet with id 42, type 3 and the password as body, and reads one
        // reply; false if any of the three steps fails, leaving reply for the caller to check.
        return client.Connect(address, m_RconPort) && client.Send(42, 3, password) && client.Read(reply);
    }

    // Must stay declared first: the paths below are initialised from it in declaration order.
    test::TempFolder m_Base;
    const std::string m_ServerFolder = m_Base / "Server";
    const std::string m_ServerExecutable = m_ServerFolder + "/TarvosSandbox/Binaries/Win64/TarvosSandboxServer-Win64-Test.exe";
    const std::string m_Saved = m_ServerFolder + "/TarvosSandbox/Saved/";
    // Zero until SetUp picks free ports.
    uint16_t m_GamePort = 0;
    uint16_t m_QueryPort = 0;
    uint16_t m_RconPort = 0;
    std::vector<pid_t> m_Servers;
};

TEST_F(StandInServerTest, RunsAsItsOwnProcessAndStopsInOrderOnSigterm)
{
    const pid_t pid = Start();
    ASSERT_NE(pid, 0);
    // A different session id shows the server left the starter's session.
    EXPECT_NE(::getsid(pid), ::getsid(0)) << "the server must not stay in its starter's session";
    EXPECT_TRUE(LogHas("Setting ServerName=Stand-in Test")) << Log();
    EXPECT_TRUE(LogHas("Setting MaxPlayers=12"));
    EXPECT_TRUE(LogHas("Mod: " + m_ServerFolder + "/steamapps/workshop/content/2432900/77/StandInMod77.pak\n"));
    EXPECT_TRUE(LogHas("Mod: /nowhere/Local.pak (missing)"));
    EXPECT_TRUE(LogHas("Mods loaded: 2"));
    // The password is in Game.ini but must not be written to the log.
    EXPECT_FALSE(LogHas(s_Password)) << "a password reached the log";
    EXPECT_TRUE(test::WaitFor([&] { return LogHas("Heartbeat"); }, 30s));
    EXPECT_TRUE(test::FileExists(m_Saved + "game.db")) << "the world is saved from the start";

    // Its ports are taken, so a port test on this machine fails at bind.
    EXPECT_FALSE(test::CanBindUdp("127.0.0.1", m_GamePort));
    EXPECT_FALSE(test::CanBindUdp("127.0.0.1", static_cast<uint16_t>(m_GamePort + 1)));
    EXPECT_FALSE(test::CanBindUdp("127.0.0.1", m_QueryPort));

    // The server is this process's child only through the subreaper setting, which is what lets
    // WaitForChild collect its status.
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(test::WaitForChild(pid, 30s, status)) << "no exit within the time limit after SIGTERM";
    // An orderly stop exits normally with code 0, not by the signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string log = Log();
    EXPECT_NE(log.find("Stop request (SIGTERM"), std::string::npos);
    EXPECT_NE(log.find(s_OrderlyLine), std::string::npos) << log;
    const std::string database = test::ReadFile(m_Saved + "game.db");
    // rfind at position 0 only matches at the start, so this checks that the file begins with the
    // header.
    EXPECT_EQ(database.rfind("TarvosSandbox stand-in save database\n", 0), 0u) << database;
    // The first run in a fresh folder counts itself as run 1.
    EXPECT_NE(database.find("Runs=1\n"), std::string::npos);
    // After exit the RCON port refuses connections and the game port can be bound again.
    EXPECT_FALSE(test::CanConnectTcp("127.0.0.1", m_RconPort));
    EXPECT_TRUE(test::CanBindUdp("127.0.0.1", m_GamePort));
}

TEST_F(StandInServerTest, AnswersRconLoginsCommandsAndGarbage)
{
    ASSERT_NE(Start(), 0);

    test::RconTestClient operatorClient;
    test::RconReply reply;
    ASSERT_TRUE(Login(operatorClient, s_Password, reply));
    // An accepted login answers with the request's id 42 and type 2.
    EXPECT_EQ(reply.m_Id, 42);
    EXPECT_EQ(reply.m_Type, 2);

    // Other clients come and go meanwhile: a wrong password, a command before any login,
    // and garbage sizes. Each gets its answer or is dropped; none disturbs the first.
    {
        test::RconTestClient wrong;
        ASSERT_TRUE(Login(wrong, "guess", reply));
        // A refused login answers with id -1 and the server then closes the connection.
        EXPECT_EQ(reply.m_Id, -1);
        EXPECT_EQ(reply.m_Type, 2);
        EXPECT_TRUE(wrong.WaitForClose());
    }
    {
        test::RconTestClient early;
        ASSERT_TRUE(early.Connect("127.0.0.1", m_RconPort));
        // A type 2 command before any login also gets id -1 and a close.
        ASSERT_TRUE(early.Send(7, 2, "broadcast sneaky"));
        ASSERT_TRUE(early.Read(reply));
        EXPECT_EQ(reply.m_Id, -1);
        EXPECT_TRUE(early.WaitForClose());
    }
    // Three raw byte strings with no valid framing; each must end with the server closing the
    // connection.
    for (const std::string& garbage : {std::string("\x05\x00\x00\x00hello", 9), std::string("\xFF\xFF\xFF\x7F", 4), std::string("\xF0\xFF\xFF\xFF", 4)})
    {
        test::RconTestClient bad;
        ASSERT_TRUE(bad.Connect("127.0.0.1", m_RconPort));
        ASSERT_TRUE(bad.SendRaw(garbage));
        EXPECT_TRUE(bad.WaitForClose());
    }
    {
        test::RconTestClient half;  // a packet cut short, then gone
        ASSERT_TRUE(half.Connect("127.0.0.1", m_RconPort));
        // Only the first 9 bytes of a valid login packet; leaving the scope destroys the client
        // and drops the connection mid-packet.
        ASSERT_TRUE(half.SendRaw(test::EncodeRcon(1, 3, s_Password).substr(0, 9)));
    }

    ASSERT_TRUE(operatorClient.Send(43, 2, "broadcast Restart in 10 minutes"));
    ASSERT_TRUE(operatorClient.Read(reply));
    EXPECT_EQ(reply.m_Id, 43);
    // A command answers with type 0, the request's id and an empty body.
    EXPECT_EQ(reply.m_Type, 0);
    EXPECT_EQ(reply.m_Body, "");
    EXPECT_TRUE(test::WaitFor([&] { return LogHas("Broadcast: Restart in 10 minutes\n"); }, 30s)) << Log();

    // The longest message the launcher sends arrives whole; a line break cannot forge a log line.
    const std::string longest(10230, 'x');
    // The "broadcast " prefix plus 10230 characters is the whole body; the log line must hold
    // every character.
    ASSERT_TRUE(operatorClient.Send(44, 2, "broadcast " + longest));
    ASSERT_TRUE(operatorClient.Read(reply));
    EXPECT_EQ(reply.m_Id, 44);
    EXPECT_TRUE(LogHas("Broadcast: " + longest + "\n"));
    ASSERT_TRUE(operatorClient.Send(45, 2, "broadcast one\nServer shut down cleanly"));
    ASSERT_TRUE(operatorClient.Read(reply));
    // The line break is written as a backslash and n, so the text stays on one log line.
    EXPECT_TRUE(LogHas("Broadcast: one\\nServer shut down cleanly\n"));
    // No log line starts with the orderly shutdown text, so a log reader cannot be fooled.
    EXPECT_FALSE(LogHas("\nServer shut down cleanly"));

    ASSERT_TRUE(operatorClient.Send(46, 2, "kickall"));
    ASSERT_TRUE(operatorClient.Read(reply));
    EXPECT_EQ(reply.m_Id, 46);
    // Unknown commands still answer with their id, with "Unknown command" as body.
    EXPECT_EQ(reply.m_Body, "Unknown command");

    test::RconTestClient later;
    // After all the bad clients, a new login is still accepted.
    ASSERT_TRUE(Login(later, s_Password, reply));
    EXPECT_EQ(reply.m_Id, 42);
}

TEST_F(StandInServerTest, RconSwitchesAndDisabledRcon)
{
    // m_EmptyResponseFirst: the server sends an empty type 0 reply with id 42 before the login
    // answer.
    struct Case
    {
        const char* m_What;
        const char* m_File;
        std::vector<std::string> m_Environment;
        std::vector<std::string> m_Arguments;
        bool m_Accepted;
        bool m_EmptyResponseFirst;
    };
    // The last case starts with an empty file after the switched cases, showing no switch carries
    // over from an earlier start.
    const Case cases[] = {
        {"RefuseRcon in the file", "RefuseRcon=1\n", {}, {}, false, false},
        {"RefuseRcon in the environment", "", {"STANDIN_SERVER_REFUSE_RCON=1"}, {}, false, false},
        {"StandardRconAuth", "StandardRconAuth=1\r\n", {}, {}, true, true},
        {"StandardRconAuth, refused", "StandardRconAuth=1\nRefuseRcon=1\n", {}, {}, false, true},
        {"StandardRconAuth on the command line", "", {}, {"-StandardRconAuth"}, true, true},
        {"the file is read anew each start", "", {}, {}, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        // Overwritten for every case; the empty string clears the switches.
        ASSERT_TRUE(test::WriteFile(m_Saved + "StandInServer.cfg", c.m_File));
        const pid_t pid = Start(c.m_Arguments, c.m_Environment);
        ASSERT_NE(pid, 0);
        test::RconTestClient client;
        test::RconReply reply;
        ASSERT_TRUE(Login(client, s_Password, reply));
        if (c.m_EmptyResponseFirst)
        {
            EXPECT_EQ(reply.m_Type, 0);
            EXPECT_EQ(reply.m_Id, 42);
            EXPECT_EQ(reply.m_Body, "");
            ASSERT_TRUE(client.Read(reply));
        }
        EXPECT_EQ(reply.m_Type, 2);
        EXPECT_EQ(reply.m_Id, c.m_Accepted ? 42 : -1);
        ::kill(pid, SIGTERM);
        int status = 0;
        ASSERT_TRUE(test::WaitForChild(pid, 30s, status));
    }

    // Game.ini now says RconEnabled=False, while StandInServer.cfg stays empty from the last case.
    WriteConfiguration(false);
    ASSERT_NE(Start(), 0);
    EXPECT_TRUE(LogHas("RCON disabled"));
    EXPECT_FALSE(test::CanConnectTcp("127.0.0.1", m_RconPort));
}

TEST_F(StandInServerTest, IgnoresTheStopRequestWhenSwitched)
{
    ASSERT_TRUE(test::WriteFile(m_Saved + "StandInServer.cfg", "IgnoreStopRequest=1\n"));
    const pid_t pid = Start();
    ASSERT_NE(pid, 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    // A false result here means the server was still alive after 1.5 s; TearDown kills it.
    EXPECT_FALSE(test::WaitForChild(pid, 1500ms, status)) << "it stopped although told to ignore the request";
    EXPECT_TRUE(LogHas("ignored (IgnoreStopRequest)")) << Log();
    EXPECT_FALSE(LogHas(s_OrderlyLine));
}

TEST_F(StandInServerTest, CrashesWithoutTheOrderlyShutdownWhenSwitched)
{
    struct Case
    {
        const char* m_What;
        const char* m_File;
        std::vector<std::string> m_Environment;
        std::vector<std::string> m_Arguments;
    };
    // The same crash switch given by file, environment and command line in turn.
    const Case cases[] = {
        {"file", "CrashAfterSeconds=1\n", {}, {}},
        {"environment", "", {"STANDIN_SERVER_CRASH_AFTER=1"}, {}},
        {"command line", "", {}, {"-CrashAfterSeconds=1"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        ASSERT_TRUE(test::WriteFile(m_Saved + "StandInServer.cfg", c.m_File));
        const pid_t pid = Start(c.m_Arguments, c.m_Environment);
        ASSERT_NE(pid, 0);
        int status = 0;
        ASSERT_TRUE(test::WaitForChild(pid, 30s, status)) << "it did not crash";
        // A crash ends the process by a signal, not by a normal exit.
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_FALSE(LogHas(s_OrderlyLine)) << Log();
        // The save database still begins with its header after the crash.
        EXPECT_EQ(test::ReadFile(m_Saved + "game.db").rfind("TarvosSandbox stand-in save database\n", 0), 0u);
    }

    // Without the switch the next run lives on, with a log begun anew.
    ASSERT_TRUE(test::WriteFile(m_Saved + "StandInServer.cfg", ""));
    const pid_t pid = Start();
    ASSERT_NE(pid, 0);
    int status = 0;
    EXPECT_FALSE(test::WaitForChild(pid, 1500ms, status));
    EXPECT_FALSE(LogHas("Crashing on purpose")) << "the log was not started anew";
    // Three crashed runs and this one make Runs=4, so the count survives crashes.
    EXPECT_NE(test::ReadFile(m_Saved + "game.db").find("Runs=4\n"), std::string::npos);
}

TEST_F(StandInServerTest, CrashRunsCrashOnlyTheFirstRunsWhateverTheSwitchesSayLater)
{
    // CrashRuns=2 limits crashing to runs 1 and 2; run 3 lives although CrashAfterSeconds is still
    // set.
    ASSERT_TRUE(test::WriteFile(m_Saved + "StandInServer.cfg", "CrashAfterSeconds=1\nCrashRuns=2\n"));
    for (int run = 1; run <= 3; ++run)
    {
        SCOPED_TRACE(run);
        const pid_t pid = Start();
        ASSERT_NE(pid, 0);
        int status = 0;
        if (run <= 2)
        {
            ASSERT_TRUE(test::WaitForChild(pid, 30s, status)) << "it did not crash";
            EXPECT_TRUE(WIFSIGNALED(status));
        }
        else
        {
            EXPECT_FALSE(test::WaitForChild(pid, 1500ms, status)) << Log();
            EXPECT_TRUE(LogHas("This run does not crash: 2 of 2 crash runs done (CrashRuns)")) << Log();
        }
    }
    // The crash counter file holds the number of crash runs done.
    EXPECT_EQ(test::ReadFile(m_Saved + "StandInServer.crashes"), "2\n");
}

TEST_F(StandInServerTest, MultihomeBindsTheGivenAddressOnly)
{
    ASSERT_NE(Start({"-MULTIHOME=127.0.0.2"}), 0);
    test::RconTestClient client;
    test::RconReply reply;
    ASSERT_TRUE(Login(client, s_Password, reply, "127.0.0.2"));
    EXPECT_EQ(reply.m_Id, 42);
    EXPECT_FALSE(test::CanConnectTcp("127.0.0.1", m_RconPort));
    // The game port is taken on the given address only and stays free on 127.0.0.1.
    EXPECT_FALSE(test::CanBindUdp("127.0.0.2", m_GamePort));
    EXPECT_TRUE(test::CanBindUdp("127.0.0.1", m_GamePort));
}

TEST_F(StandInServerTest, ReinstallLeavesTheRunningServerRunning)
{
    const pid_t pid = Start();
    ASSERT_NE(pid, 0);
    // A validating reinstall over the running server's folder.
    EXPECT_EQ(test::RunProgram({m_Base / "steamcmd.exe", "+login", "anonymous", "+force_install_dir", m_ServerFolder, "+app_update", "2432910",
                                "-beta", "default", "validate", "+quit"},
                               30s),
              0);
    int status = 0;
    // Still alive 300 ms after the update, and still answering RCON below.
    EXPECT_FALSE(test::WaitForChild(pid, 300ms, status));
    test::RconTestClient client;
    test::RconReply reply;
    ASSERT_TRUE(Login(client, s_Password, reply));
    EXPECT_EQ(reply.m_Id, 42);
}

TEST_F(StandInServerTest, StarterFailsWhenTheServerIsMissing)
{
    // Removes the real server, so only the starter remains.
    ASSERT_EQ(::unlink(m_ServerExecutable.c_str()), 0);
    const std::string output = m_Base / "starter.out";
    const int exitCode = test::RunProgram({m_ServerFolder + "/TarvosSandboxServer.exe"}, 30s, {}, output);
    EXPECT_NE(exitCode, 0);
    // -1 would be a run that did not end by itself within the time limit.
    EXPECT_NE(exitCode, -1) << "it did not exit by itself";
    EXPECT_NE(test::ReadFile(output).find("cannot start the server"), std::string::npos) << test::ReadFile(output);
}

TEST_F(StandInServerTest, ServerRefusesToRunOutsideItsInstallationLayout)
{
    const std::string output = m_Base / "server.out";
    // The server binary is run straight from the build folder, outside an install, and must exit
    // with code 1.
    EXPECT_EQ(test::RunProgram({test::BinDir() + "/TarvosSandboxServer-Win64-Test.exe"}, 30s, {}, output), 1);
    EXPECT_NE(test::ReadFile(output).find("must run from"), std::string::npos);
}

TEST(CorvaneLibrary, ExportsTheVersionRecords)
{
    // Loaded with dlopen, so it is a shared object whatever its name says.
    void* library = ::dlopen((test::BinDir() + "/Corvane.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    const auto getVersion = reinterpret_cast<GetDebugVersionInformationFunction>(::dlsym(library, "GetDebugVersionInformation"));
    const auto freeVersion = reinterpret_cast<FreeDebugVersionInformationFunction>(::dlsym(library, "FreeDebugVersionInformation"));
    ASSERT_NE(getVersion, nullptr);
    ASSERT_NE(freeVersion, nullptr);

    DebugVersionRecord* records = nullptr;
    const int count = getVersion(&records);
    ASSERT_GT(count, 0);
    ASSERT_NE(records, nullptr);
    std::map<std::string, std::string> values;
    int withoutValue = 0;
    for (int i = 0; i < count; ++i)
    {
        // Records with a null key or value are counted and skipped.
        if (records[i].m_Key == nullptr || records[i].m_Value == nullptr)
        {
            ++withoutValue;
            continue;
        }
        // The strings are copied into the map before the records are freed below.
        values[records[i].m_Key] = records[i].m_Value;
    }
    freeVersion(records);
    EXPECT_EQ(values["Revision"], STANDIN_SERVER_REVISION);
    EXPECT_EQ(values["Snapshot"], STANDIN_SERVER_SNAPSHOT);
    EXPECT_GE(withoutValue, 1) << "a record without a value is there to exercise the skipping";
    // With no output pointer the function returns a count of 0.
    EXPECT_EQ(getVersion(nullptr), 0);
    ::dlclose(library);
}
}  // namespace
