// The launcher's remote-console client: against the stand-in game server (installed by
// the stand-in SteamCMD into a temporary folder, RCON on 127.0.0.1), and against a
// scripted peer that answers the way a broken or hostile server would.

#include "RconClient.h"

#include "Support/ChildProcess.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"
#include "Supervisor/RconTestPeer.h"

#include <gtest/gtest.h>

#include "Support/FreePort.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------
// Packets as bytes

TEST(RconPacketParser, TakesOneWholePacketWithinTheSizeLimits)
{
    using dsl::RconParseStatus;
    // Each case is a byte string and what the parser must make of it: the status, the total bytes
    // the packet needs (m_Needed), and the body it yields. The size field counts every byte after
    // itself, so m_Needed is always the size plus 4.
    struct Case
    {
        const char* m_Name;
        std::string m_Bytes;
        RconParseStatus m_Status;
        size_t m_Needed;
        std::string m_Body;
    };
    // 10230 is the largest body a valid packet can carry: 4 bytes of id, 4 of type, the body and
    // two terminating zeros give a size of 10240, the upper limit, and 10244 bytes in all.
    const std::string largestBody(10230, 'x');
    // Sizes follow the same sum. An empty body gives size 10 and 14 bytes. The body "ab\0cd" gives
    // 4+4+5+2 = 15 and 19 bytes, but yields only "ab". With size 12 and "abcd" the packet ends
    // without terminating zeros and still parses. Before the 4-byte size field is complete, the
    // parser only asks for those 4 bytes.
    const Case cases[] = {
        {"nothing yet", "", RconParseStatus::e_NeedMore, 4, ""},
        {"part of the size field", test::LittleEndian32(10).substr(0, 3), RconParseStatus::e_NeedMore, 4, ""},
        {"size and id", test::LittleEndian32(10) + test::LittleEndian32(42), RconParseStatus::e_NeedMore, 14, ""},
        {"smallest packet", test::RconBytes(42, 2, ""), RconParseStatus::e_Complete, 14, ""},
        {"largest packet", test::RconBytes(42, 0, largestBody), RconParseStatus::e_Complete, 10244, largestBody},
        {"size 9", test::RconBytesWithSize(9, 42, 0, ""), RconParseStatus::e_InvalidSize, 4, ""},
        {"size 10241", test::RconBytesWithSize(10241, 42, 0, ""), RconParseStatus::e_InvalidSize, 4, ""},
        {"negative size", test::LittleEndian32(-5), RconParseStatus::e_InvalidSize, 4, ""},
        {"body ends at its first zero byte", test::RconBytes(42, 0, std::string("ab\0cd", 5)), RconParseStatus::e_Complete, 19, "ab"},
        {"no zero bytes at the end", test::LittleEndian32(12) + test::LittleEndian32(42) + test::LittleEndian32(0) + "abcd",
         RconParseStatus::e_Complete, 16, "abcd"},
        {"the next packet follows", test::RconBytes(42, 0, "") + test::RconBytes(42, 2, "x"), RconParseStatus::e_Complete, 14, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // Exactly the bytes, so a sanitizer build sees any read beyond them.
        const std::vector<uint8_t> bytes(c.m_Bytes.begin(), c.m_Bytes.end());
        dsl::RconPacket packet;
        // The parser is handed all bytes at once, so "the next packet follows" checks that it
        // consumes only the first packet's 14 bytes.
        const dsl::RconParseResult result = dsl::ParseRconPacket(bytes.data(), bytes.size(), packet);
        EXPECT_EQ(result.m_Status, c.m_Status);
        // m_Needed is checked only when the size is valid, because an invalid size leaves nothing
        // meaningful to need.
        if (c.m_Status != RconParseStatus::e_InvalidSize)
        {
            EXPECT_EQ(result.m_Needed, c.m_Needed);
        }
        if (c.m_Status == RconParseStatus::e_Complete)
        {
            // The parsed size must agree with the bytes consumed, e.g. 14 needed means size 10.
            EXPECT_EQ(packet.m_Size, static_cast<int32_t>(c.m_Needed - 4));
            EXPECT_EQ(packet.m_RequestId, 42);
            EXPECT_EQ(packet.m_Body, c.m_Body);
        }
    }
}

TEST(RconPacketParser, EncodesTheLaunchersPacketsAndRefusesWhatDoesNotFit)
{
    // The buffer is pre-filled with nonzero bytes, so the expected trailing zeros can only come
    // from the encoder.
    std::vector<uint8_t> buffer(dsl::RCON_SendBufferBytes, 0xCC);
    // "pw" as an auth packet (type 3) gives size 4+4+2+2 = 12 and 16 bytes: size 0x0C, request id
    // 42 (0x2A), type 3, the body and two zeros, all little-endian.
    const size_t length = dsl::EncodeRconPacket(dsl::RCON_TypeAuth, "pw", buffer.data(), buffer.size());
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<long>(length)),
              std::string("\x0C\0\0\0\x2A\0\0\0\x03\0\0\0pw\0\0", 16));

    // The encoder accepts a body of up to 10240 bytes, giving 4+4+4+10240+2 = 10254 bytes. One
    // byte more returns 0 instead of a length.
    EXPECT_EQ(dsl::EncodeRconPacket(dsl::RCON_TypeCommand, std::string(10240, 'b'), buffer.data(), buffer.size()), 10254u);
    EXPECT_EQ(dsl::EncodeRconPacket(dsl::RCON_TypeCommand, std::string(10241, 'b'), buffer.data(), buffer.size()), 0u);
    // A 3-byte body needs 4+4+4+3+2 = 17 bytes, one more than the 16 offered, so the encoder
    // refuses with 0.
    EXPECT_EQ(dsl::EncodeRconPacket(dsl::RCON_TypeCommand, "abc", buffer.data(), 16), 0u) << "17 bytes do not fit in 16";
}

