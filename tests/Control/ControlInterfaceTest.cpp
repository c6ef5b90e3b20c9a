// The control interface of a real headless launcher: who may use it, the file that says
// where it is, its answers, its limits against hostile clients, HTTPS, and the service
// manager's notify protocol.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <thread>

#include "Control/ControlledLauncher.h"
#include "dslctl/ControlClient.h"

using namespace std::chrono_literals;

namespace
{
using test::ControlledLauncher;

int Mode(const std::string& path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}
}  // namespace

TEST_F(ControlledLauncher, OnlyTheTokenOpensTheInterfaceAndItsFileGoesWithTheLauncher)
{
    // Everything below needs a running launcher, so a failed start stops the test and shows the
    // launcher's own output.
    ASSERT_TRUE(Start()) << test::ReadFile(m_Base / "launcher.out");
    EXPECT_EQ(Mode(m_Runtime.Path()), 0700);
    EXPECT_EQ(Mode(ControlFile()), 0600);
    // The address must be the IPv4 loopback with an explicit port, so a listener on any other
    // interface fails here.
    EXPECT_TRUE(std::regex_match(m_Endpoint.m_Address, std::regex(R"(127\.0\.0\.1:\d+)"))) << m_Endpoint.m_Address;
    // Unpadded base64url of 32 bytes is 43 characters: 32 × 4 / 3 = 42.67, rounded up.
    EXPECT_TRUE(std::regex_match(m_Endpoint.m_Token, std::regex("[A-Za-z0-9_-]{43}"))) << "32 random bytes, base64url";

    // Reversing the token keeps its length and alphabet, so only its content is wrong.
    const std::string wrong = "Bearer " + std::string(m_Endpoint.m_Token.rbegin(), m_Endpoint.m_Token.rend());
    struct Case
    {
        const char* m_Method;
        const char* m_Path;
        std::string m_Authorization;
    };
    // Each case must get 401: no header, a wrong token, the right token without its scheme, the
    // right token with a character appended, and the same for a command, a settings change and the
    // event stream.
    const Case refused[] = {
        {"GET", "/api/v1/status", ""},
        {"GET", "/api/v1/status", wrong},
        {"GET", "/api/v1/status", m_Endpoint.m_Token},  // no scheme
        {"GET", "/api/v1/status", "Bearer " + m_Endpoint.m_Token + "x"},
        {"POST", "/api/v1/server/start", ""},
        {"POST", "/api/v1/server/start", wrong},
        {"PATCH", "/api/v1/settings", wrong},
        {"GET", "/api/v1/settings", ""},
        {"GET", "/api/v1/events", ""},
    };
    for (const Case& c : refused)
    {
        // Only the first 10 characters of the credential reach the trace, e.g. "Bearer " plus
        // three token characters, so a failure never prints the whole token.
        SCOPED_TRACE(std::string(c.m_Method) + " " + c.m_Path + " with '" + c.m_Authorization.substr(0, 10) + "'");
        // Only PATCH carries a body, one that would rename the server, so the check on the engine
        // ini below can prove the refused change was not saved.
        const std::string answer = Request(c.m_Method, c.m_Path, c.m_Authorization, c.m_Method == std::string("PATCH") ? R"({"ServerName":"Hijacked"})" : "");
        EXPECT_EQ(test::HttpStatusOf(answer), 401) << answer;
    }
    // Nothing happened: no start, no save.
    EXPECT_EQ(LauncherLog().find("Starting the game server"), std::string::npos);
    EXPECT_EQ(test::ReadFile(m_Paths.m_EngineIni).find("Hijacked"), std::string::npos);

    const std::string status = Request("GET", "/api/v1/status", Bearer());
    ASSERT_EQ(test::HttpStatusOf(status), 200) << status;
    const nlohmann::json body = nlohmann::json::parse(test::HttpBodyOf(status));
    // The fixture installs no game server, so the launcher reports itself as not installed, with
    // the same text the notify test expects as STATUS.
    EXPECT_EQ(body["state"], "not-installed");
    EXPECT_EQ(body["status"], "The game server executable could not be located");
    EXPECT_TRUE(body.contains("launcherVersion"));
    // The token is never written to the log.
    EXPECT_EQ(LauncherLog().find(m_Endpoint.m_Token), std::string::npos);

    // Stop sends SIGTERM and allows 30 seconds for an orderly exit, which is the case where the
    // control file must be removed.
    ASSERT_TRUE(m_Launcher.Stop(SIGTERM, 30s));
    EXPECT_FALSE(test::FileExists(ControlFile())) << "control.json goes when the launcher ends in order";
}

