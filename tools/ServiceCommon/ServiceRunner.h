#pragma once
// Runs one service until SIGTERM or SIGINT. The two signals are blocked in every thread and
// taken by the main thread with sigwait, so no handler ever runs in the middle of library
// code; the main thread then stops the server in order (see HttpServer::Stop), and the
// service exits 0.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace services
{
class HttpServer;

class ServiceRunner
{
public:
    // Construct first thing in main, before any thread exists: threads started later inherit
    // the blocked signals. SIGPIPE is ignored, so a caller hanging up cannot end the process.
    ServiceRunner();
    ServiceRunner(const ServiceRunner&) = delete;
    ServiceRunner& operator=(const ServiceRunner&) = delete;

    // Serves until a stop signal, then stops the server; 0.
    int Run(HttpServer& server);

    // Sleeps for the duration, or less when the service is stopping; false in that case.
    bool SleepUnlessStopping(std::chrono::milliseconds duration);

private:
    void SetStopping();

    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_Stopping = false;
};
}  // namespace services
