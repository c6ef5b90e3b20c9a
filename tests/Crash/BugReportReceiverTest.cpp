// The bug-report receiver, started on 127.0.0.1 with a port of its own choice and a store
// folder of the test's own. Requests are sent byte for byte as written, the way the launcher's
// hand-made HTTP request is, or with cpp-httplib's client.

#include "Support/LoopbackConnection.h"
#include "Support/ServiceProcess.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <map>

namespace
{
using namespace std::chrono_literals;

// The only path the receiver takes reports on; the cases below show that any other path gets 404
// and any other method on it gets 405.
constexpr const char* s_SubmitPath = "/bugs/bugsubmit.php";

// The request as the launcher writes it.
std::string LauncherRequest(const std::string& body)
{
    // Content-Length is the exact body size, and Connection: close asks the receiver to end the
    // connection after answering, since the launcher reads until the close.
    return std::string("POST ") + s_SubmitPath +
           " HTTP/1.1\r\n"
           "Host: 127.0.0.1\r\n"
           "Connection: close\r\n"
           "From: reports@example.invalid\r\n"
           "User-Agent: ACHAClient/1.0\r\n"
           "Content-Type: application/octet-stream\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Stored reports by the number in their file name.
std::map<uint64_t, std::string> StoredReports(const std::string& folder)
{
    // Keys are the numbers after "report-", so the map orders reports by the receiver's counter;
    // key 0 marks any file not named report-<n>.xml, which makes a comparison with an expected map
    // fail.
    std::map<uint64_t, std::string> reports;
    // The error_code overload keeps a missing store folder from throwing; the loop then runs zero
    // times and an empty map comes back.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, 7, "report-") != 0 || name.size() < 5 || name.compare(name.size() - 4, 4, ".xml") != 0)
        {
            reports[0] = "unexpected file " + name;
            continue;
        }
        // strtoull stops at the first non-digit, the ".xml", so "report-12.xml" gives key 12 and
        // the file's whole content as value.
        reports[std::strtoull(name.c_str() + 7, nullptr, 10)] = test::ReadFile(entry.path().string());
    }
    return reports;
}

// One receiver process per test, storing into a "reports" folder inside a temporary folder;
// members are destroyed in reverse order, so the receiver goes before the folder it writes into.
class BugReportReceiverTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Tests that never start the receiver, or stop it themselves, skip the clean-stop check.
        if (m_Receiver.IsRunning())
        {
            EXPECT_TRUE(m_Receiver.StopCleanly()) << m_Receiver.Output();
        }
    }

    // Extra switches such as --max-bytes or --delay-ms come after --store; the port is read back
    // from the started process through Port().
    void StartReceiver(const std::vector<std::string>& extraArguments = {})
    {
        std::vector<std::string> arguments = {"--store", m_Store};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        // ASSERT in a void helper only leaves the helper, so the test goes on with a receiver that
        // is not running and fails at its first request.
        ASSERT_TRUE(m_Receiver.Start("BugReportReceiver", arguments)) << m_Receiver.Output();
    }

    httplib::Result Post(const std::string& body)
    {
        httplib::Client client("127.0.0.1", m_Receiver.Port());
        // The 5 s read timeout turns a hung receiver into a failed Result instead of a blocked
        // test.
        client.set_read_timeout(5s);
        return client.Post(s_SubmitPath, body, "application/octet-stream");
    }

    test::TempFolder m_Folder;
    const std::string m_Store = m_Folder / "reports";
    test::ServiceProcess m_Receiver;
};

TEST_F(BugReportReceiverTest, StoresEachReportByteForByteUnderAnIncreasingNumber)
{
    StartReceiver();
    std::string allBytes;
    // All 256 byte values, zeros and CR/LF among them, show whether the body is stored without any
    // text handling.
    for (int c = 0; c < 256; ++c)
        allBytes += static_cast<char>(c);
    // An XML text holding its own "\r\n\r\n", which must not end the request, all byte values, and
    // 300003 bytes whose last three bytes show any cut.
    const std::string bodies[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<BugReport>\r\n</BugReport>\r\n",
        allBytes,
        std::string(300000, 'x') + "end",
    };
    std::map<uint64_t, std::string> expected;
    uint64_t id = 0;
    for (const std::string& body : bodies)
    {
        // The receiver numbers reports from 1 in arrival order, so the n-th request must be
        // answered SUCCESSn and stored as report-n.xml.
        ++id;
        const std::string answer = test::ExchangeOverLoopback(m_Receiver.Port(), LauncherRequest(body));
        EXPECT_EQ(test::HttpStatusOf(answer), 200) << answer;
        EXPECT_EQ(test::HttpBodyOf(answer), "SUCCESS" + std::to_string(id) + "\r\n") << answer;
        expected[id] = body;
    }
    // Too long to print on a failure: compared as a whole.
    EXPECT_TRUE(StoredReports(m_Store) == expected);

    // cpp-httplib's client gets the same.
    const httplib::Result result = Post("fourth");
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, "SUCCESS4\r\n");
    EXPECT_EQ(StoredReports(m_Store)[4], "fourth");
}

