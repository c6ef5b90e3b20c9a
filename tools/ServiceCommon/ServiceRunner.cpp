/*
 * Blocks the stop signals at construction and waits for one in Run. It then sets the mutex-guarded
 * stop flag, waking every SleepUnlessStopping caller, before stopping the server.
 */
#include "ServiceCommon/ServiceRunner.h"

#include "ServiceCommon/HttpServer.h"
#include "ServiceCommon/RequestLog.h"

#include <csignal>
#include <string>

namespace services
{
namespace
{
sigset_t StopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}
}  // namespace

ServiceRunner::ServiceRunner()
{
    std::signal(SIGPIPE, SIG_IGN);
    const sigset_t signals = StopSignals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int ServiceRunner::Run(HttpServer& server)
{
    const sigset_t signals = StopSignals();
    int received = 0;
    // A non-zero return from sigwait is an error, and the loop simply waits again. Only the two
    // signals are in the set, so anything other than SIGTERM is SIGINT.
    while (::sigwait(&signals, &received) != 0)
    {
    }
    LogLine(std::string("Stopping on ") + (received == SIGTERM ? "SIGTERM" : "SIGINT"));
    // Answers held back on purpose go out at once.
    SetStopping();
    // The flag is set first so that jobs sleeping in SleepUnlessStopping end now; Stop waits for
    // work in progress, which would otherwise sit out its whole sleep.
    server.Stop();
    LogLine("Stopped");
    return 0;
}

bool ServiceRunner::SleepUnlessStopping(std::chrono::milliseconds duration)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // wait_for with a predicate returns true when the flag is set, whether early or already, so
    // this gives false at once after stopping has begun.
    return !m_Wake.wait_for(lock, duration, [this] { return m_Stopping; });
}

void ServiceRunner::SetStopping()
{
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stopping = true;
    }
    // The notification comes after the lock is released, so woken sleepers do not block on it
    // again.
    m_Wake.notify_all();
}
}  // namespace services
