#include "ServiceCommon/ServiceRunner.h"

#include "ServiceCommon/RequestLog.h"

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <thread>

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

void ServiceRunner::ApplyLimits(httplib::Server& server, const ServerLimits& limits)
{
    const size_t threads = limits.m_Threads;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_address_family(AF_INET);
    // httplib's default options add SO_REUSEPORT, with which a second instance listens on the
    // same port without any error and silently takes part of the connections.
    server.set_socket_options([](socket_t socket) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    server.set_payload_max_length(limits.m_MaxBodyBytes);
    server.set_read_timeout(limits.m_ReadTimeoutSeconds, 0);
    server.set_write_timeout(limits.m_WriteTimeoutSeconds, 0);
    server.set_keep_alive_timeout(limits.m_IdleTimeoutSeconds);
    server.set_keep_alive_max_count(1);
    server.set_logger(LogRequest);
}

bool ServiceRunner::Bind(httplib::Server& server, const ListenAddress& address)
{
    int port = address.m_Port;
    if (port == 0)
        port = server.bind_to_any_port(address.m_Host);
    else if (!server.bind_to_port(address.m_Host, port))
        port = -1;
    if (port <= 0)
    {
        std::fprintf(stderr, "Cannot listen on %s:%u: %s\n", address.m_Host.c_str(), address.m_Port, std::strerror(errno));
        return false;
    }
    std::printf("%s:%d\n", address.m_Host.c_str(), port);
    std::fflush(stdout);
    return true;
}

int ServiceRunner::Run(httplib::Server& server)
{
    std::atomic<bool> serving{true};
    std::thread listener([&] {
        server.listen_after_bind();
        serving = false;
    });

    // Polled with a short time-out so that a listener that ends by itself is noticed too.
    const sigset_t signals = StopSignals();
    const timespec pollInterval{0, 200 * 1000 * 1000};
    int received = -1;
    while (serving && received < 0)
        received = ::sigtimedwait(&signals, nullptr, &pollInterval);

    if (received > 0)
        LogLine(std::string("Stopping on ") + (received == SIGTERM ? "SIGTERM" : "SIGINT"));
    SetStopping();
    // stop() does nothing while the listener thread has not begun listening yet (a signal
    // right after start-up): repeat it until the listener has ended.
    while (serving)
    {
        server.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    listener.join();
    if (received > 0)
    {
        LogLine("Stopped");
        return 0;
    }
    std::fprintf(stderr, "The server stopped serving by itself\n");
    return 1;
}

bool ServiceRunner::SleepUnlessStopping(std::chrono::milliseconds duration)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return !m_Wake.wait_for(lock, duration, [this] { return m_Stopping; });
}

void ServiceRunner::SetStopping()
{
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stopping = true;
    }
    m_Wake.notify_all();
}
}  // namespace services
