// The HTTP loader against real servers on 127.0.0.1: the port-test web service for plain
// answers, and a server inside the test for error pages, redirects, slow and huge answers,
// headers and posted data.

#include "IO/IOBuffer.h"
#include "IO/URLLoader.h"
#include "Support/FreePort.h"
#include "Network/NetworkNamespace.h"
#include "Support/Http/TestHttpServer.h"
#include "Support/LogCapture.h"
#include "Support/ServiceProcess.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace
{
using namespace std::chrono_literals;
using test::TestHttpServer;

// Nothing listens on it.
uint16_t ClosedLoopbackPort()
{
    return test::FreeLoopbackPort(SOCK_STREAM);
}

// What the echo page saw of the last request.
struct SeenRequest
{
    std::string m_Method;
    httplib::Headers m_Headers;
    std::string m_Body;
};

// Header names a request carried, without the ones httplib adds for the handler.
std::set<std::string> HeaderNames(const SeenRequest& request)
{
    std::set<std::string> names;
    for (const auto& [name, value] : request.m_Headers)
    {
        if (name.rfind("REMOTE_", 0) != 0 && name.rfind("LOCAL_", 0) != 0)
            names.insert(name);
    }
    return names;
}

class URLLoaderTest : public ::testing::Test
{
protected:
    URLLoaderTest()
        : m_Server([this](httplib::Server& server, TestHttpServer& self) {
              server.Get("/long", [](const httplib::Request&, httplib::Response& response) {
                  response.set_content("a long first answer", "text/plain");
              });
              server.Get("/short", [](const httplib::Request&, httplib::Response& response) {
                  response.set_content("short", "text/plain");
              });
              server.Get("/empty", [](const httplib::Request&, httplib::Response& response) {
                  response.set_content("", "text/plain");
              });
              server.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
                  response.status = 404;
                  response.set_content("no such page", "text/plain");
              });
              server.Get("/hop1", [](const httplib::Request&, httplib::Response& response) {
                  response.set_redirect("/hop2");
              });
              server.Get("/hop2", [](const httplib::Request&, httplib::Response& response) {
                  response.set_redirect("/long");
              });
              server.Get("/slow", [&self](const httplib::Request&, httplib::Response& response) {
                  self.Pause(10s);
                  response.set_content("late", "text/plain");
              });
              server.Get("/huge", [this](const httplib::Request&, httplib::Response& response) {
                  response.set_content(HugeBody(), "application/octet-stream");
              });
              server.Get("/reply-header", [](const httplib::Request&, httplib::Response& response) {
                  response.set_header("X-Reply", "yes");
                  response.set_content("with a header", "text/plain");
              });
              const auto echo = [this](const httplib::Request& request, httplib::Response& response) {
                  std::lock_guard<std::mutex> lock(m_SeenLock);
                  m_Seen = SeenRequest{request.method, request.headers, request.body};
                  ++m_EchoCount;
                  response.set_content("seen", "text/plain");
              };
              server.Get("/echo", echo);
              server.Post("/echo", echo);
          })
    {
    }

    void SetUp() override { ASSERT_NE(m_Server.Port(), 0); }

    SeenRequest Seen()
    {
        std::lock_guard<std::mutex> lock(m_SeenLock);
        return m_Seen;
    }

    int EchoCount()
    {
        std::lock_guard<std::mutex> lock(m_SeenLock);
        return m_EchoCount;
    }

    static const std::string& HugeBody()
    {
        static const std::string body = [] {
            std::string text(16 * 1024 * 1024, '\0');
            for (size_t i = 0; i < text.size(); ++i)
                text[i] = static_cast<char>('a' + i % 23);
            return text;
        }();
        return body;
    }

    std::mutex m_SeenLock;
    SeenRequest m_Seen;
    int m_EchoCount = 0;
    TestHttpServer m_Server;
};

