/*
 * Base behaviour of an engine program. The constructor enforces a single live instance through
 * s_Instance, and Run reads the command-line options, then calls the virtual steps
 * ReadConfiguration, Initialize and StartServer in that order, stopping at the first one that
 * fails. Shutdown is always called last. Subclasses override those steps and the identity queries;
 * the file-name, title and bug-report helpers build their text from those queries.
 */
#include "Application.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "Configuration.h"
#include "Debug/Assert.h"
#include "Debug/BugReport.h"
#include "Debug/CrashHandling.h"
#include "Debug/Logger.h"
#include "IO/UserStore.h"

namespace cv
{
Application* Application::s_Instance = nullptr;

namespace
{
const char* const c_BugReportEmailKey = "Software\\Veltrane\\Corvane";
}

Application::Application() : m_Configuration(std::make_unique<Configuration>())
{
    // A second live instance fails the assertion; the destructor clears s_Instance so that a later
    // one may be made.
    if (s_Instance != nullptr)
        CV_FAIL_MSG("s_Instance == NULL", "There can be only one Application instance at a time");
    s_Instance = this;
    // Whole seconds, which GetRunningTime subtracts from.
    m_StartTime = static_cast<int64_t>(std::time(nullptr));
}

Application::~Application()
{
    s_Instance = nullptr;
}

Application* Application::GetInstance()
{
    return s_Instance;
}

int Application::Run(int argc, char** argv, const char** extraLines)
{
    // Looks at adjacent pairs of arguments, argv[i - 1] as the option and argv[i] as its value;
    // after a match, ++i moves past the value so it is not read as an option. Unknown options are
    // skipped.
    for (int i = 1; i < argc; ++i)
    {
        const char* option = argv[i - 1];
        const char* value = argv[i];
        if (option == nullptr || value == nullptr || option[0] != '-')
            continue;
        if (std::strcmp(option, "-username") == 0)
        {
            m_UserName = value;
            CV_LOG(e_Important, e_Server, "Using command line option: -userName %s", m_UserName);
            ++i;
        }
        else if (std::strcmp(option, "-bugreportserver") == 0)
        {
            UseBugReportServer(value);
            ++i;
        }
    }

    if (extraLines != nullptr)
    {
        // extraLines must end with a null entry.
        for (const char** line = extraLines; *line != nullptr; ++line)
            CV_LOG(e_Info2, e_Initialization, "%s", *line);
    }

    int exitCode = 0;
    // Any failing step sets exit code 1. Later steps are skipped, but Shutdown below still runs.
    if (!ReadConfiguration())
    {
        std::fputs("Error cv::Application: Failed reading configuration.  False was returned, indicating that either an "
                   "entry in the config file had a value that doesn't make sense, or we failed reading config from "
                   "network/file.  Please see previous error message.\n",
                   stderr);
        exitCode = 1;
    }
    else if (!Initialize())
    {
        std::fputs("Error cv::Application: Initialize failed for the server.\n", stderr);
        exitCode = 1;
    }
    else
    {
        // A terminal shows the title like a console window's; elsewhere there is nothing to set.
        if (::isatty(STDOUT_FILENO))
            std::printf("\033]0;%s\007", GetWindowTitle().c_str());
        if (!StartServer())
        {
            std::fputs("Error cv::Application: StartServer failed.\n", stderr);
            exitCode = 1;
        }
    }
    Shutdown();
    return exitCode;
}

void Application::RequestShutdown()
{
    OnShutdownRequested();
}

// Logging starts before crash handling, so whatever the crash handling logs has somewhere to go.
bool Application::Initialize()
{
    LogContext::Get().StartLogging(GetLogOutputs(), true);
    InstallCrashHandling();
    return true;
}

// A null product name leaves out the product and its " - ", giving "Application Version".
std::string Application::GetWindowTitle() const
{
    std::string title;
    if (const char* product = GetProductName())
    {
        title += product;
        title += " - ";
    }
    title += GetApplicationName();
    title += " ";
    title += GetVersion();
    return title;
}

void Application::UseBugReportServer(const char* server)
{
    // The value becomes the request's Host line: a host name or address and a port, nothing else.
    std::string host;
    std::string path;
    uint16_t port = 0;
    // Any '/' is refused, and so is a value that SplitBugReportEndpoint cannot split once the path
    // is added. A value such as name:8080 is stored as name:8080/bugs/bugsubmit.php.
    if (std::strchr(server, '/') != nullptr || !SplitBugReportEndpoint(std::string(server) + BUGREPORT_Path, host, port, path))
    {
        CV_LOG(e_DataError, e_Server, "Ignoring command line option -bugreportserver %s: expected host[:port]", server);
        return;
    }
    CV_LOG(e_Important, e_Server, "Using command line option: -bugreportserver %s", server);
    m_BugReporterUrl = std::string(server) + BUGREPORT_Path;
}

const char* Application::GetBugReporterUrl() const
{
    // Filled on the first call when no option was given. The returned pointer is valid until
    // m_BugReporterUrl changes again.
    if (m_BugReporterUrl.empty())
        const_cast<Application*>(this)->m_BugReporterUrl = std::string(g_DefaultBugReportHost) + BUGREPORT_Path;
    return m_BugReporterUrl.c_str();
}

int64_t Application::GetRunningTime() const
{
    // Whole seconds since construction.
    return static_cast<int64_t>(std::time(nullptr)) - m_StartTime;
}

std::string Application::MakeTimestampedFileName(const char* suffix) const
{
    return MakeTimestampedFileNameAt(suffix, PreciseNow());
}

std::string Application::MakeTimestampedFileNameAt(const char* suffix, PreciseTime instant) const
{
    CalendarTime parts;
    BreakDownUtc(instant, parts);
    char stamp[64];
    // Stamp pattern ".YYYY.MM.DD hh.mm.ss-mmmm" in UTC, with milliseconds padded to four digits,
    // appended to "Name(Version)" and followed by the suffix, if any.
    std::snprintf(stamp, sizeof(stamp), ".%04u.%02u.%02u %02u.%02u.%02u-%04u", parts.m_Year, parts.m_Month, parts.m_Day,
                  parts.m_Hour, parts.m_Minute, parts.m_Second, parts.m_Millisecond);
    std::string name = GetApplicationName();
    name += "(";
    name += GetVersion();
    name += ")";
    name += stamp;
    name += suffix != nullptr ? suffix : "";
    return name;
}

std::string Application::GetBugReportEmail() const
{
    std::string email;
    // No stored value gives an empty string.
    if (!UserStore::GetValue(c_BugReportEmailKey, "BugReportEmailAddress", email))
        return {};
    // Longer values are cut to 4095 characters.
    return email.size() < 4096 ? email : email.substr(0, 4095);
}

const char* ApplicationTypeText(int type)
{
    switch (type)
    {
    case e_ApplicationClient: return "Client";
    case e_ApplicationServer: return "Server";
    case e_ApplicationTool: return "Tool";
    case e_ApplicationDevKit: return "DevKit";
    // Any value outside the four known types reads "Unknown".
    default: return "Unknown";
    }
}
}  // namespace cv

namespace cv
{
const char* const g_DefaultBugReportHost = CV_BUGREPORT_HOST;
}
