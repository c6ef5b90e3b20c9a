#include "Debug/CrashHandling.h"

#include <atomic>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

#include "Application.h"
#include "Containers/StaticPtr.h"
#include "Debug/Assert.h"
#include "Debug/BugReport.h"
#include "Debug/Callstack.h"
#include "Debug/Logger.h"
#include "Debug/Minidump.h"
#include "IO/UserStore.h"
#include "Threads/Thread.h"

namespace cv
{
namespace
{
constexpr size_t ASSERTION_MaxText = 4095;
constexpr uint64_t LOG_AttachedBytes = 10000;
constexpr const char* MINIDUMP_AttachmentName = "Minidump.dmp";
constexpr const char* MINIDUMP_MediaType = "application/octetstream";
constexpr const char* LOGGER_ThreadName = "Logger Output Thread";

std::string g_DefaultUserName;
StaticPtr<BugReport> g_BugReport;
std::atomic<bool> g_Installed{false};
bool g_CallStacksReady = false;

// One report at a time, from whichever thread.
std::mutex g_ReportLock;
// Set while this thread sends a report: a failure inside the report path ends
// there instead of starting another report.
thread_local bool t_Reporting = false;
// The thread that handles a fatal error; the others that fail meanwhile wait for it
// to end the process.
std::atomic<uint64_t> g_FatalThread{0};

// Only for one report at a time (under g_ReportLock): too large for a signal stack.
CallStackContext g_CallStack;

class ReportingScope
{
public:
    ReportingScope() { t_Reporting = true; }
    ~ReportingScope() { t_Reporting = false; }
    ReportingScope(const ReportingScope&) = delete;
    ReportingScope& operator=(const ReportingScope&) = delete;
};

std::string LoginName()
{
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr)
        return found->pw_name;
    if (const char* name = ::getlogin())
        return name;
    return {};
}

void DetermineDefaultUserName()
{
    g_DefaultUserName.clear();
    if (Application* application = Application::GetInstance())
        g_DefaultUserName = application->GetUserName();
    if (g_DefaultUserName.empty())
    {
        std::string stored;
        if (UserStore::GetValue("Software\\Veltrane\\CV5\\Tools\\LoginDialog", "UserName", stored))
            g_DefaultUserName = stored.substr(0, 1023);
    }
    if (g_DefaultUserName.empty())
        g_DefaultUserName = LoginName();
}

void ReportAssertion(const AssertionReport& assertion)
{
    if (t_Reporting)
        return;
    ErrorReport record;
    record.m_Kind = e_ReportAssert;
    record.m_Line = assertion.m_Line;
    record.m_File = std::string(assertion.m_File);
    record.m_Title = assertion.m_Expression != nullptr ? assertion.m_Expression : "";
    record.m_Message = assertion.m_Message;
    SendErrorReport(record);
}

// The logger's own thread may hold the logger's locks while it fails; it can neither
// wait for itself to write nor ask for its file, so its reports go without the log.
bool IsLoggerThread()
{
    return GetCurrentThreadName() == LOGGER_ThreadName;
}

// Ends the process once every queued log line is in the file.
[[noreturn]] void EndProcessAfterLog(int exitCode)
{
    if (!IsLoggerThread())
        LogContext::Get().FlushLog();
    EndProcessAtOnce(exitCode);
}

std::string AssertionText(const ErrorReport& record)
{
    std::string text =
        fmt::sprintf("%s(%d): ASSERTION FAILED: '%s'", record.m_File, record.m_Line, record.m_Title);
    if (!record.m_Message.empty())
        text += " - " + record.m_Message;
    if (text.size() > ASSERTION_MaxText)
        text.resize(ASSERTION_MaxText);
    return text;
}
}  // namespace

bool InstallCrashHandling()
{
    DetermineDefaultUserName();
    SetAssertionReporter(&ReportAssertion);
    if (g_Installed.exchange(true))
        return g_CallStacksReady;
    g_BugReport.Get();
    InstallFatalErrorHandlers();
    g_CallStacksReady = InitCallStacks();
    return g_CallStacksReady;
}

const std::string& GetDefaultUserName()
{
    return g_DefaultUserName;
}

BugReport* GetProcessBugReport()
{
    return g_BugReport.Peek();
}

void SendErrorReport(const ErrorReport& record)
{
    if (t_Reporting)
        return;
    ReportingScope reporting;
    std::lock_guard<std::mutex> lock(g_ReportLock);
    BugReport* report = g_BugReport.Peek();
    if (report == nullptr)
        return;

    CallStackContext& context = g_CallStack;
    context.m_FrameCount = 0;
    context.m_Text.clear();
    context.m_Identifier.clear();
    context.m_MinidumpPath.clear();
    context.m_Exception = record.m_Exception;
    context.m_Thread = record.m_Thread;
    WriteMinidump(context, record.m_Exception);
    CaptureCallStack(context);
    CV_LOG(e_Important, e_ErrorHandling, "Call stack %s:%s", context.m_Identifier, context.m_Text);

    report->BeginReport(context.m_Identifier);
    report->SetKind(record.m_Kind);
    report->SetEmail(record.m_Email);
    if (record.m_Kind == e_ReportAssert)
        report->AddBodyElement("Assertion", AssertionText(record));
    else
        report->SetUserComment(record.m_Message);
    report->AddBodyElement("CallStack", context.m_Text);

    if (!IsLoggerThread())
    {
        // The log's latest lines must be in the file before its tail is attached.
        LogContext::Get().FlushLog();
        const std::string logPath = LogContext::Get().GetLogFilePath();
        if (!logPath.empty())
            report->AttachFile(logPath.c_str(), LOG_AttachedBytes, nullptr, false, nullptr);
    }
    if (!context.m_MinidumpPath.empty())
        report->AttachFile(context.m_MinidumpPath.c_str(), 0, MINIDUMP_MediaType, false, MINIDUMP_AttachmentName);

    if (report->SendReport() == e_ReportSent)
        CV_LOG(e_Important, e_ErrorHandling, "Crash report %s sent!", context.m_Identifier);
    else
        CV_LOG(e_Important, e_ErrorHandling, "Failed sending crash report...");
}

void OnUnhandledException(const ExceptionContext* exception)
{
    const uint64_t self = GetCurrentThreadId();
    uint64_t owner = 0;
    if (!g_FatalThread.compare_exchange_strong(owner, self))
    {
        // A fault inside our own report ends it quietly; another thread's report
        // ends the process for both.
        if (owner == self)
            EndProcessAtOnce(0);
        for (;;)
            ThreadSleep(1000);
    }
    // A fault while this thread was sending an assertion's report: the report
    // machinery may be half-way through anything, so nothing more is tried.
    if (t_Reporting)
        EndProcessAtOnce(0);
    CV_LOG(e_Important, e_ErrorHandling, "We got a fatal error. Reporting and quitting.");
    ErrorReport record;
    record.m_Kind = e_ReportCrash;
    record.m_Exception = exception;
    SendErrorReport(record);
    EndProcessAfterLog(0);
}

void OnTerminate()
{
    CV_LOG(e_Important, e_ErrorHandling, "Something called std::terminate()");
    OnUnhandledException(nullptr);
}

void QuitProcess(int exitCode)
{
    ThreadSleep(500);
    EndProcessAfterLog(exitCode);
}
}  // namespace cv