TEST_F(URLLoaderTest, BodyOfAnAnswerReadsAsTextFollowedByAZeroByte)
{
    test::ServiceProcess service;
    ASSERT_TRUE(service.Start("PortTestService")) << service.Output();

    cv::URLLoader loader;
    EXPECT_STREQ(loader.GetBodyData(), "");
    EXPECT_EQ(loader.GetStatus(), cv::e_URLStatusNone);

    ASSERT_TRUE(loader.Get("http://127.0.0.1:" + std::to_string(service.Port()) + "/ip.php")) << loader.GetErrorMessage();
    EXPECT_EQ(loader.GetStatus(), cv::e_URLStatusSuccess);
    EXPECT_EQ(loader.GetResponseCode(), 200);
    EXPECT_STREQ(loader.GetBodyData(), "127.0.0.1");
    EXPECT_EQ(loader.GetBodyAsString(), "127.0.0.1");
    EXPECT_EQ(loader.GetBody().GetSize(), 9u);
    EXPECT_TRUE(service.StopCleanly());
}

TEST_F(URLLoaderTest, ALaterShorterOrEmptyAnswerLeavesNothingOfTheEarlierOne)
{
    cv::URLLoader loader;
    ASSERT_TRUE(loader.Get(m_Server.Url("/long")));
    EXPECT_STREQ(loader.GetBodyData(), "a long first answer");
    ASSERT_TRUE(loader.Get(m_Server.Url("/short")));
    EXPECT_STREQ(loader.GetBodyData(), "short");
    EXPECT_EQ(loader.GetBodyAsString(), "short");
    // An empty answer is terminated too: nothing of "short" stays readable.
    ASSERT_TRUE(loader.Get(m_Server.Url("/empty")));
    EXPECT_STREQ(loader.GetBodyData(), "");
    EXPECT_EQ(loader.GetBodyAsString(), "");
    // An empty url repeats the previous one.
    ASSERT_TRUE(loader.Get(m_Server.Url("/long")));
    ASSERT_TRUE(loader.Get(""));
    EXPECT_STREQ(loader.GetBodyData(), "a long first answer");
}

TEST_F(URLLoaderTest, AnHttpErrorStatusIsStillACompletedTransfer)
{
    cv::URLLoader loader;
    ASSERT_TRUE(loader.Get(m_Server.Url("/missing")));
    EXPECT_EQ(loader.GetStatus(), cv::e_URLStatusSuccess);
    EXPECT_EQ(loader.GetResponseCode(), 404);
    EXPECT_STREQ(loader.GetBodyData(), "no such page");
}

TEST_F(URLLoaderTest, AClosedPortFailsWithStatusFourAndLibcurlsReason)
{
    const uint16_t port = ClosedLoopbackPort();
    ASSERT_NE(port, 0);
    cv::URLLoader loader;
    EXPECT_FALSE(loader.Get("http://127.0.0.1:" + std::to_string(port) + "/"));
    EXPECT_EQ(loader.GetStatus(), cv::e_URLStatusCouldNotConnect);
    EXPECT_EQ(loader.GetResponseCode(), 0);
    EXPECT_FALSE(loader.GetErrorMessage().empty());
    EXPECT_STREQ(loader.GetBodyData(), "");
}

TEST(URLLoaderNameTest, AHostThatDoesNotResolveFailsWithStatusThree)
{
    // Inside a namespace of its own with no interface up, the look-up fails without any
    // packet leaving the machine (or even the namespace).
    test::NetworkNamespace isolated;
    if (!isolated.IsReady())
        GTEST_SKIP() << "no isolated network namespace, so no look-up that is sure to stay local: "
                     << isolated.Problem();
    int32_t status = -1;
    bool result = true;
    std::string reason;
    ASSERT_TRUE(isolated.RunInside([&] {
        cv::URLLoader loader;
        loader.SetTimeout(20);
        result = loader.Get("http://no-such-host.invalid/ip.php");
        status = loader.GetStatus();
        reason = loader.GetErrorMessage();
    })) << isolated.Problem();
    EXPECT_FALSE(result);
    EXPECT_EQ(status, cv::e_URLStatusHostNotResolved) << reason;
}

