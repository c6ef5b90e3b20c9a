// A program that fails on purpose, for the tests of crash handling. It is an engine
// application like the launcher (logger, crash handling, bug reports) and fails on a
// named thread of its own, inside CrashProbeFaultingFunction:
//
//   CrashProbe <mode> -basefolder DIR [-bugreportserver HOST:PORT] [-username NAME]
//
//   segv            writes through a null pointer
//   abort           calls abort()
//   terminate       lets an exception escape a noexcept function
//   segv-twice      two threads write through null pointers at the same moment
//   overflow        recurses until the thread's stack is used up
//   segv-in-report  faults, then faults again while the report is being sent
//   assert          fails an assertion with a message, then one without, then exits 0
//   assert-nested   fails an assertion whose report fails another assertion, then exits 0
//   assert-twice    two threads fail an assertion at the same moment, then exits 0
//   quit            logs a line and ends itself with QuitProcess(3)
//
// The log goes to DIR/Logs/; the dumps go beside the executable.

#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "Application.h"
#include "Debug/Assert.h"
#include "Debug/CrashHandling.h"
#include "Debug/Logger.h"
#include "Threads/Thread.h"

namespace
{
std::atomic<bool> g_FaultInReport{false};
std::atomic<bool> g_AssertInReport{false};
std::atomic<int> g_Waiting{0};
// Read at run time, so the compiler cannot see the null pointer coming.
volatile int* volatile g_Nowhere = nullptr;

// Both threads fail only once both have arrived, so that their failures overlap.
void WaitForPartner(int partners)
{
    ++g_Waiting;
    while (g_Waiting.load() < partners)
        std::this_thread::yield();
}

__attribute__((noinline)) void WriteThroughNull()
{
    *g_Nowhere = 42;
}

// Far deeper than any thread's stack allows.
volatile long g_RecursionLimit = 1L << 40;

__attribute__((noinline)) int CrashProbeRecurse(volatile char* previous)
{
    if (g_RecursionLimit <= 0)
        return 0;
    g_RecursionLimit = g_RecursionLimit - 1;
    volatile char frame[512];
    frame[0] = static_cast<char>(previous != nullptr ? previous[0] + 1 : 0);
    return CrashProbeRecurse(frame) + frame[1];
}

__attribute__((noinline)) void ThrowUnexpectedly()
{
    throw std::runtime_error("the probe's unexpected exception");
}

__attribute__((noinline)) void CrashProbeFaultingFunction(const std::string& mode) noexcept
{
    if (mode == "segv" || mode == "segv-in-report")
    {
        g_FaultInReport = mode == "segv-in-report";
        *g_Nowhere = 42;
    }
    else if (mode == "segv-twice")
    {
        WaitForPartner(2);
        *g_Nowhere = 42;
    }
    else if (mode == "overflow")
    {
        CrashProbeRecurse(nullptr);
    }
    else if (mode == "abort")
    {
        std::abort();
    }
    else if (mode == "terminate")
    {
        ThrowUnexpectedly();
    }
    else if (mode == "assert")
    {
        CV_FAIL_MSG("probe.IsHealthy()", "the probe's message %d", 42);
        CV_ASSERT(mode.empty());
    }
    else if (mode == "assert-nested")
    {
        g_AssertInReport = true;
        CV_FAIL("outer assertion");
        g_AssertInReport = false;
    }
    else if (mode == "assert-twice")
    {
        WaitForPartner(2);
        CV_FAIL_MSG("simultaneous", "from thread %s", cv::GetCurrentThreadName());
    }
    else if (mode == "quit")
    {
        CV_LOG(cv::e_Important, cv::e_Server, "CrashProbe quits");
        cv::QuitProcess(3);
    }
}

class CrashProbeApplication : public cv::Application
{
public:
    int Run(int argc, char** argv, const char** extraLines) override
    {
        if (argc >= 2)
            m_Mode = argv[1];
        for (int i = 1; i + 1 < argc; ++i)
        {
            if (std::strcmp(argv[i], "-basefolder") == 0)
                m_BaseFolder = argv[i + 1];
        }
        return Application::Run(argc, argv, extraLines);
    }

    int GetApplicationType() const override { return cv::e_ApplicationTool; }
    const char* GetProductName() const override { return "CrashProbeProduct"; }
    const char* GetApplicationName() const override { return "CrashProbe"; }
    const char* GetVersion() const override { return "2.5.7"; }
    uint32_t GetLogOutputs() const override { return cv::LOGOUTPUT_File; }
    std::string GetLogFolder() const override { return m_BaseFolder + "/Logs"; }

    const char* GetBugReporterUrl() const override
    {
        if (g_FaultInReport)
            WriteThroughNull();
        if (g_AssertInReport)
            CV_FAIL("nested assertion");
        return Application::GetBugReporterUrl();
    }

    bool StartServer() override
    {
        CV_LOG(cv::e_Important, cv::e_Server, "CrashProbe runs '%s'", m_Mode);
        const int threads = (m_Mode == "segv-twice" || m_Mode == "assert-twice") ? 2 : 1;
        std::thread workers[2];
        for (int i = 0; i < threads; ++i)
        {
            workers[i] = std::thread([this, i] {
                cv::SetCurrentThreadName(i == 0 ? "Crash Probe Thread" : "Crash Probe Partner");
                CrashProbeFaultingFunction(m_Mode);
            });
        }
        for (int i = 0; i < threads; ++i)
            workers[i].join();
        CV_LOG(cv::e_Important, cv::e_Server, "CrashProbe carries on after '%s'", m_Mode);
        cv::LogContext::Get().FlushLog();
        return true;
    }

private:
    std::string m_Mode;
    std::string m_BaseFolder = ".";
};
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "Usage: CrashProbe <mode> -basefolder DIR [-bugreportserver HOST:PORT]\n");
        return 2;
    }
    CrashProbeApplication application;
    return application.Run(argc, argv, nullptr);
}