TEST_F(BugReportReceiverTest, AnswersTheLaunchersRequestAndClosesTheConnection)
{
    StartReceiver();
    test::LoopbackConnection connection;
    ASSERT_TRUE(connection.Connect(m_Receiver.Port()));
    ASSERT_TRUE(connection.Send(LauncherRequest("<BugReport/>")));
    bool closed = false;
    // closed tells whether the receiver ended the connection within the 5 s, the signal the
    // launcher waits for.
    const std::string answer = connection.ReadUntilClosed(5s, closed);
    EXPECT_TRUE(closed) << "the launcher reads until the server closes";
    // The first 13 bytes must be the status line's version and code "HTTP/1.1 200 ".
    EXPECT_EQ(answer.compare(0, 13, "HTTP/1.1 200 "), 0) << answer;
    // SUCCESS1 must follow the blank line that ends the headers directly.
    EXPECT_NE(answer.find("\r\n\r\nSUCCESS1\r\n"), std::string::npos) << answer;
}

TEST_F(BugReportReceiverTest, NumbersGoOnAfterARestart)
{
    // The number can go on only if the receiver takes it from the store folder, since the
    // restarted process shares nothing else with the first one.
    StartReceiver();
    ASSERT_EQ(test::HttpBodyOf(test::ExchangeOverLoopback(m_Receiver.Port(), LauncherRequest("first"))),
              "SUCCESS1\r\n");
    // The first process stops before the second starts; restarted is a separate object, so
    // TearDown finds m_Receiver no longer running.
    ASSERT_TRUE(m_Receiver.StopCleanly());

    test::ServiceProcess restarted;
    ASSERT_TRUE(restarted.Start("BugReportReceiver", {"--store", m_Store})) << restarted.Output();
    EXPECT_EQ(test::HttpBodyOf(test::ExchangeOverLoopback(restarted.Port(), LauncherRequest("second"))),
              "SUCCESS2\r\n");
    EXPECT_TRUE(restarted.StopCleanly());
    const std::map<uint64_t, std::string> expected = {{1, "first"}, {2, "second"}};
    EXPECT_EQ(StoredReports(m_Store), expected);
}

TEST_F(BugReportReceiverTest, RefusesReportsOverTheLimitWithoutStoringThem)
{
    StartReceiver({"--max-bytes", "1000"});

    // A body of exactly --max-bytes is still taken.
    const httplib::Result atLimit = Post(std::string(1000, 'a'));
    ASSERT_TRUE(atLimit) << httplib::to_string(atLimit.error());
    EXPECT_EQ(atLimit->body, "SUCCESS1\r\n");

    // One byte over the limit is refused with 413 and a text holding "too large".
    const httplib::Result overLimit = Post(std::string(1001, 'b'));
    ASSERT_TRUE(overLimit) << httplib::to_string(overLimit.error());
    EXPECT_EQ(overLimit->status, 413);
    EXPECT_NE(overLimit->body.find("too large"), std::string::npos);

    // A huge announced length is answered at once: the body is never waited for.
    const std::string announced = std::string("POST ") + s_SubmitPath +
                                  " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                  "Content-Length: 100000000000\r\n\r\n<BugReport>";
    // Only "<BugReport>" follows the headers, so a 413 within 3 s proves the receiver judged the
    // announced length alone.
    const std::string answer = test::ExchangeOverLoopback(m_Receiver.Port(), announced, 3s);
    EXPECT_EQ(test::HttpStatusOf(answer), 413) << answer;

    // A client that asks before sending gets the refusal instead of "100 Continue".
    const std::string asking = std::string("POST ") + s_SubmitPath +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5000\r\n"
                               "Expect: 100-continue\r\n\r\n";
    // The request ends after its headers; the receiver must refuse on the announced 5000 bytes
    // before any body.
    const std::string refusal = test::ExchangeOverLoopback(m_Receiver.Port(), asking, 3s);
    EXPECT_EQ(test::HttpStatusOf(refusal), 413) << refusal;

    // Only the report at the limit is stored; none of the three refusals leaves a file.
    const std::map<uint64_t, std::string> expected = {{1, std::string(1000, 'a')}};
    EXPECT_EQ(StoredReports(m_Store), expected);
}