TEST_F(URLLoaderTest, RedirectsAreFollowedOnlyWhenAskedAndWithinTheLimit)
{
    {
        cv::URLLoader loader;
        ASSERT_TRUE(loader.Get(m_Server.Url("/hop1")));
        EXPECT_EQ(loader.GetResponseCode(), 302);
    }
    {
        cv::URLLoader loader;
        loader.EnableFollowLocation();
        ASSERT_TRUE(loader.Get(m_Server.Url("/hop1")));
        EXPECT_EQ(loader.GetResponseCode(), 200);
        EXPECT_STREQ(loader.GetBodyData(), "a long first answer");
    }
    {
        test::LogCapture log;
        cv::URLLoader loader;
        loader.EnableFollowLocation();
        loader.SetMaxRedirects(1);
        EXPECT_FALSE(loader.Get(m_Server.Url("/hop1")));
        EXPECT_EQ(loader.GetStatus(), cv::e_URLStatusFailed);
        EXPECT_TRUE(log.Contains(cv::e_URLWrapper, "Unknown CURL warning occurred: 47"));
    }
}

TEST_F(URLLoaderTest, TheOverallTimeoutEndsASlowAnswerAsAnUnknownWarning)
{
    test::LogCapture log;
    cv::URLLoader loader;
    loader.SetTimeout(1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(loader.Get(m_Server.Url("/slow")));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
    EXPECT_EQ(loader.GetStatus(), cv::e_URLStatusFailed);
    bool warned = false;
    for (const test::CapturedEntry& entry : log.Entries())
    {
        warned |= entry.m_Level == cv::e_CodeWarning && entry.m_Category == cv::e_URLWrapper &&
                  entry.m_Message == "Unknown CURL warning occurred: 28";
    }
    EXPECT_TRUE(warned);
}

TEST_F(URLLoaderTest, AHugeBodyArrivesWholeAndTerminated)
{
    cv::URLLoader loader;
    ASSERT_TRUE(loader.Get(m_Server.Url("/huge")));
    const std::string& expected = HugeBody();
    ASSERT_EQ(loader.GetBody().GetSize(), expected.size());
    EXPECT_TRUE(loader.GetBodyAsString() == expected);
    EXPECT_EQ(loader.GetBodyData()[expected.size()], '\0');
}

TEST_F(URLLoaderTest, AddedHeadersGoWithEveryRequestUntilTheRequestIsReset)
{
    cv::URLLoader loader;
    loader.AddHeader("X-Launcher-Test", "one");
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(loader.Get(m_Server.Url("/echo")));
        const SeenRequest seen = Seen();
        ASSERT_EQ(seen.m_Headers.count("X-Launcher-Test"), 1u) << "request " << i;
        EXPECT_EQ(seen.m_Headers.find("X-Launcher-Test")->second, "one");
    }
    loader.ResetRequest();
    ASSERT_TRUE(loader.Get(m_Server.Url("/echo")));
    EXPECT_EQ(Seen().m_Headers.count("X-Launcher-Test"), 0u);
}

