/*
 * Turns SIGTERM, SIGINT and SIGHUP into reads on a signalfd. Open restores and blocks the three
 * signals so the kernel queues them on the descriptor instead of acting on them, and Take drains
 * whatever has queued since its last call. The server's loop waits on the descriptor through
 * WaitHandle and calls Take when it becomes readable, so Open has to run first.
 */
#ifndef __linux__
#error "StopSignals.Linux.cpp is built on Linux only"
#endif

#include "StandInServer/StopSignals.h"

#include "Common/FileUtils.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace standin
{
StopSignals::~StopSignals() = default;

bool StopSignals::Open(std::string& error)
{
    // A launcher may have left these ignored or blocked for us; we want them delivered here.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
    {
        ::signal(number, SIG_DFL);
        sigaddset(&signals, number);
    }
    ::signal(SIGPIPE, SIG_IGN);
    if (::sigprocmask(SIG_BLOCK, &signals, nullptr) != 0)
    {
        error = "Cannot block the stop signals: " + LastErrorText();
        return false;
    }
    // signalfd reports only signals that are blocked, so the sigprocmask call above has to come
    // first.
    m_Readable.Reset(::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!m_Readable.IsValid())
    {
        error = "Cannot watch the stop signals: " + LastErrorText();
        return false;
    }
    return true;
}

std::vector<StopRequest> StopSignals::Take()
{
    std::vector<StopRequest> requests;
    signalfd_siginfo info{};
    // The descriptor is non-blocking, so the read fails once the queue is empty, and that ends the
    // loop.
    while (::read(static_cast<int>(m_Readable.Get()), &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info)))
    {
        const int number = static_cast<int>(info.ssi_signo);
        const char* name = number == SIGTERM ? "SIGTERM" : number == SIGINT ? "SIGINT" : "SIGHUP";
        // Only SIGTERM is marked ignorable. SIGINT and SIGHUP always ask for a stop.
        requests.push_back({std::string(name) + " from pid " + std::to_string(info.ssi_pid), number == SIGTERM});
    }
    return requests;
}
}  // namespace standin