// ---------------------------------------------------------------------------------------
// A scripted peer

constexpr std::chrono::milliseconds s_ShortLimit{400};
constexpr const char* s_PeerPassword = "secret";

// Time enough for the few steps of one exchange, each bounded by the short limit.
constexpr std::chrono::milliseconds s_ExchangeBound{4000};

// Holds what one broadcast returned, what it printed to stderr, and how long it took. The time
// lets tests check that every failure ends within the short limit.
struct ExchangeResult
{
    bool m_Result = false;
    std::string m_Stderr;
    Clock::duration m_Took{};
};

// Broadcasts to the scripted peer with the short limit. Stderr is captured only around the call
// itself, so each case's expected warnings are exactly the client's.
ExchangeResult BroadcastTo(test::RconTestPeer& peer, const std::string& message = "hello")
{
    const dsl::RconTarget target{true, "127.0.0.1", peer.Port(), s_PeerPassword};
    ExchangeResult exchange;
    testing::internal::CaptureStderr();
    const Clock::time_point start = Clock::now();
    exchange.m_Result = dsl::BroadcastRconMessage(target, message, s_ShortLimit);
    exchange.m_Took = Clock::now() - start;
    exchange.m_Stderr = testing::internal::GetCapturedStderr();
    return exchange;
}