TEST_F(ControlledLauncher, AnswersCommandsAndSettingsAsTheWindowDoes)
{
    ASSERT_TRUE(Start());
    // A stop while stopped makes no sense now.
    const std::string stop = Request("POST", "/api/v1/server/stop", Bearer());
    // A command that does not fit the current state gets 409 and a readable error, not a silent
    // success.
    EXPECT_EQ(test::HttpStatusOf(stop), 409) << stop;
    EXPECT_EQ(nlohmann::json::parse(test::HttpBodyOf(stop))["error"], "The server is not running");

    // This snapshot lets the check after the loop prove that no rejected patch wrote anything.
    const std::string before = test::ReadFile(m_Paths.m_GameIni);
    struct Case
    {
        const char* m_Patch;
        const char* m_Key;
    };
    // Each invalid patch is paired with the key the 422 answer must name: an out-of-range count,
    // port 0, a string for a boolean, an unknown key, a file URL as webhook and a name with a line
    // break.
    const Case invalid[] = {
        {R"({"MaxPlayers": 500})", "MaxPlayers"},
        {R"({"MaxPlayers": 20, "RconPort": 0})", "RconPort"},  // one invalid value: nothing saved
        {R"({"RconEnabled": "yes"})", "RconEnabled"},
        {R"({"NoSuchKey": 1})", "NoSuchKey"},
        {R"({"DedicatedServerLauncherWebhookUrl": "file:///etc/passwd"})", "DedicatedServerLauncherWebhookUrl"},
        {R"({"ServerName": "two\nlines"})", "ServerName"},
    };
    for (const Case& c : invalid)
    {
        SCOPED_TRACE(c.m_Patch);
        const std::string answer = Request("PATCH", "/api/v1/settings", Bearer(), c.m_Patch);
        ASSERT_EQ(test::HttpStatusOf(answer), 422) << answer;
        const nlohmann::json body = nlohmann::json::parse(test::HttpBodyOf(answer));
        EXPECT_EQ(body["key"], c.m_Key);
        EXPECT_FALSE(body.value("reason", "").empty());
    }
    EXPECT_EQ(test::ReadFile(m_Paths.m_GameIni), before);

    // One patch reaches three files: ServerName goes to the engine ini, MaxPlayers to the game ini
    // and the stop timeout to the server settings ini, each line ending in CRLF.
    const std::string saved = Request("PATCH", "/api/v1/settings", Bearer(),
                                      R"({"ServerName": "Controlled from afar", "AdminPassword": "admin-secret-42", "MaxPlayers": 24,
                                          "DedicatedServerLauncherStopTimeoutSeconds": 45})");
    ASSERT_EQ(test::HttpStatusOf(saved), 200) << saved;
    EXPECT_NE(test::ReadFile(m_Paths.m_EngineIni).find("ServerName=Controlled from afar\r\n"), std::string::npos);
    EXPECT_NE(test::ReadFile(m_Paths.m_GameIni).find("MaxPlayers=24\r\n"), std::string::npos);
    EXPECT_NE(test::ReadFile(m_Paths.m_ServerSettingsIni).find("DedicatedServerLauncherStopTimeoutSeconds=45\r\n"), std::string::npos);
    // Passwords are never returned, only whether one is set.
    const std::string settings = Request("GET", "/api/v1/settings", Bearer());
    // Neither the settings listing nor the answer to the PATCH that set the password may echo it
    // back.
    EXPECT_EQ(settings.find("admin-secret-42"), std::string::npos);
    EXPECT_EQ(saved.find("admin-secret-42"), std::string::npos);
    for (const nlohmann::json& field : nlohmann::json::parse(test::HttpBodyOf(settings))["settings"])
    {
        if (field["key"] == "AdminPassword")
        {
            EXPECT_EQ(field["value"], nlohmann::json({{"set", true}}));
        }
        if (field["key"] == "MaxPlayers")
        {
            EXPECT_EQ(field["value"], 24);
        }
    }

    // Start: the events stream tells the state as it changes, and the server's log.
    test::LoopbackConnection events;
    // The event stream is opened before the start command so it sees the change from stopped to
    // running.
    ASSERT_TRUE(events.Connect(Port()));
    // The request is written by hand on a raw connection because the stream stays open and is read
    // piece by piece.
    ASSERT_TRUE(events.Send("GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\n" "Authorization: " + Bearer() + "\r\n\r\n"));
    const std::string start = Request("POST", "/api/v1/server/start", Bearer());
    EXPECT_EQ(test::HttpStatusOf(start), 202) << start;
    bool closed = false;
    std::string stream;
    // Each poll reads for up to 200 ms and appends to the stream; it passes once both a running
    // state and a log event have arrived, or fails after 90 seconds.
    ASSERT_TRUE(test::WaitFor(
        [&] {
            stream += events.ReadUntilClosed(200ms, closed);
            return stream.find("\"state\":\"running\"") != std::string::npos && stream.find("event: log\n") != std::string::npos;
        },
        90s))
        << stream.substr(0, 2000);
    // The first "event: " must be the state event, so a client learns the current state before any
    // log line.
    EXPECT_EQ(stream.find("event: "), stream.find("event: state\n")) << "the stream begins with the state";
    const std::string log = Request("GET", "/api/v1/log?from=0", Bearer());
    ASSERT_EQ(test::HttpStatusOf(log), 200);
    EXPECT_NE(nlohmann::json::parse(test::HttpBodyOf(log))["text"].get<std::string>().find("Server started"), std::string::npos);
    // A non-numeric log offset is rejected with 400.
    EXPECT_EQ(test::HttpStatusOf(Request("GET", "/api/v1/log?from=x1", Bearer())), 400);
}

