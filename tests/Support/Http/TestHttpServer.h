#pragma once
// A small HTTP server inside the test process on 127.0.0.1, with the handlers a test
// installs: error pages, redirects, slow or silent answers, huge bodies, echoed requests.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace test
{
class TestHttpServer
{
public:
    // Installs the handlers and listens on 127.0.0.1 with a port of the system's choice.
    explicit TestHttpServer(const std::function<void(httplib::Server&, TestHttpServer&)>& install);
    // Stops listening and waits for the handlers; handlers that wait end on IsStopping().
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // 0 when the server could not listen.
    uint16_t Port() const { return m_Port; }
    std::string Url(const std::string& path) const;
    bool IsStopping() const { return m_Stopping.load(); }
    // Sleeps in small steps until the time is up or the server stops; false when stopped.
    bool Pause(std::chrono::milliseconds duration) const;

private:
    httplib::Server m_Server;
    std::thread m_Thread;
    uint16_t m_Port = 0;
    std::atomic<bool> m_Stopping{false};
};
}  // namespace test
