#pragma once
// What a failure hands to the report machinery: the record a raiser fills in and the
// machine state of a fatal signal.

#include <cstdint>
#include <string>

namespace cv
{
enum ReportKind : int32_t
{
    e_ReportCrash = 0,
    e_ReportAssert = 1,
    e_ReportDeadlock = 3,
    e_ReportBug = 4,
};

// The state of a thread stopped by a fatal signal, as the signal handler received it.
// The pointers are the platform's own records (on Linux siginfo_t and ucontext_t) and
// live only while the handler runs.
struct ExceptionContext
{
    int m_Signal = 0;
    const void* m_SignalInfo = nullptr;
    const void* m_MachineContext = nullptr;
};

// The calling thread, for ErrorReport::m_Thread.
constexpr uint64_t REPORT_CallingThread = UINT64_MAX;

struct ErrorReport
{
    int32_t m_Kind = e_ReportBug;
    int32_t m_Line = -1;
    std::string m_File;
    // For an assertion: the expression text.
    std::string m_Title;
    // For an assertion: the formatted message; otherwise the report's user comment.
    std::string m_Message;
    std::string m_Email;
    // Set for crashes; null for assertions and terminate calls.
    const ExceptionContext* m_Exception = nullptr;
    uint64_t m_Thread = REPORT_CallingThread;
};
}  // namespace cv
