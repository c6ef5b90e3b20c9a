#pragma once
// Turns failures into evidence: a failed assertion, a fatal signal or a call of the
// terminate handler writes a minidump, logs the symbolised call stack with its
// identifier and sends a bug report. Installed once at start-up by
// Application::Initialize.

#include <string>

#include "Debug/ErrorReport.h"

namespace cv
{
class BugReport;

// Once per process; later calls only renew the default user name. Returns whether
// call stacks can be symbolised.
bool InstallCrashHandling();

// The name bug reports carry when a report names nobody: "-username", then the
// user store's "UserName", then the login name.
const std::string& GetDefaultUserName();

// The process's report object; null before InstallCrashHandling.
BugReport* GetProcessBugReport();

// Sends one report: minidump, call stack and its identifier, the log's tail. One
// report at a time; a report raised while this thread reports is dropped, so a
// failure inside the report path never starts another report.
void SendErrorReport(const ErrorReport& record);

// The fatal-error path (a fatal signal's handler with the stopped thread's state,
// or the terminate handler with none): logs, reports and ends the process with
// exit code 0. Never returns.
[[noreturn]] void OnUnhandledException(const ExceptionContext* exception);
[[noreturn]] void OnTerminate();

// Ends the process at once with the exit code, after 500 ms and after every queued
// log line has been written.
[[noreturn]] void QuitProcess(int exitCode);

// Platform parts, called by InstallCrashHandling: the fatal-signal handlers, the
// terminate handler, the thread preparation and the minidump location.
bool InstallFatalErrorHandlers();
// Gives the calling thread its own stack for the fatal-signal handler, so that a
// stack overflow can still be reported. Every named thread gets one.
void PrepareThreadForCrashes();
// Ends the process without touching anything of it (the log included).
[[noreturn]] void EndProcessAtOnce(int exitCode);
}  // namespace cv
