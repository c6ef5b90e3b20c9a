// Fatal errors on Linux: handlers for the fatal signals, run on a stack of their own
// so that a stack overflow can be reported too, and the terminate handler.
#ifndef __linux__
#error "CrashHandling.Linux.cpp is built on Linux only"
#endif

#include "Debug/CrashHandling.h"

#include <csignal>
#include <cstring>
#include <exception>
#include <sys/mman.h>
#include <unistd.h>

#include "Debug/Minidump.h"
#include "IO/FileSystem.h"
#include "Threads/Thread.h"

namespace cv
{
namespace
{
// Room for the whole report path (symbols, formatting, the connection) besides the
// failing code's last frames.
constexpr size_t SIGNAL_StackBytes = 512 * 1024;
constexpr int c_FatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// A thread's stack for signal handlers, given back when the thread ends.
class AlternateStack
{
public:
    AlternateStack() = default;
    ~AlternateStack()
    {
        if (m_Block == nullptr)
            return;
        stack_t disabled{};
        disabled.ss_flags = SS_DISABLE;
        ::sigaltstack(&disabled, nullptr);
        ::munmap(m_Block, SIGNAL_StackBytes);
    }
    AlternateStack(const AlternateStack&) = delete;
    AlternateStack& operator=(const AlternateStack&) = delete;

    void Install()
    {
        if (m_Block != nullptr)
            return;
        void* block = ::mmap(nullptr, SIGNAL_StackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                             -1, 0);
        if (block == MAP_FAILED)
            return;
        stack_t stack{};
        stack.ss_sp = block;
        stack.ss_size = SIGNAL_StackBytes;
        if (::sigaltstack(&stack, nullptr) != 0)
        {
            ::munmap(block, SIGNAL_StackBytes);
            return;
        }
        m_Block = block;
    }

private:
    void* m_Block = nullptr;
};

thread_local AlternateStack t_AlternateStack;

void OnFatalSignal(int signalNumber, siginfo_t* info, void* machineContext)
{
    ExceptionContext exception;
    exception.m_Signal = signalNumber;
    exception.m_SignalInfo = info;
    exception.m_MachineContext = machineContext;
    OnUnhandledException(&exception);
}

void RecordExecutableLocation()
{
    std::string path = GetModuleFileName();
    static constexpr char c_Deleted[] = " (deleted)";
    const size_t deletedLength = sizeof(c_Deleted) - 1;
    if (path.size() > deletedLength && path.compare(path.size() - deletedLength, deletedLength, c_Deleted) == 0)
        path.resize(path.size() - deletedLength);
    std::string baseName = GetFileNamePart(path);
    const size_t dot = baseName.rfind('.');
    if (dot != std::string::npos && dot > 0)
        baseName.resize(dot);
    SetMinidumpLocation(GetDirectoryPart(path), baseName);
}
}  // namespace

void PrepareThreadForCrashes()
{
    t_AlternateStack.Install();
}

bool InstallFatalErrorHandlers()
{
    PrepareThreadForCrashes();
    SetThreadNamedHook(&PrepareThreadForCrashes);
    bool installed = true;
    for (const int signalNumber : c_FatalSignals)
    {
        struct sigaction action;
        std::memset(&action, 0, sizeof(action));
        action.sa_sigaction = &OnFatalSignal;
        sigemptyset(&action.sa_mask);
        // SA_NODEFER: a fault inside the handler enters it again and ends the process
        // there, instead of the kernel killing it without a word.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        installed = ::sigaction(signalNumber, &action, nullptr) == 0 && installed;
    }
    std::set_terminate(&OnTerminate);
    SetThreadTerminateHandler(&OnTerminate);
    RecordExecutableLocation();
    return installed;
}

void EndProcessAtOnce(int exitCode)
{
    ::_exit(exitCode);
}
}  // namespace cv
