/*
 * Logs each failed assertion with its file, line and expression, calls BreakIntoDebugger, then
 * hands an AssertionReport to the reporter last stored by SetAssertionReporter, if there is one.
 * Assert and AssertMsgText both return true, and Assert passes an empty message.
 */
#include "Debug/Assert.h"

#include <atomic>

#include "Debug/Debugger.h"
#include "Debug/Logger.h"

namespace cv
{
namespace
{
// Atomic, so a reporter installed on one thread is seen by assertions that fail on other threads;
// null means an assertion only logs.
std::atomic<AssertionReporter> g_Reporter{nullptr};

void Report(const char* expression, std::string_view file, int line, const std::string& message)
{
    if (AssertionReporter reporter = g_Reporter.load())
    {
        AssertionReport report;
        report.m_Expression = expression;
        report.m_File = file;
        report.m_Line = line;
        report.m_Message = message;
        reporter(report);
    }
}
}  // namespace

void SetAssertionReporter(AssertionReporter reporter)
{
    g_Reporter.store(reporter);
}

bool Assert(const char* expression, std::string_view file, int line)
{
    const std::string fileText(file);
    CV_LOG(e_Important, e_Server, "%s(%d): ASSERTION FAILED: \"%s\"", fileText, line, expression);
    BreakIntoDebugger();
    Report(expression, file, line, std::string());
    return true;
}

bool AssertMsgText(const char* expression, std::string_view file, int line, const std::string& message)
{
    const std::string fileText(file);
    CV_LOG(e_Important, e_Server, "%s(%d): ASSERTION FAILED: \"%s\" - %s", fileText, line, expression, message);
    BreakIntoDebugger();
    Report(expression, file, line, message);
    return true;
}
}  // namespace cv
