#ifndef __linux__
#error "CtlSystem.Linux.cpp is built on Linux only"
#endif

#include "dslctl/CtlSystem.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <unistd.h>

namespace dslctl
{
namespace
{
volatile std::sig_atomic_t g_StopRequested = 0;

void OnStopSignal(int)
{
    g_StopRequested = 1;
}
}  // namespace

void CatchStopRequests()
{
    struct sigaction action{};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a sleep or a poll in progress returns at once.
    action.sa_flags = 0;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested()
{
    return g_StopRequested != 0;
}

bool SleepUnlessStopped(std::chrono::milliseconds duration)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    timespec left{static_cast<time_t>(seconds.count()),
                  static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(duration - seconds).count())};
    while (!StopRequested() && ::nanosleep(&left, &left) != 0 && errno == EINTR)
    {
    }
    return !StopRequested();
}

bool ProcessExists(int64_t processId)
{
    if (processId <= 0 || processId > INT32_MAX)
        return false;
    // EPERM: it exists but belongs to someone else, which still makes it alive.
    return ::kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}

bool StandardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}
}  // namespace dslctl