TEST_F(BugReportReceiverTest, RefusesOtherPathsMethodsAndBodiesWithoutLength)
{
    StartReceiver();
    struct Case
    {
        const char* m_Request;
        int m_Status;
    };
    // The path is matched whole: a different character for the dot or anything after ".php" gives
    // 404; chunked bodies or none announced give 411, and a Content-Length that is not a plain
    // non-negative number gives 400.
    const Case cases[] = {
        {"GET /bugs/bugsubmit.php HTTP/1.1\r\nHost: x\r\n\r\n", 405},
        {"PUT /bugs/bugsubmit.php HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx", 405},
        {"DELETE /bugs/bugsubmit.php HTTP/1.1\r\nHost: x\r\n\r\n", 405},
        {"POST /bugs/other.php HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx", 404},
        {"POST /bugs/bugsubmitXphp HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx", 404},
        {"POST /bugs/bugsubmit.php/x HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx", 404},
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        {"POST /bugs/bugsubmit.php HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n", 411},
        {"POST /bugs/bugsubmit.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\nx", 411},
        {"POST /bugs/bugsubmit.php HTTP/1.1\r\nHost: x\r\nContent-Length: 1x\r\n\r\nx", 400},
        {"POST /bugs/bugsubmit.php HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\nx", 400},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Request);
        const std::string answer = test::ExchangeOverLoopback(m_Receiver.Port(), c.m_Request, 3s);
        EXPECT_EQ(test::HttpStatusOf(answer), c.m_Status) << answer;
    }
    // No refused request may leave a report behind.
    EXPECT_TRUE(StoredReports(m_Store).empty());
    // The receiver writes one line per request in the form "METHOD path -> status" to its output.
    EXPECT_TRUE(m_Receiver.WaitForOutput("GET / -> 404", 3s)) << m_Receiver.Output();
}

TEST_F(BugReportReceiverTest, AnswerSwitchesReplaceTheAnswerAndStoreNothing)
{
    struct Case
    {
        std::vector<std::string> m_Arguments;
        int m_Status;
        const char* m_Body;
    };
    // The --answer-body value carries backslash escapes that the receiver turns into CR, LF, tab
    // and a single backslash; a status alone answers with an empty body, a body alone with 200.
    const Case cases[] = {
        {{"--answer-status", "500", "--answer-body", "oops"}, 500, "oops"},
        {{"--answer-status", "302", "--answer-body", "SUCCESS9\\r\\n"}, 302, "SUCCESS9\r\n"},
        {{"--answer-body", "all fine"}, 200, "all fine"},
        {{"--answer-body", "SUCCESS7\\tx\\\\y"}, 200, "SUCCESS7\tx\\y"},
        {{"--answer-status", "413"}, 413, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Arguments.front() + " " + c.m_Arguments[1]);
        // Each case needs its own process with its own switches, but all share m_Store, so the
        // final check covers every case.
        test::ServiceProcess receiver;
        std::vector<std::string> arguments = {"--store", m_Store};
        arguments.insert(arguments.end(), c.m_Arguments.begin(), c.m_Arguments.end());
        ASSERT_TRUE(receiver.Start("BugReportReceiver", arguments)) << receiver.Output();
        const std::string answer = test::ExchangeOverLoopback(receiver.Port(), LauncherRequest("<BugReport/>"));
        EXPECT_EQ(test::HttpStatusOf(answer), c.m_Status) << answer;
        EXPECT_EQ(test::HttpBodyOf(answer), c.m_Body) << answer;
        EXPECT_TRUE(receiver.StopCleanly()) << receiver.Output();
    }
    EXPECT_TRUE(StoredReports(m_Store).empty());
}