TEST_F(ControlledLauncher, HoldsAgainstClientsThatNeverFinishTheirRequests)
{
    ASSERT_TRUE(Start());
    // A header section above 16 KiB is refused.
    const std::string big = Request("GET", "/api/v1/status", Bearer() + "\r\nX-Filler: " + std::string(20 * 1024, 'x'));
    EXPECT_EQ(test::HttpStatusOf(big), 431) << big.substr(0, 200);

    // Sixteen connections from one address that send a byte now and then; the seventeenth
    // is refused, honest clients from another address are answered meanwhile, and the slow
    // ones are dropped once their request's time is up.
    std::vector<std::unique_ptr<test::LoopbackConnection>> slow;
    for (int i = 0; i < 16; ++i)
    {
        auto connection = std::make_unique<test::LoopbackConnection>();
        ASSERT_TRUE(connection->Connect(Port(), "127.0.0.2"));
        ASSERT_TRUE(connection->Send("G"));
        slow.push_back(std::move(connection));
    }
    test::LoopbackConnection extra;
    bool closed = false;
    // A refused connect also counts as refusal; if the connect succeeds, the launcher must close
    // it without any HTTP answer, so the status read is 0.
    if (extra.Connect(Port(), "127.0.0.2"))
    {
        extra.Send("GET /api/v1/status HTTP/1.1\r\n\r\n");
        const std::string answer = extra.ReadUntilClosed(30s, closed);
        EXPECT_EQ(test::HttpStatusOf(answer), 0) << "over its address's limit: refused, not answered";
        EXPECT_TRUE(closed);
    }
    EXPECT_EQ(test::HttpStatusOf(Request("GET", "/api/v1/status", Bearer())), 200);
    // Each slow connection gets one more byte per second for four seconds, ending at "GEEEE", so
    // it never goes idle and only the deadline for the whole request can end it.
    for (int second = 0; second < 4; ++second)
    {
        for (auto& connection : slow)
            connection->Send("E");
        std::this_thread::sleep_for(1s);
    }
    EXPECT_EQ(test::HttpStatusOf(Request("GET", "/api/v1/status", Bearer())), 200);
    int dropped = 0;
    // Each slow connection is given up to 60 seconds to be closed by the launcher; all 16 must be.
    for (auto& connection : slow)
    {
        connection->ReadUntilClosed(60s, closed);
        dropped += closed ? 1 : 0;
    }
    EXPECT_EQ(dropped, 16) << "a whole request must arrive within its time";
}

TEST_F(ControlledLauncher, RefusesToListenOffLoopbackWithoutTlsAndSpeaksHttpsWithIt)
{
    test::ChildProcess refused;
    ASSERT_TRUE(refused.Start(Command({"-control", "0.0.0.0:0"}), Environment(), m_Base / "refused.out"));
    ASSERT_TRUE(refused.Wait(60s));
    EXPECT_EQ(refused.ExitCode(), 1);
    EXPECT_NE(test::ReadFile(m_Base / "refused.out").find("only with -controltls CERT KEY"), std::string::npos)
        << test::ReadFile(m_Base / "refused.out");

    // Without openssl no certificate can be made, so the HTTPS half is skipped rather than failed.
    if (test::FindProgram("openssl").empty())
        GTEST_SKIP() << "openssl is not installed: no certificate for HTTPS";
    // An empty string means the certificate was made; any other text is reported as the failure.
    ASSERT_EQ(MakeCertificate(), "");
    ASSERT_TRUE(Start(TlsOptions()))
        << test::ReadFile(m_Base / "launcher.out");
    EXPECT_TRUE(m_Endpoint.m_Tls);
    // The pin is a SHA-256 public key pin with the "sha256//" prefix, read from control.json.
    ASSERT_TRUE(m_Endpoint.m_PublicKeyPin.starts_with("sha256//")) << m_Endpoint.m_PublicKeyPin;

    // A client that pins the key control.json names needs no certificate authority.
    dslctl::ControlClient client(m_Endpoint);
    // The client is built from the endpoint alone, so the address, TLS flag and pin it needs all
    // come from control.json.
    const dslctl::ControlReply reply = client.Get("/api/v1/status");
    ASSERT_EQ(reply.m_Kind, dslctl::ReplyKind::e_Answered) << reply.m_Error;
    EXPECT_EQ(reply.m_Status, 200);
    const std::string& body = reply.m_Body;
    EXPECT_NE(body.find("\"state\""), std::string::npos) << body;
}