// Takes the first list by value and appends the second, so scripts can be built up from shared
// leading steps.
std::vector<test::RconPeerStep> Concat(std::vector<test::RconPeerStep> first, const std::vector<test::RconPeerStep>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST(RconClientPeer, SendsTheDocumentedPacketsAndJudgesTheLoginAnswer)
{
    // A login answer has type 2 and the login's request id 42. An empty value has type 0. A
    // refusal carries request id -1.
    const std::string answer = test::RconBytes(42, 2, "");
    const std::string emptyValue = test::RconBytes(42, 0, "");
    const std::string refused = test::RconBytes(-1, 2, "");
    struct Case
    {
        const char* m_Name;
        std::vector<test::RconPeerStep> m_Login;
        bool m_Accepted;
    };
    // The accepted cases check that the client skips an empty value before the answer and
    // reassembles an answer split across reads. The refused cases check that a refusal is
    // recognised even behind an empty value in the same piece.
    const Case cases[] = {
        {"answer alone", {test::SendStep(answer)}, true},
        {"empty value first, as Source servers do", {test::SendStep(emptyValue), test::PauseStep(), test::SendStep(answer)}, true},
        {"empty value and answer in one piece", {test::SendStep(emptyValue + answer)}, true},
        {"answer in two pieces", {test::SendStep(answer.substr(0, 6)), test::PauseStep(), test::SendStep(answer.substr(6))}, true},
        {"wrong password", {test::SendStep(refused)}, false},
        {"empty value first, then wrong password", {test::SendStep(emptyValue + refused)}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // Every script first reads the client's login packet.
        std::vector<test::RconPeerStep> script = Concat({test::ReadPacketStep()}, c.m_Login);
        // The command's reply differs from the login answer, so a client that took one
        // for the other shows it.
        if (c.m_Accepted)
            script = Concat(script, {test::ReadPacketStep(), test::SendStep(test::RconBytes(42, 0, "done"))});
        else
            script.push_back(test::HoldUntilClosedStep());
        // The peer runs its script on its own. Finish reports whether the script reached its last
        // step, which catches a client that closed or stalled early.
        test::RconTestPeer peer(script);
        test::LogCapture log;
        const ExchangeResult exchange = BroadcastTo(peer, "Restart in 5 minutes");
        EXPECT_TRUE(peer.Finish()) << "the peer's script did not run to its end";
        EXPECT_EQ(exchange.m_Result, c.m_Accepted);
        EXPECT_EQ(exchange.m_Stderr, "");
        ASSERT_GE(peer.Packets().size(), 1u);
        // The login packet carries type 3, request id 42 and the target's password as its body.
        EXPECT_EQ(peer.Packets()[0], test::RconBytes(42, 3, s_PeerPassword));
        if (c.m_Accepted)
        {
            ASSERT_EQ(peer.Packets().size(), 2u);
            // The message goes out as one type 2 packet whose body is "broadcast " followed by the
            // message.
            EXPECT_EQ(peer.Packets()[1], test::RconBytes(42, 2, "broadcast Restart in 5 minutes"));
            EXPECT_TRUE(log.Contains(cv::e_DedicatedServerLauncher, "received 'done' back")) << "the command's reply was not the one read";
        }
        else
        {
            EXPECT_EQ(peer.Packets().size(), 1u);
            // After a refused login the peer holds the connection open and records anything it
            // receives, which must be nothing.
            EXPECT_EQ(peer.ReceivedWhileHolding(), "") << "a command was sent after a refused login";
        }
    }
}

TEST(RconClientPeer, JudgesCommandRepliesAndStaysWithinItsTimeLimit)
{
    // The body is 15 bytes, so the size is 4+4+15+2 = 25 and the packet is 29 bytes.
    const std::string reply = test::RconBytes(42, 0, "Unknown command");  // 29 bytes, size 25
    struct Case
    {
        const char* m_Name;
        std::vector<test::RconPeerStep> m_Reply;
        bool m_Result;
        std::string m_Stderr;
    };
    // Each case's reply follows a successful login. In "half a packet, then closed", 14 bytes
    // arrive: 4 of size field and 10 of the 25 the size announces, hence the "(10)" in the
    // warning. A reply under another request id fails without any stderr line.
    const Case cases[] = {
        {"empty body", {test::SendStep(test::RconBytes(42, 0, ""))}, true, ""},
        {"a body", {test::SendStep(reply)}, true, ""},
        {"two pieces", {test::SendStep(reply.substr(0, 10)), test::PauseStep(), test::SendStep(reply.substr(10))}, true, ""},
        {"size field in two pieces", {test::SendStep(reply.substr(0, 2)), test::PauseStep(), test::SendStep(reply.substr(2))}, true, ""},
        {"another request id", {test::SendStep(test::RconBytes(7, 0, ""))}, false, ""},
        {"size 9", {test::SendStep(test::RconBytesWithSize(9, 42, 0, "") + "x")}, false,
         "Warning: invalid packet size (9). Must over 10 and less than 10240.\n"},
        {"size 10241", {test::SendStep(test::RconBytesWithSize(10241, 42, 0, std::string(10229, 'y')))}, false,
         "Warning: invalid packet size (10241). Must over 10 and less than 10240.\n"},
        {"negative size", {test::SendStep(test::LittleEndian32(-5))}, false,
         "Warning: invalid packet size (-5). Must over 10 and less than 10240.\nConnection lost.\n"},
        {"closed without a reply", {}, false, "Connection lost.\n"},
        {"closed within the size field", {test::SendStep(reply.substr(0, 2))}, false,
         "Error: recv() failed. Invalid packet size (2).\n"},
        {"half a packet, then closed", {test::SendStep(reply.substr(0, 14))}, false,
         "Warning: recv() return value (10) does not match expected packet size (25).\nConnection lost.\n"},
        {"nothing at all", {test::HoldUntilClosedStep()}, false, "Warning: no complete packet within 400 ms (0 bytes received).\n"},
        {"half a packet, then silence", {test::SendStep(reply.substr(0, 14)), test::HoldUntilClosedStep()}, false,
         "Warning: no complete packet within 400 ms (14 bytes received).\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        test::LogCapture log;
        // Reads the login, accepts it, reads the broadcast command, then plays the case's reply
        // steps.
        test::RconTestPeer peer(Concat({test::ReadPacketStep(), test::SendStep(test::RconBytes(42, 2, "")), test::ReadPacketStep()}, c.m_Reply));
        const ExchangeResult exchange = BroadcastTo(peer);
        EXPECT_TRUE(peer.Finish());
        EXPECT_EQ(exchange.m_Result, c.m_Result);
        EXPECT_EQ(exchange.m_Stderr, c.m_Stderr);
        // Every case, silence included, must end within the exchange bound, not hang.
        EXPECT_LT(exchange.m_Took, s_ExchangeBound);

        const std::vector<std::string> lines = log.MessagesOf(cv::e_DedicatedServerLauncher);
        // Only a successful reply with a non-empty body is logged, once, at data-error level.
        // Empty bodies and every failure leave the launcher's category empty.
        if (c.m_Result && std::string(c.m_Name) != "empty body")
        {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], "Sent RCON command 'broadcast hello', received 'Unknown command' back");
            EXPECT_EQ(log.Entries()[0].m_Level, cv::e_DataError);
        }
        else
        {
            // The streamed message is evaluated only when the expectation fails, that is when
            // lines has an entry to show.
            EXPECT_TRUE(lines.empty()) << lines[0];
        }
    }
}

TEST(RconClientPeer, SilentPeerDuringLoginEndsAtTheTimeLimit)
{
    test::RconTestPeer peer({test::ReadPacketStep(), test::HoldUntilClosedStep()});
    const ExchangeResult exchange = BroadcastTo(peer);
    EXPECT_TRUE(peer.Finish());
    EXPECT_FALSE(exchange.m_Result);
    EXPECT_EQ(exchange.m_Stderr, "Warning: no complete packet within 400 ms (0 bytes received).\n");
    // The client must wait out the full short limit before giving up on a silent login, but no
    // longer than the exchange bound.
    EXPECT_GE(exchange.m_Took, s_ShortLimit) << "it gave up before the time limit";
    EXPECT_LT(exchange.m_Took, s_ExchangeBound);
}

TEST(RconClientPeer, ConnectingFailsWithItsLogLines)
{
    test::LogCapture log;
    {
        // A port nobody listens on: taken, then given back.
        uint16_t port = 0;
        // A loopback port is bound to learn a free number and then closed, so the connect is
        // refused.
        const int listener = test::ListenOnLoopback(port);
        ASSERT_GE(listener, 0);
        ::close(listener);
        dsl::RconClient client(s_ShortLimit);
        EXPECT_FALSE(client.Connect("127.0.0.1", std::to_string(port)));
        EXPECT_FALSE(client.IsConnected());
        // Without a connection, sending fails rather than writing to a closed socket.
        EXPECT_FALSE(client.SendPacket(dsl::RCON_TypeCommand, "broadcast nobody")) << "sent without a connection";
    }
    {
        dsl::RconClient client(s_ShortLimit);
        // An unresolvable service name makes address resolution fail, which logs a different line
        // from a refused connect.
        EXPECT_FALSE(client.Connect("127.0.0.1", "no-such-service-name"));
    }
    const std::vector<std::string> lines = log.MessagesOf(cv::e_DedicatedServerLauncher);
    // Exactly one line per failed connect, both at data-error level.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Failed connecting to the Game Server Rcon socket");
    EXPECT_EQ(lines[1], "getaddrinfo failed hostname resolution for Rcon access on host 127.0.0.1:no-such-service-name");
    for (const test::CapturedEntry& entry : log.Entries())
        EXPECT_EQ(entry.m_Level, cv::e_DataError);
}

TEST(RconClientPeer, ConnectingToAPeerThatNeverAcceptsEndsAtTheTimeLimit)
{
    // With its accept queue full, the listener drops further handshakes: the connect
    // neither succeeds nor fails until the client gives up.
    uint16_t port = 0;
    const int listener = test::ListenOnLoopback(port, 0);
    ASSERT_GE(listener, 0);
    // The four earlier clients are kept alive so their pending handshakes keep occupying the
    // listener's queue while the fifth connects.
    std::vector<std::unique_ptr<dsl::RconClient>> queued;
    for (int i = 0; i < 4; ++i)
    {
        queued.push_back(std::make_unique<dsl::RconClient>(100ms));
        queued.back()->Connect("127.0.0.1", std::to_string(port));
    }
    test::LogCapture log;
    dsl::RconClient client(s_ShortLimit);
    const Clock::time_point start = Clock::now();
    // The fifth connect neither completes nor is refused, so it must end at the client's own
    // limit.
    EXPECT_FALSE(client.Connect("127.0.0.1", std::to_string(port)));
    const Clock::duration took = Clock::now() - start;
    EXPECT_GE(took, s_ShortLimit);
    EXPECT_LT(took, s_ExchangeBound);
    EXPECT_TRUE(log.Contains(cv::e_DedicatedServerLauncher, "Failed connecting to the Game Server Rcon socket"));
    ::close(listener);
}

TEST(RconClientPeer, DisabledOrEmptyBroadcastNeverConnects)
{
    uint16_t port = 0;
    const int listener = test::ListenOnLoopback(port);
    ASSERT_GE(listener, 0);
    EXPECT_FALSE(dsl::BroadcastRconMessage({false, "127.0.0.1", port, s_PeerPassword}, "hello", s_ShortLimit));
    EXPECT_FALSE(dsl::BroadcastRconMessage({true, "127.0.0.1", port, s_PeerPassword}, "", s_ShortLimit));
    // No handshake waits on the listener, so neither a disabled target nor an empty message tried
    // to connect.
    EXPECT_FALSE(test::HasPendingConnection(listener));
    ::close(listener);
}

// ---------------------------------------------------------------------------------------
// The stand-in game server

constexpr const char* s_ServerPassword = "Pa55-word";

// Installs the game server once per suite by running the copied steamcmd.exe into a temporary
// folder. Each test then writes its own configuration, starts a server on a fresh RCON port and
// reads the server's log file to see what arrived.
class StandInRconTest : public ::testing::Test
{
protected:
    // One installation for the whole suite; each test starts its own server on it.
    static void SetUpTestSuite()
    {
        s_Base = std::make_unique<test::TempFolder>();
        std::error_code error;
        std::filesystem::copy_file(test::BinDir() + "/steamcmd.exe", *s_Base / "steamcmd.exe", error);
        ASSERT_FALSE(error) << error.message();
        // Installation must exit with code 0 within 30 s, otherwise every test in the suite fails
        // in SetUp.
        const test::ProgramResult install = test::RunProgram(
            {*s_Base / "steamcmd.exe", "+login", "anonymous", "+force_install_dir", ServerFolder(), "+app_update", "2432910", "+quit"}, {},
            30s);
        ASSERT_TRUE(install.m_Exited && install.m_ExitCode == 0) << install.m_Output;
    }

    static void TearDownTestSuite() { s_Base.reset(); }

    static std::string ServerFolder() { return *s_Base / "Server"; }
    static std::string Saved() { return ServerFolder() + "/TarvosSandbox/Saved/"; }

    void SetUp() override
    {
        ASSERT_TRUE(s_Base) << "no installation";
        uint16_t port = 0;
        // Takes a free loopback TCP port and releases it, so the server can bind it as its RCON
        // port.
        const int listener = test::ListenOnLoopback(port);
        ASSERT_GE(listener, 0);
        ::close(listener);
        m_RconPort = port;
    }

    // Writes the configuration and starts the server with the given switches in its
    // environment; true once it is ready.
    bool StartServer(const std::vector<std::string>& switches = {})
    {
        m_Server = std::make_unique<test::ChildProcess>();
        // Game.ini enables RCON on this test's port with the suite password. Engine.ini gives the
        // game and query ports fresh UDP numbers. Lines end in CRLF.
        const std::string config = Saved() + "Config/WindowsServer/";
        std::filesystem::create_directories(config);
        // Game and query ports of their own, so that servers of other tests are not in the way
        // (the server would only log a port it cannot bind).
        const std::string engine = "[URL]\r\nPort=" + std::to_string(FreeUdpPort()) + "\r\n[OnlineSubsystemSteam]\r\nGameServerQueryPort=" +
                                   std::to_string(FreeUdpPort()) + "\r\n";
        if (!test::WriteFile(config + "Engine.ini", engine) ||
            !test::WriteFile(config + "Game.ini", "[RconPlugin]\r\nRconEnabled=True\r\nRconPort=" + std::to_string(m_RconPort) +
                                                      "\r\nRconPassword=" + s_ServerPassword + "\r\n"))
            return false;
        // A log left by an earlier run must not pass for this one's.
        std::filesystem::remove(LogPath());
        const std::string executable = ServerFolder() + "/TarvosSandbox/Binaries/Win64/TarvosSandboxServer-Win64-Test.exe";
        // The switches are passed as the server's environment. The server counts as ready only
        // once this run's log says "Server started", within 30 s.
        return m_Server->Start({executable}, switches) && test::WaitFor([&] { return LogHas("Server started"); }, 30s);
    }

    void TearDown() override
    {
        // Stops a server still running when a test ends, so its ports and log do not leak into the
        // next test.
        if (m_Server)
            m_Server->Stop(SIGTERM, 3s);
    }

    dsl::RconTarget Target(const std::string& password = s_ServerPassword) const
    {
        return {true, "127.0.0.1", m_RconPort, password};
    }

    static std::string LogPath() { return Saved() + "Logs/TarvosSandbox.log"; }
    std::string Log() const { return test::ReadFile(LogPath()); }
    bool LogHas(const std::string& text) const { return Log().find(text) != std::string::npos; }
    size_t CountOf(const std::string& text) const
    {
        const std::string log = Log();
        size_t count = 0;
        // Each search resumes after the previous match, so matches are counted without overlap.
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
            ++count;
        return count;
    }

    static uint16_t FreeUdpPort() { return test::FreeLoopbackPort(SOCK_DGRAM); }

    // Shared by all tests of the suite and released in TearDownTestSuite, which deletes the
    // installation.
    static std::unique_ptr<test::TempFolder> s_Base;
    uint16_t m_RconPort = 0;
    std::unique_ptr<test::ChildProcess> m_Server;
};

std::unique_ptr<test::TempFolder> StandInRconTest::s_Base;

TEST_F(StandInRconTest, BroadcastsArriveUpToTheLongestMessage)
{
    ASSERT_TRUE(StartServer()) << Log();
    test::LogCapture log;

    EXPECT_TRUE(dsl::BroadcastRconMessage(Target(), "Restart in 10 minutes"));
    EXPECT_TRUE(test::WaitFor([&] { return LogHas("Broadcast: Restart in 10 minutes\n"); }, 30s)) << Log();

    // With the "broadcast " prefix of 10 characters, a 10230-character message makes a
    // 10240-character command, the longest accepted.
    const std::string longest(10230, 'x');
    EXPECT_TRUE(dsl::BroadcastRconMessage(Target(), longest));
    EXPECT_TRUE(test::WaitFor([&] { return LogHas("Broadcast: " + longest + "\n"); }, 30s));

    // The connection count taken here lets the test show which of the following calls reached the
    // server.
    const size_t connections = CountOf("RCON: connection from");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(dsl::BroadcastRconMessage(Target(), longest + "y"));
    // One more character makes a 10241-character command, which the client refuses with this
    // warning before sending it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Command string too long (10241). Maximum allowed: 10240.\n");
    EXPECT_FALSE(LogHas(longest + "y"));

    // A disabled target and an empty message both fail without connecting, so only the over-long
    // message adds to the server's connection count.
    dsl::RconTarget disabled = Target();
    disabled.m_Enabled = false;
    EXPECT_FALSE(dsl::BroadcastRconMessage(disabled, "not sent"));
    EXPECT_FALSE(dsl::BroadcastRconMessage(Target(), ""));
    // Only the over-long message connected (and logged in) before it was refused.
    EXPECT_EQ(CountOf("RCON: connection from"), connections + 1) << Log();
    EXPECT_FALSE(LogHas("not sent"));
    // The server's broadcast replies have empty bodies, and empty bodies are not logged.
    EXPECT_TRUE(log.MessagesOf(cv::e_DedicatedServerLauncher).empty()) << "the server answers broadcasts with an empty body";
}

TEST_F(StandInRconTest, RefusedLoginsFailAndStandardLoginsPass)
{
    struct Case
    {
        const char* m_Name;
        std::vector<std::string> m_Switches;
        std::string m_Password;
        bool m_Result;
    };
    // The switches make the server refuse RCON altogether or use standard authentication. The
    // password still decides the login under standard authentication.
    const Case cases[] = {
        {"wrong password", {}, "guess", false},
        {"RefuseRcon", {"STANDIN_SERVER_REFUSE_RCON=1"}, s_ServerPassword, false},
        {"StandardRconAuth", {"STANDIN_SERVER_STANDARD_RCON_AUTH=1"}, s_ServerPassword, true},
        {"StandardRconAuth, wrong password", {"STANDIN_SERVER_STANDARD_RCON_AUTH=1"}, "guess", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // Each case starts a fresh server, and StartServer removes the previous log, so each check
        // sees only this case's log.
        ASSERT_TRUE(StartServer(c.m_Switches)) << Log();
        const std::string message = std::string("Case ") + c.m_Name;
        EXPECT_EQ(dsl::BroadcastRconMessage(Target(c.m_Password), message), c.m_Result);
        if (c.m_Result)
        {
            EXPECT_TRUE(test::WaitFor([&] { return LogHas("Broadcast: " + message + "\n"); }, 30s)) << Log();
        }
        else
        {
            // A failed login must not lead to any broadcast reaching the server.
            EXPECT_FALSE(LogHas("Broadcast: ")) << Log();
        }
        // The server must stop before the next case starts another on the same RCON port.
        ASSERT_TRUE(m_Server->Stop(SIGTERM, 3s));
    }
}
}  // namespace
