// The port-test web service, started on 127.0.0.1 with a port of its own choice. Its probes
// come back to this process (the caller), which answers them as the launcher does.

#include "Support/ServiceProcess.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace
{
using namespace std::chrono_literals;

// A socket on 127.0.0.1 with a port of the system's choice; closed with the object.
class LoopbackSocket
{
public:
    explicit LoopbackSocket(int type)
    {
        m_Fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (m_Fd < 0 || ::bind(m_Fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::getsockname(m_Fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        m_Port = ntohs(address.sin_port);
    }
    ~LoopbackSocket() { Close(); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    int Fd() const { return m_Fd; }
    uint16_t Port() const { return m_Port; }
    void Close()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
        m_Fd = -1;
    }

private:
    int m_Fd = -1;
    uint16_t m_Port = 0;
};

bool WaitReadable(int fd, std::chrono::milliseconds limit)
{
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(limit.count())) > 0;
}

// Accepts one connection, reads the probe (up to 4 bytes, bounded) and sends `answer`.
std::string AnswerTcpProbe(int listener, const std::string& answer)
{
    if (!WaitReadable(listener, 5s))
        return "<no connection>";
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return "<accept failed>";
    std::string probe;
    while (probe.size() < 4 && WaitReadable(connection, 5s))
    {
        char buffer[4];
        const ssize_t got = ::recv(connection, buffer, sizeof(buffer) - probe.size(), 0);
        if (got <= 0)
            break;
        probe.append(buffer, static_cast<size_t>(got));
    }
    if (!answer.empty())
        ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
    // Stay until the service has read the answer or given up on it, so that a silent case
    // is really silent rather than a closed connection.
    WaitReadable(connection, 5s);
    ::close(connection);
    return probe;
}

// Receives the probe datagram and sends each reply to its sender, from `replySocket` (the
// probed socket, or another one).
std::string AnswerUdpProbe(int probed, int replySocket, const std::vector<std::string>& replies)
{
    if (!WaitReadable(probed, 5s))
        return "<no datagram>";
    char buffer[512];
    sockaddr_in sender{};
    socklen_t size = sizeof(sender);
    const ssize_t got = ::recvfrom(probed, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&sender), &size);
    if (got < 0)
        return "<receive failed>";
    for (const std::string& reply : replies)
        ::sendto(replySocket, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&sender), size);
    return std::string(buffer, static_cast<size_t>(got));
}

class PortTestServiceTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_Service.Start("PortTestService")) << m_Service.Output(); }

    void TearDown() override { EXPECT_TRUE(m_Service.StopCleanly()) << m_Service.Output(); }

    httplib::Result Get(const std::string& path)
    {
        httplib::Client client("127.0.0.1", m_Service.Port());
        client.set_connection_timeout(5s);
        // Longer than the longest probe: connect time-out plus answer time-out.
        client.set_read_timeout(10s);
        return client.Get(path.c_str());
    }

    test::ServiceProcess m_Service;
};

TEST_F(PortTestServiceTest, IpPageGivesTheCallersAddressAndNothingElse)
{
    const httplib::Result result = Get("/ip.php");
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, "127.0.0.1");
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/plain");

    // The page's name is taken literally: the dot is not "any character".
    const httplib::Result lookalike = Get("/ipXphp");
    ASSERT_TRUE(lookalike);
    EXPECT_EQ(lookalike->status, 404);
}

TEST_F(PortTestServiceTest, TcpProbeSendsPingAndReportsWhetherPongCame)
{
    struct Case
    {
        const char* m_Answer;
        const char* m_Outcome;
    };
    const Case cases[] = {
        {"PONG", "PONG received"},
        {"PONG and more", "PONG received"},
        {"", "no answer"},  // connected, but silent until the service gives up
        {"NOPE", "no answer"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Answer);
        LoopbackSocket listener(SOCK_STREAM);
        ASSERT_NE(listener.Port(), 0);
        ASSERT_EQ(::listen(listener.Fd(), 4), 0);
        std::string probe;
        std::thread responder([&] { probe = AnswerTcpProbe(listener.Fd(), c.m_Answer); });
        const httplib::Result result = Get("/tcp.php?port=" + std::to_string(listener.Port()));
        responder.join();
        EXPECT_EQ(probe, "PING");
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->body, c.m_Outcome);
    }
}

TEST_F(PortTestServiceTest, UdpProbeTakesPongOnlyFromTheProbedPort)
{
    struct Case
    {
        const char* m_Name;
        std::vector<std::string> m_Replies;
        bool m_FromOtherPort;
        const char* m_Outcome;
    };
    const Case cases[] = {
        {"pong", {"PONG"}, false, "PONG received"},
        {"stray datagram first", {"HELLO", "PONG"}, false, "PONG received"},
        {"pong from another port", {"PONG"}, true, "no answer"},
        {"no pong", {"NOPE"}, false, "no answer"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        LoopbackSocket probed(SOCK_DGRAM);
        LoopbackSocket other(SOCK_DGRAM);
        ASSERT_NE(probed.Port(), 0);
        ASSERT_NE(other.Port(), 0);
        std::string probe;
        std::thread responder(
            [&] { probe = AnswerUdpProbe(probed.Fd(), c.m_FromOtherPort ? other.Fd() : probed.Fd(), c.m_Replies); });
        const httplib::Result result = Get("/udp.php?port=" + std::to_string(probed.Port()));
        responder.join();
        EXPECT_EQ(probe, "PING");
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->body, c.m_Outcome);
    }
}