TEST_F(ControlledLauncher, TellsTheServiceManagerWhenItIsReadyWhatItDoesAndThatItLives)
{
    // The service manager's end of the notify protocol: a datagram socket.
    const std::string socketPath = m_Runtime.Path() + "notify.sock";
    // The socket is bound inside the runtime directory, and the launcher learns its path through
    // NOTIFY_SOCKET.
    const int receiver = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(receiver, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socketPath.c_str());
    ASSERT_EQ(::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    timeval wait{0, 200'000};
    ::setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    std::vector<std::string> messages;
    // Every pending datagram is drained without blocking and kept, then any message containing the
    // text counts, so a match stays true until messages is cleared.
    const auto received = [&](const std::string& text) {
        char buffer[4096];
        for (;;)
        {
            const ssize_t got = ::recv(receiver, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (got <= 0)
                break;
            messages.emplace_back(buffer, static_cast<size_t>(got));
        }
        for (const std::string& message : messages)
            if (message.find(text) != std::string::npos)
                return true;
        return false;
    };

    // Standard error is "the journal": the launcher then writes its lines there too.
    ASSERT_TRUE(test::WriteFile(m_Base / "launcher.out", ""));
    struct stat journal{};
    ASSERT_EQ(::stat((m_Base / "launcher.out").c_str(), &journal), 0);
    const std::string journalStream = std::to_string(journal.st_dev) + ":" + std::to_string(journal.st_ino);
    // WATCHDOG_USEC of 5000000 asks for a keep-alive within every 5 seconds.
    ASSERT_TRUE(Start({}, {"NOTIFY_SOCKET=" + socketPath, "WATCHDOG_USEC=5000000", "JOURNAL_STREAM=" + journalStream}));
    EXPECT_TRUE(test::WaitFor([&] { return received("READY=1"); }, 60s));
    EXPECT_TRUE(test::WaitFor([&] { return received("STATUS=The game server executable could not be located"); }, 60s));
    EXPECT_TRUE(test::WaitFor([&] { return received("WATCHDOG=1"); }, 60s));
    // ExecReload: the settings are read again, between RELOADING=1 and READY=1.
    messages.clear();
    ::kill(m_Launcher.Pid(), SIGHUP);
    EXPECT_TRUE(test::WaitFor([&] { return received("RELOADING=1"); }, 60s));
    // messages was cleared before SIGHUP, so this READY=1 must be the one sent after the reload,
    // not the one from startup.
    EXPECT_TRUE(test::WaitFor([&] { return received("READY=1"); }, 60s));
    EXPECT_TRUE(test::WaitFor([&] { return LauncherLog().find("Reading the settings again (SIGHUP)") != std::string::npos; }, 60s));
    ASSERT_TRUE(m_Launcher.Stop(SIGTERM, 30s));
    // Checked at once after Stop returns, as the datagram was sent before the launcher exited.
    EXPECT_TRUE(received("STOPPING=1"));
    ::close(receiver);
    // In the journal's form: the priority first, no time stamp (the journal keeps its own).
    const std::string journaled = test::ReadFile(m_Base / "launcher.out");
    // "<5>" is the syslog priority prefix the journal reads from each line.
    EXPECT_NE(journaled.find("<5>IMPORTANT: DedicatedServerLauncher - DedicatedServerLauncher Started\n"), std::string::npos) << journaled;
    EXPECT_NE(journaled.find("<5>IMPORTANT: DedicatedServerLauncher - Reading the settings again (SIGHUP)\n"), std::string::npos);
    // No line may carry a bracketed year prefix, since the journal adds its own time.
    EXPECT_EQ(journaled.find("[20"), std::string::npos) << "no time stamp prefix";
}
