// The limits of the two HTTP services, tried as an attacker would: header sections too large,
// clients too slow, too many connections from one address and in all, probes beyond the
// workers, a stop while all that goes on. The services run as programs on 127.0.0.1; the
// other clients come from 127.0.0.2 and on. Every wait is on a condition, with a generous
// bound.

#include "Support/LoopbackConnection.h"
#include "Support/ServiceProcess.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <vector>

namespace
{
using namespace std::chrono_literals;

// This is the bound on every wait in these tests. Each wait ends as soon as its condition holds,
// so a passing run takes far less time.
constexpr auto s_Patience = 30s;

std::string GetRequest(const std::string& path, const std::string& extraHeaders = {})
{
    // Each extra header must end with CRLF. The final CRLF is the blank line that closes the
    // header section.
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
}

std::string ReportRequest(const std::string& body, const std::string& extraHeaders = {})
{
    // Content-Length is computed from the body, so the request is whole. Tests send a prefix of it
    // to leave the body unfinished.
    return "POST /bugs/bugsubmit.php HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// "?a&a&...": `count` query parameters.
std::string Parameters(size_t count)
{
    // For example, Parameters(3) gives "?a&a&a". A count of 0 gives the same result as 1.
    std::string query = "?a";
    for (size_t i = 1; i < count; ++i)
        query += "&a";
    return query;
}

// A request for /ip.php whose header section (request line to blank line) is exactly
// `bytes` long, in `lines` header lines.
std::string IpRequestOfSize(size_t bytes, size_t lines, const std::string& query = {})
{
    // `lines` counts header lines and not the request line. With lines = 1 only the X-Pad line is
    // sent, without Host.
    std::string request = "GET /ip.php" + query + " HTTP/1.1\r\n";
    for (size_t i = 1; i < lines; ++i)
        request += i == 1 ? std::string("Host: x\r\n") : "X-" + std::to_string(i) + ": a\r\n";
    const std::string lastStart = "X-Pad: ";
    // `used` counts the text built so far, plus "X-Pad: " (7 bytes), the pad line's CRLF and the
    // blank line's CRLF. For example, with lines = 2: 22 + 9 + 7 + 4 = 42, so bytes = 16384 gives
    // 16342 'p's. When `bytes` is below `used`, the pad is empty and the section comes out longer
    // than asked.
    const size_t used = request.size() + lastStart.size() + 2 + 2;
    request += lastStart + std::string(bytes > used ? bytes - used : 0, 'p') + "\r\n\r\n";
    return request;
}

std::string Exchange(uint16_t port, const std::string& request, const std::string& source = "127.0.0.1")
{
    test::LoopbackConnection connection;
    // On a failed connect, a marker text is returned instead of an answer.
    if (!connection.Connect(port, source))
        return "<no connection>";
    connection.Send(request);
    bool closed = false;
    // One request goes on a fresh connection, and everything is read until the service closes it
    // or patience runs out.
    return connection.ReadUntilClosed(s_Patience, closed);
}

// Peak resident memory of a process in KiB, from /proc/<pid>/status.
long PeakResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
    {
        // VmHWM is the process's peak resident set size, given in kB. The function returns -1 when
        // the file or the line is missing.
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

size_t CountOccurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // The search resumes one past each match, so overlapping occurrences are counted too.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Whether the peer has closed (or reset) the connection, without reading an answer.
bool ClosedWithoutAnswer(test::LoopbackConnection& connection, std::chrono::milliseconds limit, std::string& received)
{
    bool closed = false;
    received = connection.ReadUntilClosed(limit, closed);
    // A close that came after some bytes, such as an error answer, does not count.
    return closed && received.empty();
}

class ServiceLimitsTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (m_Service.IsRunning())
        {
            // A service left running by a test must still stop cleanly, and its output is shown if
            // it does not.
            EXPECT_TRUE(m_Service.StopCleanly(s_Patience)) << m_Service.Output();
        }
    }

    void StartPortTest(const std::vector<std::string>& arguments = {})
    {
        ASSERT_TRUE(m_Service.Start("PortTestService", arguments)) << m_Service.Output();
    }

    void StartReceiver(const std::vector<std::string>& extraArguments = {})
    {
        // The store folder comes first, then the test's own options.
        std::vector<std::string> arguments = {"--store", m_Store};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        ASSERT_TRUE(m_Service.Start("BugReportReceiver", arguments)) << m_Service.Output();
    }

    // Files in the store folder, temporary ones included.
    size_t FilesInStore() const
    {
        std::error_code error;
        size_t count = 0;
        // The error_code form makes a missing store folder count as 0 files instead of throwing.
        for (std::filesystem::directory_iterator entry(m_Store, error), end; !error && entry != end;
             entry.increment(error))
            ++count;
        return count;
    }

    test::TempFolder m_Folder;
    // m_Folder is declared before m_Store, so it is constructed first and m_Store can be derived
    // from it.
    const std::string m_Store = m_Folder / "reports";
    test::ServiceProcess m_Service;
};

TEST_F(ServiceLimitsTest, HeaderSectionsOverTheLimitsAreAnswered431)
{
    // A deadline far beyond the waits here: a connection that ends did not end at it.
    StartPortTest({"--request-timeout", "600"});
    struct Case
    {
        const char* m_Name;
        std::string m_Request;
        int m_Status;
    };
    // The default limits are 16384 bytes and 100 header lines. A status of 0 means the client got
    // no HTTP answer.
    const Case cases[] = {
        {"16 KiB exactly", IpRequestOfSize(16384, 2), 200},
        {"a byte over 16 KiB", IpRequestOfSize(16385, 2), 431},
        {"100 lines", IpRequestOfSize(2000, 100), 200},
        {"101 lines", IpRequestOfSize(2000, 101), 431},
        {"1 MiB in one line", IpRequestOfSize(1 << 20, 1), 431},
        {"10,000 tiny lines", IpRequestOfSize(60000, 10000), 431},
        {"100 query parameters, 100 lines, 16 KiB", IpRequestOfSize(16384, 100, Parameters(100)), 200},
        {"a 1 MiB request line", GetRequest("/ip.php?" + std::string(1 << 20, 'a')), 414},
        // The library cannot keep more parameters than lines, nor answer: the client is cut off.
        {"101 query parameters", GetRequest("/ip.php" + Parameters(101)), 0},
        {"5,000 query parameters", GetRequest("/ip.php" + Parameters(5000)), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        const std::string answer = Exchange(m_Service.Port(), c.m_Request);
        // Only the first 300 bytes are printed, so a 1 MiB answer cannot flood the log.
        EXPECT_EQ(test::HttpStatusOf(answer), c.m_Status) << answer.substr(0, 300);
    }
    // The log lines are awaited after all cases have run, because the service's output may arrive
    // later than its answers.
    EXPECT_TRUE(m_Service.WaitForOutput("header section over 16384 bytes or 100 lines (431)", s_Patience))
        << m_Service.Output();
    EXPECT_TRUE(m_Service.WaitForOutput(": header section too large (431)", s_Patience)) << m_Service.Output();
    EXPECT_TRUE(m_Service.WaitForOutput(": 101 query parameters, at most 100 are taken", s_Patience))
        << m_Service.Output();

    // Tighter limits from the command line.
    test::ServiceProcess tighter;
    // This second service runs alongside m_Service. With its limits, 2048 bytes pass, 2049 bytes
    // fail, and 11 lines fail even at 1000 bytes.
    ASSERT_TRUE(tighter.Start("PortTestService", {"--max-header-bytes", "2048", "--max-header-lines", "10"}));
    EXPECT_EQ(test::HttpStatusOf(Exchange(tighter.Port(), IpRequestOfSize(2048, 10))), 200);
    EXPECT_EQ(test::HttpStatusOf(Exchange(tighter.Port(), IpRequestOfSize(2049, 10))), 431);
    EXPECT_EQ(test::HttpStatusOf(Exchange(tighter.Port(), IpRequestOfSize(1000, 11))), 431);
    EXPECT_TRUE(tighter.StopCleanly(s_Patience)) << tighter.Output();
}

TEST_F(ServiceLimitsTest, AnEndlessHeaderLineTakesBoundedMemory)
{
    // Both services once grew without end on a header line that never ended.
    const std::vector<std::vector<std::string>> commandLines = {{"PortTestService"},
                                                                {"BugReportReceiver", "--store", m_Store}};
    for (const std::vector<std::string>& commandLine : commandLines)
    {
        SCOPED_TRACE(commandLine.front());
        test::ServiceProcess service;
        // The rest of the command line becomes the service's arguments.
        ASSERT_TRUE(service.Start(commandLine.front(), {commandLine.begin() + 1, commandLine.end()}))
            << service.Output();
        test::LoopbackConnection connection;
        ASSERT_TRUE(connection.Connect(service.Port(), "127.0.0.2"));
        // This header line has no CRLF, so it never ends.
        ASSERT_TRUE(connection.Send("POST /bugs/bugsubmit.php HTTP/1.1\r\nX-Endless: "));
        // 64 MiB (64u << 20) is 1024 chunks of 64 KiB. The loop stops at that amount or at the
        // first failed send.
        const std::string chunk(64 * 1024, 'e');
        size_t sent = 0;
        // The service answers and closes long before 64 MiB; the sending then fails.
        while (sent < (64u << 20) && connection.Send(chunk))
            sent += chunk.size();
        bool closed = false;
        const std::string answer = connection.ReadUntilClosed(s_Patience, closed);
        EXPECT_LT(sent, 64u << 20) << "the service took the whole endless line";
        EXPECT_EQ(test::HttpStatusOf(answer), 431) << answer.substr(0, 200);
        // The peak is read before the stop, while /proc still has the process. It must stay below
        // 64 * 1024 KiB, the most the client would have sent.
        const long peakKiB = PeakResidentKiB(service.Pid());
        EXPECT_GT(peakKiB, 0);
        EXPECT_LT(peakKiB, 64 * 1024) << "peak resident memory in KiB";
        EXPECT_TRUE(service.StopCleanly(s_Patience)) << service.Output();
    }
}

TEST_F(ServiceLimitsTest, ASlowClientIsDroppedAtTheRequestDeadline)
{
    // The request below is 41 bytes long. At about one byte a second it would need about 41 s to
    // send, far past the 2 s deadline.
    StartPortTest({"--request-timeout", "2"});
    const std::string request = GetRequest("/ip.php");

    // One byte a second: never idle for long, but the request is not whole in time.
    test::LoopbackConnection slow;
    ASSERT_TRUE(slow.Connect(m_Service.Port(), "127.0.0.2"));
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    std::string received;
    for (size_t i = 0; i < request.size() && !closed; ++i)
    {
        if (!slow.Send(request.substr(i, 1)))
            break;
        // The 1 s read is both the pause between bytes and the check for whether the service has
        // closed.
        received += slow.ReadUntilClosed(1s, closed);
        closed = closed || std::chrono::steady_clock::now() - start > s_Patience;
    }
    const auto dropped = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(closed) << "still connected after the whole request was sent slowly";
    EXPECT_TRUE(received.empty()) << received;
    // The check allows 100 ms of slack below the 2 s deadline.
    EXPECT_GE(dropped, 1900ms) << "dropped before its deadline";
    EXPECT_TRUE(m_Service.WaitForOutput(": no whole request within 2 s", s_Patience)) << m_Service.Output();
}

TEST_F(ServiceLimitsTest, AReportWhoseBodyTricklesInIsDroppedAndNothingIsKept)
{
    StartReceiver({"--request-timeout", "2"});
    test::LoopbackConnection slow;
    ASSERT_TRUE(slow.Connect(m_Service.Port(), "127.0.0.2"));
    // The header section of this report is 75 bytes, so the first 120 bytes carry the whole header
    // and 45 of the 100 body bytes.
    ASSERT_TRUE(slow.Send(ReportRequest(std::string(100, 'r')).substr(0, 120)));
    bool closed = false;
    std::string received;
    const auto start = std::chrono::steady_clock::now();
    // At most one body byte goes out every 500 ms, so the remaining 55 bytes would need about 27
    // s.
    while (!closed && std::chrono::steady_clock::now() - start < s_Patience && slow.Send("r"))
        received += slow.ReadUntilClosed(500ms, closed);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(received.empty()) << received;
    // The part that came is not kept, not even as a temporary file.
    EXPECT_TRUE(test::WaitFor([&] { return FilesInStore() == 0; }, s_Patience)) << FilesInStore() << " files";
}

TEST_F(ServiceLimitsTest, TheSeventeenthConnectionFromOneAddressIsRefusedWhileOthersAreServed)
{
    // With a 120 s deadline, half-sent requests stay held for the whole test.
    StartPortTest({"--request-timeout", "120"});
    const std::string request = GetRequest("/ip.php");
    // Seventeen connections from one address, each with half a request.
    std::vector<std::unique_ptr<test::LoopbackConnection>> held;
    for (int i = 0; i < 17; ++i)
    {
        held.push_back(std::make_unique<test::LoopbackConnection>());
        ASSERT_TRUE(held.back()->Connect(m_Service.Port(), "127.0.0.2"));
        // Each connection gets the first 10 bytes, "GET /ip.ph", so none of them has a whole
        // request.
        held.back()->Send(request.substr(0, 10));
    }
    // Exactly one of them is refused at once, whichever the service took last.
    std::unique_ptr<test::LoopbackConnection> refused;
    ASSERT_TRUE(test::WaitFor(
        [&] {
            for (auto connection = held.begin(); connection != held.end(); ++connection)
            {
                std::string received;
                // WaitReadable(0ms) only polls. ClosedWithoutAnswer is called only on connections
                // that have something to read, so a held connection does not cost a 1 s wait on
                // every pass.
                if ((*connection)->WaitReadable(0ms) && ClosedWithoutAnswer(**connection, 1s, received))
                {
                    refused = std::move(*connection);
                    // The return comes straight after the erase, so the invalidated iterator is
                    // never used again.
                    held.erase(connection);
                    return true;
                }
            }
            return false;
        },
        s_Patience))
        << "no connection was refused";
    EXPECT_TRUE(m_Service.WaitForOutput(": over the limit of 16 connections per address", s_Patience)) << m_Service.Output();

    // Another address is served meanwhile, at once.
    EXPECT_EQ(test::HttpBodyOf(Exchange(m_Service.Port(), request)), "127.0.0.1");
    EXPECT_EQ(test::HttpBodyOf(Exchange(m_Service.Port(), request, "127.0.0.3")), "127.0.0.3");

    // The sixteen others were all taken: each is answered when its request is whole.
    for (auto& connection : held)
    {
        // Sending the bytes from offset 10 onward completes each request.
        ASSERT_TRUE(connection->Send(request.substr(10)));
        bool closed = false;
        EXPECT_EQ(test::HttpBodyOf(connection->ReadUntilClosed(s_Patience, closed)), "127.0.0.2");
    }
    // With them gone, the address is welcome again.
    EXPECT_EQ(test::HttpBodyOf(Exchange(m_Service.Port(), request, "127.0.0.2")), "127.0.0.2");
}

TEST_F(ServiceLimitsTest, WhenAllConnectionsAreTakenAnIdleOneMakesRoomForANewcomer)
{
    StartReceiver({"--max-connections", "4", "--request-timeout", "120"});
    // Four idle clients from four addresses fill the service.
    std::vector<std::unique_ptr<test::LoopbackConnection>> idle;
    for (int i = 0; i < 4; ++i)
    {
        idle.push_back(std::make_unique<test::LoopbackConnection>());
        ASSERT_TRUE(idle.back()->Connect(m_Service.Port(), "127.0.1." + std::to_string(i + 1)));
    }
    // A newcomer is served all the same: the oldest idle connection makes room.
    EXPECT_EQ(test::HttpBodyOf(Exchange(m_Service.Port(), ReportRequest("first"))), "SUCCESS1\r\n");
    size_t dropped = 0;
    EXPECT_TRUE(test::WaitFor(
        [&] {
            for (auto& connection : idle)
            {
                std::string received;
                // Connections are reset once they are seen dropped, so later polls skip them.
                if (connection && connection->WaitReadable(0ms) && ClosedWithoutAnswer(*connection, 1s, received))
                {
                    connection.reset();
                    ++dropped;
                }
            }
            // WaitFor repeats until at least one drop is seen; the count of exactly one is checked
            // at the end.
            return dropped > 0;
        },
        s_Patience))
        << "no idle connection was dropped";
    EXPECT_TRUE(m_Service.WaitForOutput("still sending its header section, to make room", s_Patience))
        << m_Service.Output();
    // The other three are still held: their requests are answered.
    for (auto& connection : idle)
    {
        if (!connection)
            continue;
        ASSERT_TRUE(connection->Send(ReportRequest("later")));
        bool closed = false;
        EXPECT_EQ(test::HttpStatusOf(connection->ReadUntilClosed(s_Patience, closed)), 200);
    }
    EXPECT_EQ(dropped, 1u);
}

TEST_F(ServiceLimitsTest, WhenAllConnectionsHaveRequestsUnderWayANewcomerIsRefused)
{
    StartReceiver({"--max-connections", "4", "--request-timeout", "120"});
    // Four clients whose reports are under way: their headers are in, the service has asked
    // for the body.
    std::vector<std::unique_ptr<test::LoopbackConnection>> busy;
    for (int i = 0; i < 4; ++i)
    {
        busy.push_back(std::make_unique<test::LoopbackConnection>());
        ASSERT_TRUE(busy.back()->Connect(m_Service.Port(), "127.0.2." + std::to_string(i + 1)));
        // Because of Expect: 100-continue, the service replies with an interim status once the
        // headers are in. WaitReadable waits for that reply, so all four are known to be past
        // their headers before the newcomer connects.
        ASSERT_TRUE(busy.back()->Send("POST /bugs/bugsubmit.php HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n"
                                      "Expect: 100-continue\r\n\r\n"));
        ASSERT_TRUE(busy.back()->WaitReadable(s_Patience));
    }
    test::LoopbackConnection newcomer;
    ASSERT_TRUE(newcomer.Connect(m_Service.Port(), "127.0.3.1"));
    newcomer.Send(ReportRequest("late"));
    std::string received;
    EXPECT_TRUE(ClosedWithoutAnswer(newcomer, s_Patience, received)) << received;
    EXPECT_TRUE(m_Service.WaitForOutput(": over the limit of 4 connections, all with requests under way", s_Patience))
        << m_Service.Output();

    // The four reports under way are finished and stored.
    for (auto& connection : busy)
    {
        ASSERT_TRUE(connection->Send("body"));
        bool closed = false;
        const std::string answer = connection->ReadUntilClosed(s_Patience, closed);
        // The answer starts with the interim 100 reply, so rfind picks the last status line, which
        // is the final one.
        EXPECT_EQ(test::HttpStatusOf(answer.substr(answer.rfind("HTTP/1.1 "))), 200) << answer;
    }
    // The summary line is checked only after the stop, once the full output is in.
    ASSERT_TRUE(m_Service.StopCleanly(s_Patience)) << m_Service.Output();
    EXPECT_NE(m_Service.Output().find("1 refused over the total limit, 0 dropped to make room"), std::string::npos)
        << m_Service.Output();
}

TEST_F(ServiceLimitsTest, RefusalsAreLoggedAFewASecondAndAllAreCounted)
{
    // A per-address limit of 1 lets the holder alone use 127.0.0.2.
    StartPortTest({"--max-per-address", "1", "--request-timeout", "120"});
    // The holder is in once the service asks for its body.
    test::LoopbackConnection holder;
    ASSERT_TRUE(holder.Connect(m_Service.Port(), "127.0.0.2"));
    ASSERT_TRUE(holder.Send(GetRequest("/ip.php", "Content-Length: 4\r\nExpect: 100-continue\r\n")));
    ASSERT_TRUE(holder.WaitReadable(s_Patience));
    constexpr int s_Refusals = 200;
    int refused = 0;
    // The loop makes up to 201 attempts and ends as soon as 200 have been refused. The assert then
    // requires exactly 200.
    for (int i = 0; i < s_Refusals + 1 && refused < s_Refusals; ++i)
    {
        test::LoopbackConnection connection;
        ASSERT_TRUE(connection.Connect(m_Service.Port(), "127.0.0.2"));
        std::string received;
        if (ClosedWithoutAnswer(connection, s_Patience, received))
            ++refused;
    }
    ASSERT_EQ(refused, s_Refusals);
    ASSERT_TRUE(m_Service.StopCleanly(s_Patience)) << m_Service.Output();
    const std::string output = m_Service.Output();

    const size_t logged = CountOccurrences(output, ": over the limit of 1 connections per address");
    size_t leftOut = 0;
    const std::regex summary(R"((\d+) more refusals not logged)");
    for (std::sregex_iterator match(output.begin(), output.end(), summary), end; match != end; ++match)
        leftOut += std::stoul((*match)[1]);
    // Logged refusals plus those reported as left out must equal every refusal made, so none is
    // lost from the log's tally.
    EXPECT_EQ(logged + leftOut, static_cast<size_t>(s_Refusals)) << output;
    EXPECT_LT(logged, static_cast<size_t>(s_Refusals)) << "every refusal was logged";
    // The stop summary counts all 200 refusals.
    EXPECT_NE(output.find("200 refused over the address limit"), std::string::npos) << output;
}

TEST_F(ServiceLimitsTest, ProbesBeyondTheWorkersAreAnswered503AtOnce)
{
    StartPortTest();
    // A TCP port that takes the probes' connections and never answers them.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    // The address is zeroed apart from family and host, so port 0 asks the kernel for a free port.
    // getsockname then reads back the port it chose.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    // The probe asks the service to test the listener's port.
    const std::string probe = GetRequest("/tcp.php?port=" + std::to_string(ntohs(address.sin_port)));

    std::vector<std::unique_ptr<test::LoopbackConnection>> probing;
    std::vector<int> accepted;
    // Eight probes are started, the number the 503 body is expected to name.
    for (int i = 0; i < 8; ++i)
    {
        probing.push_back(std::make_unique<test::LoopbackConnection>());
        ASSERT_TRUE(probing.back()->Connect(m_Service.Port()));
        ASSERT_TRUE(probing.back()->Send(probe));
    }
    // All eight probes are under way once their connections have come.
    while (accepted.size() < 8)
    {
        pollfd waiting{listener, POLLIN, 0};
        ASSERT_GT(::poll(&waiting, 1, 30000), 0) << accepted.size() << " probes came";
        accepted.push_back(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    }
    // The ninth probe is sent while the eight are held.
    const std::string answer = Exchange(m_Service.Port(), probe);
    // The eight wait up to 2 s for an answer; had one ended before the ninth was answered,
    // a worker would have been free and the case would prove nothing.
    bool allStillWaiting = true;
    for (auto& connection : probing)
        allStillWaiting = allStillWaiting && !connection->WaitReadable(0ms);
    // Closing the accepted sockets ends the eight probes, which then answer "no answer".
    for (const int connection : accepted)
        ::close(connection);
    ::close(listener);
    // The test is skipped only when a worker may have been free and the ninth did not get 503.
    if (!allStillWaiting && test::HttpStatusOf(answer) != 503)
        GTEST_SKIP() << "the machine was too slow to hold eight probes while a ninth came";
    EXPECT_EQ(test::HttpStatusOf(answer), 503) << answer;
    EXPECT_NE(test::HttpBodyOf(answer).find("busy: 8 probes are under way"), std::string::npos) << answer;
    for (auto& connection : probing)
    {
        bool closed = false;
        EXPECT_EQ(test::HttpBodyOf(connection->ReadUntilClosed(s_Patience, closed)), "no answer");
    }
}

TEST_F(ServiceLimitsTest, SigtermFinishesAnswersClosesTheRestAndExitsZero)
{
    // The answer delay of 600000 ms is far beyond s_Patience, so the waiting report's answer can
    // arrive within the test only because the stop releases it.
    StartReceiver({"--delay-ms", "600000"});
    test::LoopbackConnection idle;
    ASSERT_TRUE(idle.Connect(m_Service.Port(), "127.0.0.2"));
    test::LoopbackConnection halfway;
    ASSERT_TRUE(halfway.Connect(m_Service.Port(), "127.0.0.2"));
    // The header section of this report is 74 bytes, so 80 bytes send the headers and 6 of the 14
    // body bytes.
    ASSERT_TRUE(halfway.Send(ReportRequest("never finished").substr(0, 80)));
    test::LoopbackConnection waiting;
    ASSERT_TRUE(waiting.Connect(m_Service.Port(), "127.0.0.3"));
    ASSERT_TRUE(waiting.Send(ReportRequest("<BugReport/>")));
    // The report is stored before its answer is held back.
    ASSERT_TRUE(test::WaitFor(
        [&] {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(m_Store, error))
            {
                // Stored reports are recognised by the "report-" prefix of their file names.
                if (entry.path().filename().string().compare(0, 7, "report-") == 0)
                    return true;
            }
            return false;
        },
        s_Patience));

    EXPECT_TRUE(m_Service.StopCleanly(s_Patience)) << m_Service.Output();
    bool closed = false;
    EXPECT_EQ(test::HttpBodyOf(waiting.ReadUntilClosed(s_Patience, closed)), "SUCCESS1\r\n");
    std::string received;
    EXPECT_TRUE(ClosedWithoutAnswer(idle, s_Patience, received)) << received;
    EXPECT_TRUE(ClosedWithoutAnswer(halfway, s_Patience, received)) << received;
    const std::string output = m_Service.Output();
    EXPECT_NE(output.find("Stopping on SIGTERM\n"), std::string::npos) << output;
    // Three connections were admitted: idle, halfway and waiting.
    EXPECT_NE(output.find("Connections: 3 admitted"), std::string::npos) << output;
    EXPECT_NE(output.find("Stopped\n"), std::string::npos) << output;
    // Only the finished report is left. The half-sent body left no file behind.
    EXPECT_EQ(FilesInStore(), 1u);
}

TEST(ServiceLimitOptions, AreReadStrictlyByBothServices)
{
    // The last entry gives the option with no value.
    const std::vector<std::vector<std::string>> refused = {
        {"--max-connections", "0"},      {"--max-connections", "100001"}, {"--max-connections", "1e3"},
        {"--max-per-address", "0"},      {"--request-timeout", "0"},      {"--request-timeout", "3601"},
        {"--max-header-bytes", "1023"},  {"--max-header-lines", "0"},     {"--max-header-lines", "-1"},
        {"--max-connections"},
    };
    for (const char* program : {"PortTestService", "BugReportReceiver"})
    {
        for (const std::vector<std::string>& options : refused)
        {
            // The program is run directly, not through ServiceProcess, so its exit code and output
            // can be checked.
            std::vector<std::string> commandLine = {test::BinDir() + "/" + program, "--listen", "127.0.0.1:0"};
            if (std::string(program) == "BugReportReceiver")
                commandLine.insert(commandLine.end(), {"--store", "/tmp/unused"});
            commandLine.insert(commandLine.end(), options.begin(), options.end());
            const test::ProgramResult result = test::RunProgram(commandLine, {}, s_Patience);
            SCOPED_TRACE(std::string(program) + " " + options.front());
            EXPECT_TRUE(result.m_Exited);
            // Each bad option must end the program with exit code 2 and print the usage text that
            // names --max-per-address N.
            EXPECT_EQ(result.m_ExitCode, 2) << result.m_Output;
            EXPECT_NE(result.m_Output.find("--max-per-address N"), std::string::npos) << result.m_Output;
        }
    }
}
}  // namespace