TEST_F(BugReportReceiverTest, DelayHoldsTheAnswerBack)
{
    // The receiver holds its answer back for 1500 ms after reading the request.
    StartReceiver({"--delay-ms", "1500"});
    test::LoopbackConnection connection;
    ASSERT_TRUE(connection.Connect(m_Receiver.Port()));
    ASSERT_TRUE(connection.Send(LauncherRequest("late")));
    // 700 ms is under half the delay, leaving room for a slow start without a false failure.
    EXPECT_FALSE(connection.WaitReadable(700ms)) << "answered before the delay";
    bool closed = false;
    const std::string answer = connection.ReadUntilClosed(5s, closed);
    EXPECT_EQ(test::HttpBodyOf(answer), "SUCCESS1\r\n") << answer;
}

TEST_F(BugReportReceiverTest, StopSignalEndsADelayAndAnswersAtOnce)
{
    // A delay of 600000 ms outlasts the test, so only the stop signal can end it.
    StartReceiver({"--delay-ms", "600000"});
    test::LoopbackConnection connection;
    ASSERT_TRUE(connection.Connect(m_Receiver.Port()));
    ASSERT_TRUE(connection.Send(LauncherRequest("<BugReport/>")));
    // The report is stored before the delay begins, so its file shows that the receiver is inside
    // the delay when the stop comes.
    ASSERT_TRUE(test::WaitFor([&] { return StoredReports(m_Store).size() == 1; }, 30s));
    // The stop must finish within 5 s although almost all of the delay is left.
    EXPECT_TRUE(m_Receiver.StopCleanly(5s)) << m_Receiver.Output();
    bool closed = false;
    // The held-back answer is still sent before the receiver exits.
    const std::string answer = connection.ReadUntilClosed(3s, closed);
    EXPECT_EQ(test::HttpBodyOf(answer), "SUCCESS1\r\n") << answer;
}

TEST(BugReportReceiverCommandLine, RefusesWhatItDoesNotUnderstand)
{
    // Each line lacks --listen or --store, leaves the store value missing or empty, gives
    // --max-bytes 0 or one more than 2^30, a negative delay, a status of 199, 600 or not a number,
    // or an unknown switch; each must end with code 2 and the usage text.
    const std::vector<std::vector<std::string>> commandLines = {
        {},
        {"--listen", "127.0.0.1:0"},
        {"--store", "/tmp/unused"},
        {"--listen", "127.0.0.1:0", "--store"},
        {"--listen", "127.0.0.1:0", "--store", ""},
        {"--listen", "127.0.0.1:0", "--store", "/tmp/unused", "--max-bytes", "0"},
        {"--listen", "127.0.0.1:0", "--store", "/tmp/unused", "--max-bytes", "1073741825"},
        {"--listen", "127.0.0.1:0", "--store", "/tmp/unused", "--delay-ms", "-1"},
        {"--listen", "127.0.0.1:0", "--store", "/tmp/unused", "--answer-status", "199"},
        {"--listen", "127.0.0.1:0", "--store", "/tmp/unused", "--answer-status", "600"},
        {"--listen", "127.0.0.1:0", "--store", "/tmp/unused", "--answer-status", "20x"},
        {"--listen", "127.0.0.1:0", "--store", "/tmp/unused", "--verbose", "1"},
    };
    for (const std::vector<std::string>& arguments : commandLines)
    {
        // Run directly rather than as a ServiceProcess, because the program must exit on its own;
        // 30 s bounds the wait.
        std::vector<std::string> commandLine = {test::BinDir() + "/BugReportReceiver"};
        commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
        const test::ProgramResult result = test::RunProgram(commandLine, {}, 30s);
        SCOPED_TRACE(result.m_Output);
        EXPECT_TRUE(result.m_Exited);
        EXPECT_EQ(result.m_ExitCode, 2);
        EXPECT_NE(result.m_Output.find("Usage: BugReportReceiver"), std::string::npos);
    }
}

TEST(BugReportReceiverCommandLine, FailsWhenTheStoreCannotBeAFolder)
{
    test::TempFolder folder;
    ASSERT_TRUE(test::WriteFile(folder / "taken", "a file, not a folder"));
    // The store path is an existing file, so the receiver cannot make it a folder; this ends with
    // code 1, apart from the usage error's 2.
    const test::ProgramResult result = test::RunProgram(
        {test::BinDir() + "/BugReportReceiver", "--listen", "127.0.0.1:0", "--store", folder / "taken"}, {}, 30s);
    EXPECT_TRUE(result.m_Exited);
    EXPECT_EQ(result.m_ExitCode, 1) << result.m_Output;
    EXPECT_NE(result.m_Output.find("report folder"), std::string::npos) << result.m_Output;
}
}  // namespace
