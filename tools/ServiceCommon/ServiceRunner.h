#pragma once
// Runs one httplib server until SIGTERM or SIGINT. The two signals are blocked in every
// thread and taken by the main thread with sigtimedwait, so no handler ever runs in the
// middle of library code; the main thread then stops the server, which lets the requests
// in progress finish (every wait in them is bounded) and joins its threads.

#include "ServiceCommon/CommandLineValues.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <ctime>
#include <mutex>

namespace httplib
{
class Server;
}  // namespace httplib

namespace services
{
struct ServerLimits
{
    size_t m_Threads = 4;            // requests served at once; more wait in the queue
    size_t m_MaxBodyBytes = 4096;
    time_t m_ReadTimeoutSeconds = 5;  // per read while a request arrives
    time_t m_WriteTimeoutSeconds = 5; // per write of the answer
    time_t m_IdleTimeoutSeconds = 2;  // for the request line of a new connection
};

class ServiceRunner
{
public:
    // Construct first thing in main, before any thread exists: threads started later inherit
    // the blocked signals. SIGPIPE is ignored, so a caller hanging up cannot end the process.
    ServiceRunner();
    ServiceRunner(const ServiceRunner&) = delete;
    ServiceRunner& operator=(const ServiceRunner&) = delete;

    // One request per connection: a refused request's unread body can never be taken for the
    // next request, and no idle connection keeps a worker thread.
    static void ApplyLimits(httplib::Server& server, const ServerLimits& limits);

    // Binds and prints "address:port" (the port chosen when 0 was asked for) as a line of
    // its own on standard output. On failure a message goes to standard error.
    bool Bind(httplib::Server& server, const ListenAddress& address);

    // Serves until a stop signal; 0 after an orderly stop, 1 when serving failed.
    int Run(httplib::Server& server);

    // Sleeps for the duration, or less when the service is stopping; false in that case.
    bool SleepUnlessStopping(std::chrono::milliseconds duration);

private:
    void SetStopping();

    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_Stopping = false;
};
}  // namespace services