TEST_F(URLLoaderTest, PostDataAddsExactlyTheTwoHeaderLinesAndSendsEveryByte)
{
    std::set<std::string> plainNames;
    {
        cv::URLLoader loader;
        ASSERT_TRUE(loader.Get(m_Server.Url("/echo")));
        EXPECT_EQ(Seen().m_Method, "GET");
        plainNames = HeaderNames(Seen());
    }

    struct Case
    {
        const char* m_Name;
        std::string m_Data;
        const char* m_Length;
    };
    const Case cases[] = {
        {"form text", "hello=world", "11"},
        {"zero byte inside", std::string("a=1\0b=2", 7), "7"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        cv::URLLoader loader;
        loader.SetPostData(c.m_Data);
        ASSERT_TRUE(loader.Get(m_Server.Url("/echo")));
        const SeenRequest seen = Seen();
        EXPECT_EQ(seen.m_Method, "POST");
        EXPECT_EQ(seen.m_Body, c.m_Data);
        std::set<std::string> added;
        for (const std::string& name : HeaderNames(seen))
        {
            if (plainNames.count(name) == 0)
                added.insert(name);
        }
        EXPECT_EQ(added, (std::set<std::string>{"Content-Length", "Content-Type"}));
        ASSERT_EQ(seen.m_Headers.count("Content-Length"), 1u);
        EXPECT_EQ(seen.m_Headers.find("Content-Length")->second, c.m_Length);
        ASSERT_EQ(seen.m_Headers.count("Content-Type"), 1u);
        EXPECT_EQ(seen.m_Headers.find("Content-Type")->second, "application/x-www-form-urlencoded");

        // Reset: a plain GET again, without the two lines.
        loader.ResetRequest();
        ASSERT_TRUE(loader.Get(m_Server.Url("/echo")));
        EXPECT_EQ(Seen().m_Method, "GET");
        EXPECT_EQ(HeaderNames(Seen()), plainNames);
    }
}

// Appends what arrives to the std::string whose address is the user value; takes nothing
// once the user value is 0.
uint64_t CollectInto(cv::IOBuffer& data, cv::URLLoader& loader)
{
    if (loader.GetUserValue() == 0)
        return 0;
    auto* text = reinterpret_cast<std::string*>(loader.GetUserValue());
    text->append(reinterpret_cast<const char*>(data.GetData()), data.GetSize());
    return data.GetSize();
}

TEST_F(URLLoaderTest, CallbacksGetTheBytesAndCanStopTheTransfer)
{
    cv::URLLoader loader;
    std::string body;
    std::string headers;
    loader.SetUserValue(reinterpret_cast<uint64_t>(&body));
    loader.SetWriteCallback(CollectInto);
    ASSERT_TRUE(loader.Get(m_Server.Url("/long")));
    EXPECT_EQ(body, "a long first answer");
    EXPECT_STREQ(loader.GetBodyData(), "") << "with a write callback the bytes go to the callback only";

    loader.SetUserValue(reinterpret_cast<uint64_t>(&headers));
    loader.SetWriteCallback(nullptr);
    loader.SetHeaderCallback(CollectInto);
    ASSERT_TRUE(loader.Get(m_Server.Url("/reply-header")));
    EXPECT_EQ(headers.rfind("HTTP/1.1 200", 0), 0u) << headers;
    EXPECT_NE(headers.find("X-Reply: yes\r\n"), std::string::npos) << headers;
    EXPECT_STREQ(loader.GetBodyData(), "with a header");

    test::LogCapture log;
    cv::URLLoader refusing;
    refusing.SetWriteCallback(CollectInto);  // user value 0: takes nothing
    EXPECT_FALSE(refusing.Get(m_Server.Url("/long")));
    EXPECT_EQ(refusing.GetStatus(), cv::e_URLStatusFailed);
    EXPECT_TRUE(log.Contains(cv::e_URLWrapper, "Unknown CURL warning occurred: 23"));

    // ResetRequest drops the write callback and the user value.
    refusing.ResetRequest();
    EXPECT_EQ(refusing.GetUserValue(), 0u);
    ASSERT_TRUE(refusing.Get(m_Server.Url("/short")));
    EXPECT_STREQ(refusing.GetBodyData(), "short");
}

TEST(URLLoaderOptionsTest, RefusedOptionsAreLoggedAsTheCallWithLibcurlsCode)
{
    struct Case
    {
        const char* m_Name;
        void (*m_Call)(cv::URLLoader&);
        const char* m_Message;
    };
    const Case cases[] = {
        {"timeout", [](cv::URLLoader& l) { l.SetTimeout(-1); },
         "curl_easy_setopt(m_Data->m_Curl, CURLOPT_TIMEOUT, seconds) returned error : 43"},
        {"connect timeout", [](cv::URLLoader& l) { l.SetConnectTimeout(-1); },
         "curl_easy_setopt(m_Data->m_Curl, CURLOPT_CONNECTTIMEOUT, seconds) returned error : 43"},
        {"redirects", [](cv::URLLoader& l) { l.SetMaxRedirects(-2); },
         "curl_easy_setopt(m_Data->m_Curl, CURLOPT_MAXREDIRS, redirects) returned error : 43"},
        {"low speed time", [](cv::URLLoader& l) { l.SetLowSpeedTime(-1); },
         "curl_easy_setopt(m_Data->m_Curl, CURLOPT_LOW_SPEED_TIME, seconds) returned error : 43"},
        {"pause outside a transfer", [](cv::URLLoader& l) { l.Pause(); },
         "curl_easy_pause(m_Data->m_Curl, CURLPAUSE_ALL) returned error : 43"},
        {"resume outside a transfer", [](cv::URLLoader& l) { l.Resume(); },
         "curl_easy_pause(m_Data->m_Curl, CURLPAUSE_CONT) returned error : 43"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        cv::URLLoader loader;
        test::LogCapture log;
        c.m_Call(loader);
        const std::vector<test::CapturedEntry> entries = log.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].m_Level, cv::e_CodeError);
        EXPECT_EQ(entries[0].m_Category, cv::e_URLWrapper);
        EXPECT_EQ(entries[0].m_Message, c.m_Message);
    }

    // Accepted options and a reset outside a transfer log nothing.
    test::LogCapture log;
    cv::URLLoader loader;
    loader.SetConnectTimeout(15);
    loader.SetTimeout(20);
    loader.RestrictToHttp();
    loader.DisableProgress();
    loader.SetUserAgent("DedicatedServerLauncher");
    loader.SetProxy("127.0.0.1", 3128);
    loader.ResetRequest();
    EXPECT_TRUE(log.Entries().empty()) << log.Entries()[0].m_Message;
}