TEST_F(PortTestServiceTest, ClosedPortsAreReportedWithinTheBound)
{
    // A port that was just free: nothing listens on it any more.
    uint16_t tcpPort = 0;
    uint16_t udpPort = 0;
    {
        LoopbackSocket tcp(SOCK_STREAM);
        LoopbackSocket udp(SOCK_DGRAM);
        tcpPort = tcp.Port();
        udpPort = udp.Port();
    }
    ASSERT_NE(tcpPort, 0);
    ASSERT_NE(udpPort, 0);

    const httplib::Result tcp = Get("/tcp.php?port=" + std::to_string(tcpPort));
    ASSERT_TRUE(tcp) << httplib::to_string(tcp.error());
    EXPECT_EQ(tcp->status, 200);
    EXPECT_EQ(tcp->body, "connect failed");

    const httplib::Result udp = Get("/udp.php?port=" + std::to_string(udpPort));
    ASSERT_TRUE(udp) << httplib::to_string(udp.error());
    EXPECT_EQ(udp->status, 200);
    EXPECT_EQ(udp->body, "no answer");
}

TEST_F(PortTestServiceTest, PortsOtherThanOneDecimalNumberFrom1To65535AreRefused)
{
    const char* queries[] = {
        "?port=0",    "?port=65536", "?port=abc",  "?port=",        "?port=12%20", "?port=12+",
        "?port=%2012", "?port=-1",   "?port=+5",   "?port=0x10",    "?port=99999999999999999999",
        "",           "?port",       "?Port=80",   "?port=1&port=2",
    };
    for (const char* page : {"/tcp.php", "/udp.php"})
    {
        for (const char* query : queries)
        {
            SCOPED_TRACE(std::string(page) + query);
            const httplib::Result result = Get(std::string(page) + query);
            ASSERT_TRUE(result) << httplib::to_string(result.error());
            EXPECT_EQ(result->status, 400);
            EXPECT_NE(result->body.find("1 to 65535"), std::string::npos) << result->body;
        }
    }
}

TEST_F(PortTestServiceTest, LogsOneLinePerRequestWithAddressPathAndOutcome)
{
    ASSERT_TRUE(Get("/ip.php"));
    ASSERT_TRUE(Get("/tcp.php?port=0"));
    ASSERT_TRUE(m_Service.WaitForOutput("GET /tcp.php?port=0 -> 400", 3s)) << m_Service.Output();
    const std::string output = m_Service.Output();
    EXPECT_NE(output.find(" 127.0.0.1:"), std::string::npos) << output;
    EXPECT_NE(output.find("GET /ip.php -> 200 127.0.0.1\n"), std::string::npos) << output;
    EXPECT_NE(output.find("GET /tcp.php?port=0 -> 400 port must be a decimal number from 1 to 65535\n"),
              std::string::npos)
        << output;

    ASSERT_TRUE(m_Service.StopCleanly());
    EXPECT_NE(m_Service.Output().find("Stopping on SIGTERM\n"), std::string::npos);
}

TEST_F(PortTestServiceTest, ASecondInstanceCannotTakeTheSamePort)
{
    const std::string address = "127.0.0.1:" + std::to_string(m_Service.Port());
    const test::ProgramResult second =
        test::RunProgram({test::BinDir() + "/PortTestService", "--listen", address}, {}, 30s);
    EXPECT_TRUE(second.m_Exited) << "the second instance is listening too";
    EXPECT_EQ(second.m_ExitCode, 1) << second.m_Output;
    EXPECT_NE(second.m_Output.find("Cannot listen on " + address), std::string::npos) << second.m_Output;
}

TEST(PortTestServiceCommandLine, RefusesWhatItDoesNotUnderstand)
{
    const std::vector<std::vector<std::string>> commandLines = {
        {},
        {"--listen"},
        {"--listen", "127.0.0.1"},
        {"--listen", "localhost:80"},
        {"--listen", "127.0.0.1:65536"},
        {"--listen", "127.0.0.1:80x"},
        {"--listen", "::1:80"},
        {"--listen", "127.0.0.1:0", "--verbose"},
    };
    for (const std::vector<std::string>& arguments : commandLines)
    {
        std::vector<std::string> commandLine = {test::BinDir() + "/PortTestService"};
        commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
        const test::ProgramResult result = test::RunProgram(commandLine, {}, 30s);
        SCOPED_TRACE(result.m_Output);
        EXPECT_TRUE(result.m_Exited);
        EXPECT_EQ(result.m_ExitCode, 2);
        EXPECT_NE(result.m_Output.find("Usage: PortTestService"), std::string::npos);
    }
}
}  // namespace
