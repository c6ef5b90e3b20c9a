// Network diagnostics against the real port-test web service on 127.0.0.1: the external
// address, UDP and TCP port tests with their probes, the whole port test of the window;
// the adapter list from hand-made lists and from real interfaces in a namespace of its own.

#include "NetworkDiagnostics.h"

#include "Support/FreePort.h"
#include "Network/NetworkNamespace.h"
#include "Support/Http/TestHttpServer.h"
#include "Support/ServiceProcess.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <future>
#include <thread>

namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A socket on 127.0.0.1, closed with the object.
class LoopbackSocket
{
public:
    // The descriptor is -1 when socket() fails; Bind then reports false, while the other members
    // pass -1 straight to the system calls, which then fail.
    explicit LoopbackSocket(int type) : m_Fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0)) {}
    ~LoopbackSocket()
    {
        // Only a descriptor that socket() actually returned is closed.
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
    // Copying is deleted so two objects can never close the same descriptor.
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    int Fd() const { return m_Fd; }
    bool Bind(uint16_t port)
    {
        const sockaddr_in address = Loopback(port);
        return m_Fd >= 0 && ::bind(m_Fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    // True only when the whole datagram went out in one call; a partial or failed send gives
    // false.
    bool SendTo(uint16_t port, const std::string& bytes)
    {
        const sockaddr_in address = Loopback(port);
        return ::sendto(m_Fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                        sizeof(address)) == static_cast<ssize_t>(bytes.size());
    }
    // Connects, retrying while nobody listens yet, until the limit.
    bool ConnectWithin(uint16_t port, std::chrono::milliseconds limit)
    {
        const sockaddr_in address = Loopback(port);
        return test::WaitFor(
            [&] { return ::connect(m_Fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0; }, limit);
    }
    // Waits up to the limit for data, then takes at most 64 bytes in one recv. A time-out, a poll
    // error, a closed connection and a recv error all give the empty string, so the result cannot
    // tell them apart. For a limit of 2s, poll gets 2000 ms.
    std::string ReceiveWithin(std::chrono::milliseconds limit)
    {
        pollfd entry{m_Fd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(limit.count())) <= 0)
            return std::string();
        char buffer[64];
        const ssize_t got = ::recv(m_Fd, buffer, sizeof(buffer), 0);
        return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
    }

    static sockaddr_in Loopback(uint16_t port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }

private:
    int m_Fd;
};

// Converts any chrono duration into fractional seconds, for example 1500ms into 1.5.
template <typename Duration>
double Seconds(Duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// A port-test server where nothing listens: the Port Checking Thread's request fails at
// once, and no probe ever comes.
dsl::PortTestServer SilentServer()
{
    return dsl::PortTestServer{"127.0.0.1", test::FreeLoopbackPort(SOCK_STREAM)};
}

// Each test gets a freshly started PortTestService process and a server description that points at
// the port it reports.
class NetworkDiagnosticsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp ends the test before its body runs, with the service's output as the
        // reason.
        ASSERT_TRUE(m_Service.Start("PortTestService")) << m_Service.Output();
        m_Server = dsl::PortTestServer{"127.0.0.1", m_Service.Port()};
    }

    void TearDown() override
    {
        // The threads ask the service; let them finish before it goes away.
        EXPECT_TRUE(test::WaitFor([] { return dsl::RunningPortCheckingThreads() == 0; }, 30s));
        EXPECT_TRUE(m_Service.StopCleanly()) << m_Service.Output();
    }

    test::ServiceProcess m_Service;
    dsl::PortTestServer m_Server;
};

// Each case starts from {"unchanged", 1}, so a refused text must leave both fields alone, and an
// accepted text without ":port" must yield port 80.
TEST(PortTestServerTest, HostAndOptionalPortAreParsedAndUnsafeTextRefused)
{
    struct Case
    {
        const char* m_Text;
        bool m_Ok;
        const char* m_Host;
        uint16_t m_Port;
    };
    const Case cases[] = {
        {"porttest.example", true, "porttest.example", 80},
        {"porttest.example:8080", true, "porttest.example", 8080},
        {"127.0.0.1:1", true, "127.0.0.1", 1},
        {"my_host-2:65535", true, "my_host-2", 65535},
        {"", false, "", 0},
        {":80", false, "", 0},
        {"host:", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:99999999999", false, "", 0},
        {"host:80x", false, "", 0},
        {"host:+80", false, "", 0},
        {"host:80:81", false, "", 0},
        {"host/other.php?x=", false, "", 0},
        {"user@host", false, "", 0},
        {"host name", false, "", 0},
        {"host#frag", false, "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Text);
        dsl::PortTestServer server{"unchanged", 1};
        // ASSERT rather than EXPECT: once the verdict is wrong, the field checks that follow would
        // only add noise, so the test stops there.
        ASSERT_EQ(dsl::ParsePortTestServer(c.m_Text, server), c.m_Ok);
        EXPECT_EQ(server.m_Host, c.m_Ok ? c.m_Host : "unchanged");
        EXPECT_EQ(server.m_Port, c.m_Ok ? c.m_Port : 1);
    }

    EXPECT_EQ(dsl::PortTestUrl({"porttest.example", 8080}, "/ip.php"), "http://porttest.example:8080/ip.php");
    EXPECT_EQ(dsl::PortTestUrl({"", 80}, "/ip.php"), "");
    // The built-in value is usable.
    EXPECT_FALSE(dsl::DefaultPortTestServer().m_Host.empty());
}

// The address must start at the very first character and may be followed by any text; anything
// longer than 15 characters is refused even when its numbers are in range.
TEST(ExternalAddressTest, OnlyADottedIPv4AddressAtTheStartOfTheBodyIsTaken)
{
    struct Case
    {
        const char* m_Body;
        const char* m_Address;
    };
    const Case cases[] = {
        {"203.0.113.7", "203.0.113.7"},
        {"203.0.113.7\r\n", "203.0.113.7"},
        {"203.0.113.7 and more text", "203.0.113.7"},
        {"255.255.255.255", "255.255.255.255"},  // 15 characters, the most there are
        {"", ""},
        {"<html>error</html>", ""},
        {" 203.0.113.7", ""},
        {"256.1.1.1", ""},
        {"1.2.3", ""},
        {"1.2.3.4.5", ""},
        {"1.2.3.4567", ""},
        {"0001.002.003.004", ""},  // more than 15 characters
        {"1..2.3", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Body);
        EXPECT_EQ(dsl::LeadingIPv4Address(c.m_Body), c.m_Address);
    }
}

// The service answers with the address it sees the request come from, and a request over loopback
// comes from 127.0.0.1.
TEST_F(NetworkDiagnosticsTest, ExternalAddressIsWhatTheServiceSeesOfUs)
{
    EXPECT_EQ(dsl::FetchExternalAddress(m_Server), "127.0.0.1");
}

// One local HTTP server serves every case; its /ip.php handler reads `answer` on each request, so
// each case switches the behaviour without a restart.
TEST(ExternalAddressTest, AnythingButAnAddressInA200AnswerGivesTheUnknownAddress)
{
    enum Answer
    {
        e_Address,
        e_Garbage,
        e_ErrorPageWithAddress,
        e_NotFound,
        e_Empty,
        e_Huge,
        e_Trickle,
        e_Silent,
    };
    // Atomic because the test thread writes it while the server's handler thread reads it.
    std::atomic<Answer> answer{e_Address};
    // In the trickle case, once Pause returns false the content provider returns false, which
    // makes cpp-httplib end the chunked response, so the server can shut down.
    test::TestHttpServer server([&](httplib::Server& http, test::TestHttpServer& self) {
        http.Get("/ip.php", [&](const httplib::Request&, httplib::Response& response) {
            switch (answer.load())
            {
            case e_Address:
                response.set_content("198.51.100.23\n", "text/plain");
                break;
            case e_Garbage:
                response.set_content("\x01\x02garbage", "text/plain");
                break;
            // A valid address in a 500 answer checks that the status counts, not just whether the
            // body parses.
            case e_ErrorPageWithAddress:
                response.status = 500;
                response.set_content("10.1.2.3", "text/plain");
                break;
            case e_NotFound:
                response.status = 404;
                response.set_content("<html>not found</html>", "text/html");
                break;
            case e_Empty:
                response.set_content("", "text/plain");
                break;
            case e_Huge:
                // Begins like an address, but no address page is megabytes long.
                response.set_content("198.51.100.23 " + std::string(4 * 1024 * 1024, 'x'), "text/plain");
                break;
            case e_Trickle:
                // One byte at a time, never ending: only the overall time-out stops it.
                response.set_chunked_content_provider("text/plain", [&self](size_t, httplib::DataSink& sink) {
                    if (!self.Pause(200ms))
                        return false;
                    return sink.write("1", 1);
                });
                break;
            // The handler sleeps up to 30 s before answering; the 2 s overall time-out must end
            // the request long before that.
            case e_Silent:
                self.Pause(30s);
                break;
            }
        });
    });
    ASSERT_NE(server.Port(), 0);
    const dsl::PortTestServer target{"127.0.0.1", server.Port()};
    dsl::ExternalAddressLimits limits;
    // A 2 s total time-out, checked below against a 6 s bound that leaves slack for connecting and
    // closing.
    limits.m_TotalTimeoutSeconds = 2;

    struct Case
    {
        const char* m_Name;
        Answer m_Answer;
        const char* m_Address;
    };
    const Case cases[] = {
        {"address", e_Address, "198.51.100.23"},
        {"garbage", e_Garbage, dsl::EXTERNAL_AddressUnknown},
        {"error page holding an address", e_ErrorPageWithAddress, dsl::EXTERNAL_AddressUnknown},
        {"not found", e_NotFound, dsl::EXTERNAL_AddressUnknown},
        {"empty body", e_Empty, dsl::EXTERNAL_AddressUnknown},
        {"huge body", e_Huge, dsl::EXTERNAL_AddressUnknown},
        {"slow trickle", e_Trickle, dsl::EXTERNAL_AddressUnknown},
        {"no answer at all", e_Silent, dsl::EXTERNAL_AddressUnknown},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // Set before the request, because the handler reads it only when the request arrives.
        answer = c.m_Answer;
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(dsl::FetchExternalAddress(target, limits), c.m_Address);
        // The overall time-out bounds every case, slow ones included.
        EXPECT_LT(Seconds(Clock::now() - start), 6.0);
    }

    // Nobody listening, or no server configured at all.
    EXPECT_EQ(dsl::FetchExternalAddress(SilentServer(), limits), dsl::EXTERNAL_AddressUnknown);
    // An empty host makes PortTestUrl return an empty URL, so no request can be made at all.
    EXPECT_EQ(dsl::FetchExternalAddress(dsl::PortTestServer{"", 80}, limits), dsl::EXTERNAL_AddressUnknown);
}

TEST_F(NetworkDiagnosticsTest, PortsReachedByTheServicesProbeAreReachable)
{
    // FreeLoopbackPort yields 0 when it finds no free port, which is why the two ASSERTs guard the
    // rest.
    const uint16_t udpPort = test::FreeLoopbackPort(SOCK_DGRAM);
    const uint16_t tcpPort = test::FreeLoopbackPort(SOCK_STREAM);
    ASSERT_NE(udpPort, 0);
    ASSERT_NE(tcpPort, 0);

    EXPECT_TRUE(dsl::TestUdpPort("127.0.0.1", udpPort, m_Server));
    // The service logs one line per probe it sent and answered; waiting for that line proves the
    // probe really crossed the port and was not just reported as reachable.
    EXPECT_TRUE(m_Service.WaitForOutput("GET /udp.php?port=" + std::to_string(udpPort) + " -> 200 PONG received", 10s))
        << m_Service.Output();

    EXPECT_TRUE(dsl::TestTcpPort("127.0.0.1", tcpPort, m_Server));
    EXPECT_TRUE(m_Service.WaitForOutput("GET /tcp.php?port=" + std::to_string(tcpPort) + " -> 200 PONG received", 10s))
        << m_Service.Output();
    // Right away once more: the connection just closed does not keep the port from us.
    EXPECT_TRUE(dsl::TestTcpPort("127.0.0.1", tcpPort, m_Server));
}

// The holders take the ports before the test functions run, so their own bind fails; the checks
// then show no thread was started, no time was spent waiting and the service never saw either
// port.
TEST_F(NetworkDiagnosticsTest, APortHeldByAnotherSocketFailsAtOnceWithoutAProbe)
{
    LoopbackSocket udpHolder(SOCK_DGRAM);
    LoopbackSocket tcpHolder(SOCK_STREAM);
    const uint16_t udpPort = test::FreeLoopbackPort(SOCK_DGRAM);
    const uint16_t tcpPort = test::FreeLoopbackPort(SOCK_STREAM);
    ASSERT_TRUE(udpHolder.Bind(udpPort));
    ASSERT_TRUE(tcpHolder.Bind(tcpPort));
    // listen makes the TCP holder a real listener, not just a bound socket.
    ASSERT_EQ(::listen(tcpHolder.Fd(), 1), 0);

    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(dsl::TestUdpPort("127.0.0.1", udpPort, m_Server));
    EXPECT_FALSE(dsl::TestTcpPort("127.0.0.1", tcpPort, m_Server));
    // Well below one receive time-out: neither waited for a probe.
    EXPECT_LT(Seconds(Clock::now() - start), 1.0);
    EXPECT_EQ(dsl::RunningPortCheckingThreads(), 0);
    EXPECT_EQ(m_Service.Output().find("port=" + std::to_string(udpPort)), std::string::npos);
    EXPECT_EQ(m_Service.Output().find("port=" + std::to_string(tcpPort)), std::string::npos);
}

// The test functions take an int, so out-of-range values reach them as given; each must be refused
// before any bind or request, leaving no "port=" line in the service log.
TEST_F(NetworkDiagnosticsTest, PortNumbersOutsideOneTo65535FailWithoutBinding)
{
    // The window passes atoi of the box: text gives 0.
    for (const int port : {0, -1, 65536, std::atoi("text")})
    {
        SCOPED_TRACE(port);
        EXPECT_FALSE(dsl::TestUdpPort("127.0.0.1", port, m_Server));
        EXPECT_FALSE(dsl::TestTcpPort("127.0.0.1", port, m_Server));
    }
    EXPECT_EQ(dsl::RunningPortCheckingThreads(), 0);
    EXPECT_EQ(m_Service.Output().find("port="), std::string::npos) << m_Service.Output();
}

// With no service behind SilentServer, the only datagrams that arrive are the ones this test
// sends.
TEST(UdpPortTest, AStrayDatagramRestartsTheWaitAndAProbeAfterItCounts)
{
    const uint16_t port = test::FreeLoopbackPort(SOCK_DGRAM);
    ASSERT_NE(port, 0);
    LoopbackSocket sender(SOCK_DGRAM);

    // A stray datagram 1 s in, then silence: the wait ends 1.6 s after the stray one,
    // later than the 1.6 s it would end without it.
    {
        const Clock::time_point start = Clock::now();
        auto result = std::async(std::launch::async, [&] { return dsl::TestUdpPort("127.0.0.1", port, SilentServer()); });
        // The pause gives TestUdpPort time to bind, since a datagram sent to a port nobody has
        // bound yet is simply lost.
        std::this_thread::sleep_for(1000ms);
        ASSERT_TRUE(sender.SendTo(port, "HELLO"));
        EXPECT_FALSE(result.get());
        const double elapsed = Seconds(Clock::now() - start);
        // The stray datagram at 1.0 s pushes the end to about 2.6 s; without it the wait would end
        // near 1.6 s, below the 2.4 s floor, so passing proves the wait restarted.
        EXPECT_GT(elapsed, 2.4);
        EXPECT_LT(elapsed, 4.5);
    }
    // A stray datagram, then a probe: the probe is answered with "PONG".
    {
        auto result = std::async(std::launch::async, [&] { return dsl::TestUdpPort("127.0.0.1", port, SilentServer()); });
        std::this_thread::sleep_for(300ms);
        // "PINX" is no probe and restarts the wait; "PING and more" begins with the probe and
        // counts. The "PONG" reply goes back to the sender's address, where ReceiveWithin reads
        // it.
        ASSERT_TRUE(sender.SendTo(port, "PINX"));
        ASSERT_TRUE(sender.SendTo(port, "PING and more"));
        EXPECT_TRUE(result.get());
        EXPECT_EQ(sender.ReceiveWithin(2s), "PONG");
    }
}

// Noise every 300 ms keeps restarting the 1.6 s wait, so only the overall limit can end the test:
// for a limit of L ms, it must end between L/1000 − 0.5 and L/1000 + 2 seconds.
TEST(UdpPortTest, AStreamOfStrayDatagramsCannotHoldTheTestBeyondItsLimit)
{
    const uint16_t port = test::FreeLoopbackPort(SOCK_DGRAM);
    ASSERT_NE(port, 0);
    LoopbackSocket sender(SOCK_DGRAM);
    const Clock::time_point start = Clock::now();
    auto result = std::async(std::launch::async, [&] { return dsl::TestUdpPort("127.0.0.1", port, SilentServer()); });
    // Every 300 ms, far within each 1.6 s wait, until the test gives up (bounded as well).
    while (result.wait_for(300ms) != std::future_status::ready && Clock::now() - start < 20s)
        sender.SendTo(port, "noise");
    EXPECT_FALSE(result.get());
    const double elapsed = Seconds(Clock::now() - start);
    EXPECT_GT(elapsed, dsl::UDPTEST_OverallLimitMs / 1000.0 - 0.5);
    EXPECT_LT(elapsed, dsl::UDPTEST_OverallLimitMs / 1000.0 + 2.0);
}

// Each case uses its own free port and its own TestTcpPort call; the pieces are sent 50 ms apart,
// so "PI", "N" and "G and more" can arrive in separate reads and must still be joined into the
// probe.
TEST(TcpPortTest, TheProbeMayArriveInPiecesAndOtherDataIsNoProbe)
{
    struct Case
    {
        const char* m_Name;
        std::vector<std::string> m_Pieces;
        bool m_Reachable;
    };
    const Case cases[] = {
        {"whole", {"PING"}, true},
        {"in pieces", {"PI", "N", "G and more"}, true},
        {"other data", {"HELLO"}, false},
        {"closed before a whole probe", {"PIN"}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        const uint16_t port = test::FreeLoopbackPort(SOCK_STREAM);
        ASSERT_NE(port, 0);
        auto result = std::async(std::launch::async, [&] { return dsl::TestTcpPort("127.0.0.1", port, SilentServer()); });
        std::string answer;
        {
            // The inner scope closes the client before result.get(), so in the "PIN" case the test
            // function sees the connection end rather than waiting for a time-out.
            LoopbackSocket client(SOCK_STREAM);
            ASSERT_TRUE(client.ConnectWithin(port, 1500ms));
            for (const std::string& piece : c.m_Pieces)
            {
                // MSG_NOSIGNAL makes a send to a peer that has closed fail with an error instead
                // of raising SIGPIPE, which would end the test process.
                ASSERT_EQ(::send(client.Fd(), piece.data(), piece.size(), MSG_NOSIGNAL), static_cast<ssize_t>(piece.size()));
                std::this_thread::sleep_for(50ms);
            }
            if (c.m_Reachable)
                answer = client.ReceiveWithin(2s);
        }
        EXPECT_EQ(result.get(), c.m_Reachable);
        if (c.m_Reachable)
        {
            EXPECT_EQ(answer, "PONG");
        }
    }
}

// m_OnPortTested is called once after each of the four ports, with the outcome so far; even a port
// skipped because RCON is off gets its own step. With multihome on, the host is the multihome
// address.
TEST_F(NetworkDiagnosticsTest, PortTestCoversTheThreeUdpPortsAndRconOnlyWhenEnabled)
{
    dsl::PortTestRequest request;
    request.m_Multihome = true;
    request.m_MultihomeAddress = "127.0.0.1";
    request.m_GamePort = test::FreeLoopbackPort(SOCK_DGRAM);
    request.m_RawUdpPort = test::FreeLoopbackPort(SOCK_DGRAM);
    request.m_QueryPort = test::FreeLoopbackPort(SOCK_DGRAM);
    request.m_RconPort = test::FreeLoopbackPort(SOCK_STREAM);
    request.m_Server = m_Server;
    std::vector<dsl::PortTestOutcome> progress;
    request.m_OnPortTested = [&](const dsl::PortTestOutcome& soFar) { progress.push_back(soFar); };
    EXPECT_EQ(dsl::PortTestHost(request), "127.0.0.1");

    // RCON off: its port stays untested and nobody is asked to probe it.
    request.m_RconEnabled = false;
    dsl::PortTestOutcome outcome = dsl::TestPorts(request);
    EXPECT_EQ(outcome.m_GamePort, dsl::e_Reachable);
    EXPECT_EQ(outcome.m_RawUdpPort, dsl::e_Reachable);
    EXPECT_EQ(outcome.m_QueryPort, dsl::e_Reachable);
    EXPECT_EQ(outcome.m_RconPort, dsl::e_Untested);
    EXPECT_FALSE(outcome.AnyUnreachable());
    // The snapshots fill in one port at a time in the order game, raw UDP, query, RCON: snapshot 0
    // has the game port set but the raw UDP port still untested, and so on.
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress[0].m_GamePort, dsl::e_Reachable);
    EXPECT_EQ(progress[0].m_RawUdpPort, dsl::e_Untested);
    EXPECT_EQ(progress[1].m_RawUdpPort, dsl::e_Reachable);
    EXPECT_EQ(progress[1].m_QueryPort, dsl::e_Untested);
    EXPECT_EQ(progress[2].m_QueryPort, dsl::e_Reachable);
    EXPECT_EQ(progress[3].m_RconPort, dsl::e_Untested);
    // With RCON off, the service log holds no /tcp.php request at all.
    EXPECT_EQ(m_Service.Output().find("/tcp.php"), std::string::npos);

    // RCON on, and the query port held by someone else.
    LoopbackSocket queryHolder(SOCK_DGRAM);
    // The query port is taken, so its own bind fails and it is marked unreachable; the other ports
    // still run, giving four snapshots again.
    ASSERT_TRUE(queryHolder.Bind(static_cast<uint16_t>(request.m_QueryPort)));
    request.m_RconEnabled = true;
    progress.clear();
    outcome = dsl::TestPorts(request);
    EXPECT_EQ(outcome.m_GamePort, dsl::e_Reachable);
    EXPECT_EQ(outcome.m_QueryPort, dsl::e_Unreachable);
    EXPECT_EQ(outcome.m_RconPort, dsl::e_Reachable);
    EXPECT_TRUE(outcome.AnyUnreachable());
    EXPECT_EQ(progress.size(), 4u);

    request.m_Multihome = false;
    // Without multihome the host falls back to "localhost".
    EXPECT_EQ(dsl::PortTestHost(request), "localhost");
}

// Entries of a hand-made interface list, kept alive for the list's pointers.
class InterfaceList
{
public:
    // sll_halen records the number of hardware bytes copied, six in every call below.
    void Packet(const char* name, std::vector<uint8_t> hardware, unsigned flags = 0)
    {
        // Deques keep existing elements in place when new ones are added at the end, so addresses
        // stored in earlier ifa_addr fields stay valid.
        auto& address = m_Links.emplace_back();
        address.sll_family = AF_PACKET;
        address.sll_halen = static_cast<unsigned char>(hardware.size());
        std::copy(hardware.begin(), hardware.end(), address.sll_addr);
        Add(name, reinterpret_cast<sockaddr*>(&address), flags);
    }
    void IPv4(const char* name, const char* text, unsigned flags = 0)
    {
        auto& address = m_IPv4.emplace_back();
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, text, &address.sin_addr);
        Add(name, reinterpret_cast<sockaddr*>(&address), flags);
    }
    // Only the family matters here; the address itself is left all zero.
    void IPv6(const char* name)
    {
        auto& address = m_IPv6.emplace_back();
        address.sin6_family = AF_INET6;
        Add(name, reinterpret_cast<sockaddr*>(&address), 0);
    }
    // An entry with a null ifa_addr, the way getifaddrs can report an interface that has no
    // address.
    void NoAddress(const char* name) { Add(name, nullptr, 0); }

    // Chains the entries in the order they were added; the last ifa_next stays null because Add
    // zeroes each entry. An empty list gives nullptr, like an empty getifaddrs result.
    const ifaddrs* Head()
    {
        for (size_t i = 0; i + 1 < m_Entries.size(); ++i)
            m_Entries[i].ifa_next = &m_Entries[i + 1];
        return m_Entries.empty() ? nullptr : &m_Entries.front();
    }

private:
    void Add(const char* name, sockaddr* address, unsigned flags)
    {
        ifaddrs& entry = m_Entries.emplace_back();
        // Zeroing leaves ifa_next, the netmask and the other pointers null.
        entry = ifaddrs{};
        // ifaddrs holds a non-const char*; the name must outlive the list, which string literals
        // do.
        entry.ifa_name = const_cast<char*>(name);
        entry.ifa_addr = address;
        entry.ifa_flags = flags;
    }

    std::deque<ifaddrs> m_Entries;
    std::deque<sockaddr_ll> m_Links;
    std::deque<sockaddr_in> m_IPv4;
    std::deque<sockaddr_in6> m_IPv6;
};

TEST(AdapterListTest, AdaptersWithUsableIPv4AddressesInTheOrderFirstSeen)
{
    InterfaceList list;
    list.Packet("lo", {0, 0, 0, 0, 0, 0}, IFF_LOOPBACK);
    list.Packet("eth1", {0x02, 0x00, 0x00, 0xab, 0xcd, 0xef});
    list.Packet("eth0", {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e});
    list.Packet("wlan0", {0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
    list.Packet("dummy0", {0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f});
    list.IPv4("lo", "127.0.0.1", IFF_LOOPBACK);
    list.IPv4("eth0", "192.168.1.10");
    list.IPv4("eth0:1", "192.168.1.11");  // an alias belongs to its interface
    list.IPv4("wlan0", "0.0.0.0");        // nothing but "0.0.0.0": left out
    list.IPv4("eth1", "0.0.0.0");
    list.IPv4("eth1", "10.0.0.5");
    list.IPv4("tun0", "10.8.0.2");        // no link-layer entry: no hardware address
    list.NoAddress("tun0");
    list.IPv6("dummy0");                  // IPv6 only: left out
    list.IPv6("eth0");

    const std::vector<dsl::AdapterRecord> adapters = dsl::BuildAdapterList(list.Head());
    ASSERT_EQ(adapters.size(), 3u);
    EXPECT_EQ(adapters[0].m_Description, "eth1");
    EXPECT_EQ(adapters[0].m_Addresses, (std::vector<std::string>{"10.0.0.5"}));
    EXPECT_EQ(adapters[0].m_HardwareAddress, "02-00-00-AB-CD-EF");
    EXPECT_EQ(adapters[1].m_Description, "eth0");
    EXPECT_EQ(adapters[1].m_Addresses, (std::vector<std::string>{"192.168.1.10", "192.168.1.11"}));
    EXPECT_EQ(adapters[1].m_HardwareAddress, "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(adapters[2].m_Description, "tun0");
    EXPECT_EQ(adapters[2].m_HardwareAddress, "");

    // One "address on name" entry per address, in adapter order and then address order, so eth0
    // gives two entries in a row.
    EXPECT_EQ(dsl::AdapterBoxEntries(adapters),
              (std::vector<std::string>{"10.0.0.5 on eth1", "192.168.1.10 on eth0", "192.168.1.11 on eth0",
                                        "10.8.0.2 on tun0"}));

    // Only "0.0.0.0" anywhere, or nothing at all: an empty list.
    InterfaceList unusable;
    unusable.Packet("eth0", {1, 2, 3, 4, 5, 6});
    unusable.IPv4("eth0", "0.0.0.0");
    EXPECT_TRUE(dsl::BuildAdapterList(unusable.Head()).empty());
    EXPECT_TRUE(dsl::BuildAdapterList(nullptr).empty());
    EXPECT_TRUE(dsl::AdapterBoxEntries({}).empty());
}

// Needs root and the ip program; otherwise it is skipped with NetworkNamespace's reason instead of
// failing.
TEST(AdapterListTest, RealInterfacesInANamespaceOfTheirOwn)
{
    test::NetworkNamespace space;
    if (!space.IsReady())
        GTEST_SKIP() << "cannot make a network namespace with test interfaces: " << space.Problem();
    // Two veth pairs made inside the namespace, links down: nothing is ever sent on them.
    // dslA carries two addresses, dslB one, dslC and dslD none.
    const std::vector<std::vector<std::string>> setup = {
        {"link", "add", "dslA", "type", "veth", "peer", "name", "dslB"},
        {"link", "set", "dslA", "address", "02:00:00:00:0a:01"},
        {"link", "set", "dslB", "address", "02:00:00:00:0b:01"},
        {"addr", "add", "10.77.1.1/24", "dev", "dslA"},
        {"addr", "add", "10.77.1.2/24", "dev", "dslA"},
        {"addr", "add", "10.77.2.1/24", "dev", "dslB"},
        {"link", "add", "dslC", "type", "veth", "peer", "name", "dslD"},
        {"link", "set", "lo", "up"},
    };
    for (const std::vector<std::string>& arguments : setup)
    {
        if (!space.Ip(arguments))
            GTEST_SKIP() << "cannot make the test interfaces: " << space.Problem();
    }

    std::vector<dsl::AdapterRecord> adapters;
    // ListAdapters runs on a thread inside the namespace; `adapters` is filled by reference and
    // can be read once RunInside has joined that thread.
    ASSERT_TRUE(space.RunInside([&] { adapters = dsl::ListAdapters(); })) << space.Problem();

    ASSERT_EQ(adapters.size(), 2u) << "loopback and the interfaces without addresses are left out";
    // Adapters are looked up by name, because the order of real interfaces is not checked.
    const auto find = [&](const std::string& name) {
        return std::find_if(adapters.begin(), adapters.end(),
                            [&](const dsl::AdapterRecord& adapter) { return adapter.m_Description == name; });
    };
    const auto a = find("dslA");
    const auto b = find("dslB");
    ASSERT_NE(a, adapters.end());
    ASSERT_NE(b, adapters.end());
    EXPECT_EQ(a->m_Addresses, (std::vector<std::string>{"10.77.1.1", "10.77.1.2"}));
    EXPECT_EQ(a->m_HardwareAddress, "02-00-00-00-0A-01");
    EXPECT_EQ(b->m_Addresses, (std::vector<std::string>{"10.77.2.1"}));
    EXPECT_EQ(b->m_HardwareAddress, "02-00-00-00-0B-01");

    // Both entries of dslA name the same adapter, next to each other.
    const std::vector<std::string> entries = dsl::AdapterBoxEntries(adapters);
    // Three entries: two from dslA and one from dslB.
    ASSERT_EQ(entries.size(), 3u);
    const auto first = std::find(entries.begin(), entries.end(), "10.77.1.1 on dslA");
    ASSERT_NE(first, entries.end());
    ASSERT_NE(first + 1, entries.end());
    EXPECT_EQ(*(first + 1), "10.77.1.2 on dslA");
    EXPECT_NE(std::find(entries.begin(), entries.end(), "10.77.2.1 on dslB"), entries.end());
}
}  // namespace