TEST_F(URLLoaderTest, DownloadFileSavesOnlyAnAnswerOf200AndCreatesTheFolders)
{
    test::TempFolder folder;
    const std::string target = folder / "one/two/answer.txt";
    EXPECT_TRUE(cv::URLLoader::DownloadFile(m_Server.Url("/long"), target, false));
    EXPECT_EQ(test::ReadFile(target), "a long first answer");

    // An existing file is kept when asked, without any request.
    const int requests = EchoCount();
    EXPECT_TRUE(cv::URLLoader::DownloadFile(m_Server.Url("/echo"), target, true));
    EXPECT_EQ(EchoCount(), requests);
    EXPECT_EQ(test::ReadFile(target), "a long first answer");
    EXPECT_TRUE(cv::URLLoader::DownloadFile(m_Server.Url("/short"), target, false));
    EXPECT_EQ(test::ReadFile(target), "short");

    const std::string missing = folder / "missing.txt";
    EXPECT_FALSE(cv::URLLoader::DownloadFile(m_Server.Url("/missing"), missing, false));
    EXPECT_FALSE(test::FileExists(missing));
    EXPECT_FALSE(cv::URLLoader::DownloadFile("http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/",
                                             missing, false));
    EXPECT_FALSE(test::FileExists(missing));

    // A file that cannot be written is no download: a plain file stands where the folder
    // would have to be.
    ASSERT_TRUE(test::WriteFile(folder / "blocker", "x"));
    EXPECT_FALSE(cv::URLLoader::DownloadFile(m_Server.Url("/long"), folder / "blocker/answer.txt", false));
}
}  // namespace
