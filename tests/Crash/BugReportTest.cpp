// The bug-report client against the real BugReportReceiver (with its answer switches)
// and against a raw peer for answers no HTTP server would give. Everything on 127.0.0.1.

#include "Crash/CrashTestSupport.h"
#include "Crash/RawHttpPeer.h"
#include "Support/AssertionCapture.h"
#include "Support/LogCapture.h"
#include "Support/ServiceProcess.h"
#include "Support/TestSupport.h"

#include "Application.h"
#include "Crypt/md5.h"
#include "Debug/BugReport.h"
#include "Debug/CrashHandling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace
{
using namespace std::chrono_literals;

// A test application whose product name, application name and version show up in the report as
// Project, ApplicationName and CrashReporterVersion.
class ReportingApplication : public cv::Application
{
public:
    int GetApplicationType() const override { return cv::e_ApplicationTool; }
    const char* GetProductName() const override { return "ReportProduct"; }
    const char* GetApplicationName() const override { return "ReportTester"; }
    const char* GetVersion() const override { return "3.1.4"; }
    const char* GetBugReporterUrl() const override
    {
        // An empty m_Url leaves the endpoint to the base class, which the command-line test relies
        // on.
        return m_Url.empty() ? Application::GetBugReporterUrl() : m_Url.c_str();
    }
    bool Initialize() override { return true; }

    void SendTo(uint16_t port) { m_Url = "127.0.0.1:" + std::to_string(port) + cv::BUGREPORT_Path; }

    std::string m_Url;
};

// Bytes that differ from one position to the next, so a wrong cut shows.
std::string Pattern(size_t size, uint32_t seed)
{
    // The same size and seed always give the same bytes, so a test can rebuild what it wrote.
    std::string bytes(size, '\0');
    for (char& byte : bytes)
    {
        // Each step multiplies and adds to the seed, and the char cast keeps the 8 bits starting
        // at bit 16.
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<char>(seed >> 16);
    }
    return bytes;
}

size_t CountOf(const std::vector<std::string>& messages, const std::string& text)
{
    return static_cast<size_t>(std::count(messages.begin(), messages.end(), text));
}

// BugReport is never handed the application; it reaches the URL and product values through
// m_Application existing for the test, and without an application the report is refused.
class BugReportTest : public ::testing::Test
{
protected:
    void StartReceiver(const std::vector<std::string>& extraArguments = {})
    {
        std::vector<std::string> arguments = {"--store", m_Store};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        ASSERT_TRUE(m_Receiver.Start("BugReportReceiver", arguments)) << m_Receiver.Output();
        // Points the application's URL at the port the receiver just reported.
        m_Application.SendTo(m_Receiver.Port());
    }

    void TearDown() override
    {
        if (m_Receiver.IsRunning())
        {
            EXPECT_TRUE(m_Receiver.StopCleanly()) << m_Receiver.Output();
        }
    }

    test::TempFolder m_Folder;
    const std::string m_Store = m_Folder / "reports";
    test::ServiceProcess m_Receiver;
    ReportingApplication m_Application;
};

TEST_F(BugReportTest, TheServersAnswerDecidesTheResult)
{
    struct Case
    {
        std::vector<std::string> m_Arguments;
        int m_Result;
        const char* m_ServerValue;
    };
    // A body starting with SUCCESS gives e_ReportSent for status 200 or 302, with the digits up to
    // the first non-digit as server value; 413 gives e_ReportNotSent, and 500 or a body without
    // SUCCESS gives e_ReportRejected.
    const Case cases[] = {
        {{"--answer-body", "SUCCESS12345\\r\\n"}, cv::e_ReportSent, "12345"},
        {{"--answer-body", "all fine"}, cv::e_ReportRejected, ""},
        {{"--answer-status", "302", "--answer-body", "SUCCESS77\\tmore"}, cv::e_ReportSent, "77"},
        {{"--answer-status", "302", "--answer-body", "moved"}, cv::e_ReportRejected, ""},
        {{"--answer-status", "413", "--answer-body", "SUCCESS1"}, cv::e_ReportNotSent, ""},
        {{"--answer-status", "500", "--answer-body", "SUCCESS1"}, cv::e_ReportRejected, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Arguments.front() + " " + c.m_Arguments[1]);
        test::ServiceProcess receiver;
        std::vector<std::string> arguments = {"--store", m_Store};
        arguments.insert(arguments.end(), c.m_Arguments.begin(), c.m_Arguments.end());
        ASSERT_TRUE(receiver.Start("BugReportReceiver", arguments)) << receiver.Output();
        // Each case has its own receiver and port, so the URL is set again each time.
        m_Application.SendTo(receiver.Port());
        cv::BugReport report;
        report.BeginReport("00112233445566778899AABBCCDDEEFF");
        EXPECT_EQ(report.SendReport(), c.m_Result);
        // No server value is kept when the report was not sent.
        EXPECT_EQ(report.GetServerValue(), c.m_ServerValue);
        EXPECT_TRUE(receiver.StopCleanly()) << receiver.Output();
    }
}

TEST_F(BugReportTest, AnswersNoServerWouldGiveAreRejected)
{
    struct Case
    {
        const char* m_Answer;
        int m_Result;
        const char* m_LogLine;
    };
    // The raw peer answers with these bytes unchanged: an answer with no blank, or none at all, is
    // a bad header; a 200 without Content-Length is still taken, and each outcome writes its own
    // log line, the sent one naming the ID and value.
    const Case cases[] = {
        {"garbage-without-a-blank", cv::e_ReportRejected, "Invalid response header from the bug report server."},
        {"", cv::e_ReportRejected, "Invalid response header from the bug report server."},
        {"HTTP/1.1 200 OK\r\n\r\nSUCCESS9", cv::e_ReportSent,
         "Received a SUCCESS code from the bug report server for the bug ID1 with value 9"},
        {"HTTP/1.1 404 Not Found\r\n\r\nSUCCESS9", cv::e_ReportRejected,
         "Got the wrong response code from the bug report server: 404"},
        {"HTTP/1.1 413 Too Large\r\n\r\n", cv::e_ReportNotSent,
         "HTTP ERROR 413: The request sent to the server was too large, it refused it"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Answer);
        test::RawHttpPeer peer;
        ASSERT_TRUE(peer.Start(c.m_Answer));
        m_Application.SendTo(peer.Port());
        test::LogCapture log;
        cv::BugReport report;
        report.BeginReport("ID1");
        EXPECT_EQ(report.SendReport(), c.m_Result);
        EXPECT_TRUE(log.Contains(cv::e_BugReport, c.m_LogLine));
    }
}

TEST_F(BugReportTest, ASilentServerIsGivenUpAtTheDeadline)
{
    // The answer would come after 30 s; the half-second deadline gives up long before,
    // with room for a loaded machine.
    StartReceiver({"--delay-ms", "30000"});
    cv::BugReport report;
    // The half-second deadline is given in milliseconds.
    report.SetAnswerTimeout(500);
    report.BeginReport("ID");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(report.SendReport(), cv::e_ReportNoAnswer);
    // The 15 s bound only proves that the 30 s delay was not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
}

TEST_F(BugReportTest, AnEndpointWithoutPathIsRefusedBeforeAnyConnection)
{
    test::RawHttpPeer peer;
    ASSERT_TRUE(peer.Start("HTTP/1.1 200 OK\r\n\r\nSUCCESS1"));
    // An endpoint with no path is set directly, bypassing SendTo.
    m_Application.m_Url = "127.0.0.1:" + std::to_string(peer.Port());
    // The capture records assertion texts instead of stopping the test; one "false" assertion is
    // expected.
    test::AssertionCapture assertions;
    cv::BugReport report;
    report.BeginReport("ID");
    EXPECT_EQ(report.SendReport(), cv::e_ReportNotSent);
    // The peer stops first, so the connection count read next is final.
    peer.Stop();
    EXPECT_EQ(peer.Connections(), 0);
    EXPECT_EQ(assertions.Reported(), std::vector<std::string>{"false"});
}

TEST(BugReportWithoutApplication, IsRefused)
{
    test::AssertionCapture assertions;
    cv::BugReport report;
    report.BeginReport("ID");
    EXPECT_EQ(report.SendReport(), cv::e_ReportNotSent);
    EXPECT_EQ(assertions.Reported(), std::vector<std::string>{"false"});
}

TEST_F(BugReportTest, NoServerListeningGivesUpAfterFiveAttempts)
{
    // 0 means no free port was found, so the test stops there.
    const uint16_t port = test::FreeLoopbackTcpPort();
    ASSERT_NE(port, 0);
    m_Application.SendTo(port);
    test::LogCapture log;
    cv::BugReport report;
    report.BeginReport("ID");
    EXPECT_EQ(report.SendReport(), cv::e_ReportNoConnection);
    // Each of the five connection attempts logs the same line before the report gives up.
    EXPECT_EQ(CountOf(log.MessagesOf(cv::e_BugReport), "Couldn't connect to bug report server."), 5u);
}

TEST_F(BugReportTest, TheRequestAnnouncesExactlyTheBytesItSends)
{
    test::RawHttpPeer peer;
    // Content-Length 10 is exactly the size of "SUCCESS5\r\n".
    ASSERT_TRUE(peer.Start("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nSUCCESS5\r\n"));
    m_Application.SendTo(peer.Port());
    // A 52000-byte log attached with a 10000-byte limit makes the document large enough that a
    // wrong length would show.
    ASSERT_TRUE(test::WriteFile(m_Folder / "server.log", Pattern(52000, 7)));
    cv::BugReport report;
    report.BeginReport("ID");
    report.AddBodyElement("CallStack", "\n[0x0000000000001000] Frame + 0x10");
    ASSERT_TRUE(report.AttachFile((m_Folder / "server.log").c_str(), 10000, nullptr, false, nullptr));
    ASSERT_EQ(report.SendReport(), cv::e_ReportSent);
    peer.Stop();

    const std::string document = report.GetDocument();
    const std::string request = peer.Request();
    const size_t headersEnd = request.find("\r\n\r\n");
    ASSERT_NE(headersEnd, std::string::npos) << request;
    // The expected head has Host with the port, the sender address and a Content-Length equal to
    // the document's size; the blank line is outside the cut.
    const std::string expectedHead = std::string("POST /bugs/bugsubmit.php HTTP/1.1\r\n") + "Host: 127.0.0.1:" +
                                     std::to_string(peer.Port()) +
                                     "\r\n"
                                     "Connection: close\r\n"
                                     "From: " +
                                     cv::BUGREPORT_SenderAddress +
                                     "\r\n"
                                     "User-Agent: ACHAClient/1.0\r\n"
                                     "Content-Type: application/octet-stream\r\n"
                                     "Content-Length: " +
                                     std::to_string(document.size());
    EXPECT_EQ(request.substr(0, headersEnd), expectedHead);
    // Nothing more and nothing less than announced; the peer waited for stray bytes.
    EXPECT_TRUE(request.substr(headersEnd + 4) == document);
    // The size check prints readable numbers on a failure, where the whole-string comparison above
    // is kept silent.
    EXPECT_EQ(request.size() - headersEnd - 4, document.size());
}

TEST_F(BugReportTest, TheDocumentHoldsItsElementsInOrderAndParses)
{
    // The stored XML is checked with python3's parser; without it the test is skipped.
    const std::string python = test::FindProgram("python3");
    if (python.empty())
        GTEST_SKIP() << "python3 is not installed: the report's XML cannot be checked with a standard parser";
    StartReceiver();
    ASSERT_TRUE(test::WriteFile(m_Folder / "My Log (1).txt", "line one\r\nline two\r\n"));

    cv::BugReport report;
    // A user name set before BeginReport still reaches the report.
    report.SetUserName("tester");
    report.BeginReport("0123456789ABCDEF0123456789ABCDEF");
    report.SetKind(cv::e_ReportAssert);
    // The quotes, '<' and '&' must survive escaping, while the \x01 control character is dropped,
    // which leaves the two spaces expected below.
    report.AddBodyElement("Assertion", "x < y && \"quoted\" \x01 dropped");
    report.AddBodyElement("CallStack", "");
    ASSERT_TRUE(report.AttachFile((m_Folder / "My Log (1).txt").c_str(), 0, nullptr, false, nullptr));
    ASSERT_EQ(report.SendReport(), cv::e_ReportSent);
    // The receiver stored exactly what was sent.
    std::vector<std::string> stored = test::StoredReports(m_Store);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(test::ReadFile(stored[0]) == report.GetDocument());

    test::ParsedReport parsed = test::ParseReport(python, stored[0]);
    ASSERT_TRUE(parsed.m_Parsed) << parsed.m_Output;
    // No e-mail, no tracker key, no user comment, no empty call stack: no elements.
    const std::vector<std::string> order = {"CrashReporterVersion", "Platform",        "Type",     "UniqueID",
                                            "Project",              "ApplicationName", "UserName", "Body",
                                            "Attachments"};
    EXPECT_EQ(parsed.m_Order, order) << parsed.m_Output;
    EXPECT_EQ(parsed.Get("CrashReporterVersion"), "3.1.4");
    // Type joins the application type with the report kind: a tool with an assert kind gives
    // "ToolAssert".
    EXPECT_EQ(parsed.Get("Type"), "ToolAssert");
    EXPECT_EQ(parsed.Get("UniqueID"), "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(parsed.Get("Project"), "ReportProduct");
    EXPECT_EQ(parsed.Get("ApplicationName"), "ReportTester");
    EXPECT_EQ(parsed.Get("UserName"), "tester");
    EXPECT_EQ(parsed.Get("body.Assertion"), "x < y && \"quoted\"  dropped");
    EXPECT_TRUE(parsed.Has("body.RunningTime"));
    EXPECT_FALSE(parsed.Has("body.CallStack"));
    EXPECT_FALSE(parsed.Has("body.UserComment"));
    // Blanks and parentheses cannot be part of an element name.
    EXPECT_EQ(parsed.Get("attachment.MyLog1.txt"), cv::Md5Hex("line one\r\nline two\r\n") + " 20 ");
    // The json body part may be absent; when present its DiskSpace value must start with "[[".
    if (parsed.Has("body.json"))
    {
        EXPECT_EQ(parsed.Get("json.DiskSpace").substr(0, 2), "[[") << parsed.m_Output;
    }

    // The values set for a report stay for the next one unless they are changed.
    report.SetKind(cv::e_ReportCrash);
    report.SetEmail("operator@example.invalid");
    report.SetIssueTrackerKey("TRACK-7");
    // ESC and form feed are removed while the rest, "[0m" included, stays as text.
    report.SetUserComment("it <broke> & stopped\x1B[0m\x0C");
    // A terminal's escape sequence in a user name: control characters XML 1.0 forbids.
    report.SetUserName("\x1B[1mtester\x0B\x1F");
    report.BeginReport("FEDCBA9876543210FEDCBA9876543210");
    ASSERT_EQ(report.SendReport(), cv::e_ReportSent);
    stored = test::StoredReports(m_Store);
    ASSERT_EQ(stored.size(), 2u);
    parsed = test::ParseReport(python, stored[1]);
    ASSERT_TRUE(parsed.m_Parsed) << parsed.m_Output;
    EXPECT_EQ(parsed.Get("Type"), "ToolCrash");
    EXPECT_EQ(parsed.Get("Email"), "operator@example.invalid");
    EXPECT_EQ(parsed.Get("IssueTrackerKey"), "TRACK-7");
    EXPECT_EQ(parsed.Get("body.UserComment"), "it <broke> & stopped[0m");
    EXPECT_EQ(parsed.Get("UserName"), "[1mtester");
    // Body elements do not carry over to the next report the way the kind, e-mail and user name
    // do.
    EXPECT_FALSE(parsed.Has("body.Assertion"));
}

TEST_F(BugReportTest, AttachmentsTakeTheRoomTheirSectionReserves)
{
    const std::string python = test::FindProgram("python3");
    StartReceiver();
    const std::string log = Pattern(52000, 1);
    const std::string dump = Pattern(3 * 1024 * 1024, 2);
    ASSERT_TRUE(test::WriteFile(m_Folder / "server.log", log));
    ASSERT_TRUE(test::WriteFile(m_Folder / "core.bin", dump));
    ASSERT_TRUE(test::WriteFile(m_Folder / "big.bin", Pattern(2 * 1024 * 1024, 3)));
    ASSERT_TRUE(test::WriteFile(m_Folder / "gone.txt", "delete me"));

    cv::BugReport report;
    report.BeginReport("ID");
    // The budget starts at 5242880 bytes, 5 MiB.
    EXPECT_EQ(report.GetAttachmentBudget(), 5242880u);
    // The log keeps its last 10000 bytes and is renamed to show the size it was cut from.
    EXPECT_TRUE(report.AttachFile((m_Folder / "server.log").c_str(), 10000, nullptr, false, nullptr));
    // The content type is kept, and the name is stored as its last part, "Minidump.dmp".
    EXPECT_TRUE(report.AttachFile((m_Folder / "core.bin").c_str(), 0, "application/octetstream", false,
                                  "dumps/Minidump.dmp"));
    const uint64_t left = report.GetAttachmentBudget();
    // The 3 MiB dump uses about 4 MiB as base64 and other parts use more still, so under 1 MiB is
    // left.
    EXPECT_LT(left, 5242880u - dump.size() * 4 / 3);
    const std::string before = report.GetDocument();
    // Its base64 text would not fit what is left: refused, and nothing of it is written.
    EXPECT_FALSE(report.AttachFile((m_Folder / "big.bin").c_str(), 0, nullptr, false, nullptr));
    EXPECT_EQ(report.GetAttachmentBudget(), left);
    EXPECT_TRUE(report.GetDocument() == before);
    // A missing file is refused as well.
    EXPECT_FALSE(report.AttachFile((m_Folder / "missing.txt").c_str(), 0, nullptr, false, nullptr));
    // With true the file is deleted once attached.
    EXPECT_TRUE(report.AttachFile((m_Folder / "gone.txt").c_str(), 0, nullptr, true, nullptr));
    EXPECT_FALSE(test::FileExists(m_Folder / "gone.txt"));
    ASSERT_EQ(report.SendReport(), cv::e_ReportSent);

    // The budget checks above run even when python3 is missing; only the decoding below needs it.
    if (python.empty())
        GTEST_SKIP() << "python3 is not installed: the attachments cannot be decoded with a standard parser";
    const std::vector<std::string> stored = test::StoredReports(m_Store);
    ASSERT_EQ(stored.size(), 1u);
    const test::ParsedReport parsed = test::ParseReport(python, stored[0]);
    ASSERT_TRUE(parsed.m_Parsed) << parsed.m_Output;
    EXPECT_EQ(parsed.Get("attachment.server-TRUNCATED-FROM-52000.log"),
              cv::Md5Hex(log.substr(log.size() - 10000)) + " 10000 ");
    EXPECT_EQ(parsed.Get("attachment.Minidump.dmp"),
              cv::Md5Hex(dump) + " " + std::to_string(dump.size()) + " application/octetstream");
    EXPECT_EQ(parsed.Get("attachment.gone.txt"), cv::Md5Hex("delete me") + " 9 ");
    EXPECT_FALSE(parsed.Has("attachment.big.bin"));
}

TEST(BugReportEndpoint, SplitsHostPortAndPath)
{
    struct Case
    {
        const char* m_Endpoint;
        bool m_Ok;
        const char* m_Host;
        uint16_t m_Port;
        const char* m_Path;
    };
    // The port defaults to 80, a path is required, the port must be digits from 1 to 65535, and
    // the host may hold no blank, CR or LF.
    const Case cases[] = {
        {"bugs.example/bugs/bugsubmit.php", true, "bugs.example", 80, "/bugs/bugsubmit.php"},
        {"127.0.0.1:8080/bugs/bugsubmit.php", true, "127.0.0.1", 8080, "/bugs/bugsubmit.php"},
        {"host-1:65535/", true, "host-1", 65535, "/"},
        {"bugs.example", false, "", 0, ""},
        {"/bugs/bugsubmit.php", false, "", 0, ""},
        {"host:0/x", false, "", 0, ""},
        {"host:65536/x", false, "", 0, ""},
        {"host:/x", false, "", 0, ""},
        {"host:8x/x", false, "", 0, ""},
        {"bad host/x", false, "", 0, ""},
        {"evil\r\nX-Injected: 1/x", false, "", 0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Endpoint);
        std::string host;
        std::string path;
        uint16_t port = 0;
        // A wrong success result ends the test here, since host, port and path are only checked
        // for accepted endpoints.
        ASSERT_EQ(cv::SplitBugReportEndpoint(c.m_Endpoint, host, port, path), c.m_Ok);
        if (c.m_Ok)
        {
            EXPECT_EQ(host, c.m_Host);
            EXPECT_EQ(port, c.m_Port);
            EXPECT_EQ(path, c.m_Path);
        }
    }
}

TEST(BugReportEndpoint, TheCommandLineNamesTheServer)
{
    struct Case
    {
        const char* m_Value;
        bool m_Used;
    };
    // An accepted value names host or host:port only; a zero or too large port, a path or a blank
    // makes the application keep g_DefaultBugReportHost.
    const Case cases[] = {
        {"127.0.0.1:8080", true},
        {"reports.example", true},
        {"reports.example:0", false},
        {"reports.example:70000", false},
        {"reports.example/other", false},
        {"two words", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Value);
        test::LogCapture log;
        ReportingApplication application;
        std::vector<std::string> arguments = {"program", "-bugreportserver", c.m_Value};
        std::vector<char*> argv;
        // argv points into the strings' own buffers, which stay valid as long as arguments lives.
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        EXPECT_EQ(application.Run(static_cast<int>(argv.size()), argv.data(), nullptr), 0);
        const std::string expected =
            c.m_Used ? std::string(c.m_Value) + cv::BUGREPORT_Path : std::string(cv::g_DefaultBugReportHost) + cv::BUGREPORT_Path;
        EXPECT_EQ(application.GetBugReporterUrl(), expected);
        // The log line shows the switch only when its value was taken.
        EXPECT_EQ(log.Contains(cv::e_Server, std::string("Using command line option: -bugreportserver ") + c.m_Value),
                  c.m_Used);
    }
}
}  // namespace
