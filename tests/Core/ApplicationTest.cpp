/*
 * Tests cv::Application's start-up sequence, username option, window title, timestamped file names
 * and single-instance rule, plus project-notification logging in cv::Configuration.
 * TestApplication overrides each start-up hook to record its name and return a flag the test sets,
 * so any step can be made to fail. RunWith builds a null-terminated argv from strings and calls
 * Run. StderrCapture redirects descriptor 2 into a temporary file so the exact error text Run
 * prints can be compared. Each application lives on the stack, because constructing one makes it
 * the instance GetInstance returns.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "Application.h"
#include "Configuration.h"
#include "Support/LogCapture.h"

namespace
{
// Each start-up hook appends its name to m_Calls and returns the matching m_*Ok flag, so a test
// can fail one step and then read back which hooks Run reached and in what order.
class TestApplication : public cv::Application
{
public:
    int GetApplicationType() const override { return cv::e_ApplicationTool; }
    const char* GetProductName() const override { return m_Product; }
    const char* GetApplicationName() const override { return "TestApp"; }
    const char* GetVersion() const override { return m_Version; }
    bool ReadConfiguration() override
    {
        m_Calls.push_back("ReadConfiguration");
        return m_ConfigurationOk;
    }
    bool Initialize() override
    {
        m_Calls.push_back("Initialize");
        return m_InitializeOk;
    }
    bool StartServer() override
    {
        m_Calls.push_back("StartServer");
        return m_StartOk;
    }
    void Shutdown() override { m_Calls.push_back("Shutdown"); }

    // Tests may set m_Product to nullptr; GetWindowTitle then drops the product and its separator,
    // leaving "TestApp " with an empty version.
    const char* m_Product = "Product";
    const char* m_Version = "2.5";
    bool m_ConfigurationOk = true;
    bool m_InitializeOk = true;
    bool m_StartOk = true;
    std::vector<std::string> m_Calls;
};

// Collects what is written to standard error while it lives.
class StderrCapture
{
public:
    // Flushes first so text already buffered goes to the real stream, keeps a duplicate of
    // descriptor 2 for the destructor, then points descriptor 2 at an anonymous temporary file.
    StderrCapture()
    {
        std::fflush(stderr);
        m_Saved = ::dup(STDERR_FILENO);
        m_File = std::tmpfile();
        ::dup2(::fileno(m_File), STDERR_FILENO);
    }
    // Flushes before restoring so nothing written during the capture reaches the real standard
    // error; closing the tmpfile also removes it.
    ~StderrCapture()
    {
        std::fflush(stderr);
        ::dup2(m_Saved, STDERR_FILENO);
        ::close(m_Saved);
        std::fclose(m_File);
    }
    // Flushes, rewinds and reads the whole temporary file in 4096-byte chunks, so it returns
    // everything written since construction.
    std::string Text()
    {
        std::fflush(stderr);
        std::string text;
        std::rewind(m_File);
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof(buffer), m_File)) > 0)
            text.append(buffer, got);
        return text;
    }

private:
    int m_Saved = -1;
    std::FILE* m_File = nullptr;
};

// The argv pointers point into the by-value copy of arguments, which lives until Run returns; argc
// excludes the trailing nullptr, as argv[argc] is null in C.
int RunWith(TestApplication& application, std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return application.Run(static_cast<int>(arguments.size()), argv.data(), nullptr);
}
}  // namespace

// Run is expected to stop at the first failing step, still call Shutdown, return 1 on any failure
// and 0 on success, and print exactly one error line, or nothing on success.
TEST(Application, StartUpSequenceAndExitCodes)
{
    struct Case
    {
        bool m_Configuration, m_Initialize, m_Start;
        int m_ExitCode;
        std::vector<std::string> m_Calls;
        const char* m_Error;
    };
    const Case cases[] = {
        {true, true, true, 0, {"ReadConfiguration", "Initialize", "StartServer", "Shutdown"}, ""},
        {false, true, true, 1, {"ReadConfiguration", "Shutdown"},
         "Error cv::Application: Failed reading configuration.  False was returned, indicating that either an entry "
         "in the config file had a value that doesn't make sense, or we failed reading config from network/file.  "
         "Please see previous error message.\n"},
        {true, false, true, 1, {"ReadConfiguration", "Initialize", "Shutdown"},
         "Error cv::Application: Initialize failed for the server.\n"},
        {true, true, false, 1, {"ReadConfiguration", "Initialize", "StartServer", "Shutdown"},
         "Error cv::Application: StartServer failed.\n"},
    };
    for (const Case& c : cases)
    {
        // In the success case the trace text is empty.
        SCOPED_TRACE(c.m_Error);
        TestApplication application;
        application.m_ConfigurationOk = c.m_Configuration;
        application.m_InitializeOk = c.m_Initialize;
        application.m_StartOk = c.m_Start;
        // Created after the flags are set and destroyed at the end of each iteration, so each case
        // reads only its own error text.
        StderrCapture error;
        EXPECT_EQ(RunWith(application, {"app"}), c.m_ExitCode);
        EXPECT_EQ(application.m_Calls, c.m_Calls);
        EXPECT_EQ(error.Text(), c.m_Error);
    }
}

// -username takes the next argument as its value whatever it is, so "-username -username x" yields
// "-username". A trailing -username with no value sets nothing. The name is matched
// case-sensitively, so -UserName is ignored. A preceding -basefolder does not stop "-username ann"
// from being read.
TEST(Application, UserNameOptionIsReadInPairs)
{
    struct Case
    {
        std::vector<std::string> m_Arguments;
        std::string m_UserName;
        std::vector<std::string> m_Log;
    };
    const Case cases[] = {
        {{"app", "-username"}, "", {}},
        {{"app", "-username", "-username", "x"}, "-username", {"Using command line option: -userName -username"}},
        {{"app", "-basefolder", "-username", "ann"}, "ann", {"Using command line option: -userName ann"}},
        {{"app", "-UserName", "bob"}, "", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Arguments.size());
        test::LogCapture capture;
        TestApplication application;
        RunWith(application, c.m_Arguments);
        EXPECT_EQ(application.GetUserName(), c.m_UserName);
        EXPECT_EQ(capture.MessagesOf(cv::e_Server), c.m_Log);
    }
}

TEST(Application, TitleAndTimeStampedNames)
{
    TestApplication application;
    EXPECT_EQ(cv::Application::GetInstance(), &application);
    EXPECT_EQ(application.GetWindowTitle(), "Product - TestApp 2.5");
    application.m_Product = nullptr;
    application.m_Version = "";
    EXPECT_EQ(application.GetWindowTitle(), "TestApp ");

    // 2017-03-09 17:05:42.815 UTC
    const cv::PreciseTime instant = cv::InstantFromUnixSeconds(1489079142) + 815 * cv::TICKS_PerMillisecond;
    // The extension follows name(version), the date and the time, and 815 milliseconds are printed
    // as four digits, -0815; an empty version leaves empty parentheses.
    EXPECT_EQ(application.MakeTimestampedFileNameAt(".txt", instant), "TestApp().2017.03.09 17.05.42-0815.txt");
    application.m_Version = "1.0.16";
    EXPECT_EQ(application.MakeTimestampedFileNameAt(".dmp", instant), "TestApp(1.0.16).2017.03.09 17.05.42-0815.dmp");
}

// A second construction while one instance lives logs one assertion failure yet still makes the
// newer object current. Destroying it sets the instance to null rather than back to the first, and
// it stays null after the first is destroyed.
TEST(Application, OneInstanceAtATime)
{
    {
        TestApplication first;
        test::LogCapture capture;
        {
            TestApplication second;
            EXPECT_EQ(cv::Application::GetInstance(), &second);
            const std::vector<std::string> log = capture.MessagesOf(cv::e_Server);
            ASSERT_EQ(log.size(), 1u);
            EXPECT_NE(log[0].find("ASSERTION FAILED: \"s_Instance == NULL\" - There can be only one Application "
                                  "instance at a time"),
                      std::string::npos);
        }
        EXPECT_EQ(cv::Application::GetInstance(), nullptr);
    }
    EXPECT_EQ(cv::Application::GetInstance(), nullptr);
}

TEST(ProjectConfiguration, LogsTheSevenNotificationsOnce)
{
    test::LogCapture capture;
    cv::Configuration configuration;
    const char* const logged[] = {
        "Received a CV5_ProjectChanged message",       "Received a CV5_LocationChanged message",
        "Received a CV5_DatasetChanged message",       "Received a CV5_DatasetContentChanged message",
        "Received a CV5_DatasetContentMoved message",  "Received a CV5_DatasetPropertiesChanged message",
        "Received a CV5_VfsEntityStateChange message",
    };
    // Time stamps run 100 to 106, one per message index.
    for (int i = 0; i < cv::Configuration::c_MessageCount; ++i)
        EXPECT_TRUE(configuration.HandleProjectMessage({configuration.GetMessageId(i), 100u + i}));
    // The same time stamp again is the same message handed over twice; unknown ids are left alone.
    EXPECT_FALSE(configuration.HandleProjectMessage({configuration.GetMessageId(0), 106u}));
    // An id outside the registered set returns false and logs nothing.
    EXPECT_FALSE(configuration.HandleProjectMessage({0x0111, 200u}));
    // Message ids come from registering the names, so registering the same name again gives the
    // same id.
    EXPECT_EQ(cv::RegisterWindowMessageName("CV5_ProjectChanged"), configuration.GetMessageId(0));

    std::vector<std::string> expected(std::begin(logged), std::end(logged));
    EXPECT_EQ(capture.MessagesOf(cv::e_Server), expected);
}
