#include "Support/Http/TestHttpServer.h"

namespace test
{
TestHttpServer::TestHttpServer(const std::function<void(httplib::Server&, TestHttpServer&)>& install)
{
    install(m_Server, *this);
    const int port = m_Server.bind_to_any_port("127.0.0.1");
    if (port <= 0 || port > 65535)
        return;
    m_Port = static_cast<uint16_t>(port);
    // The socket listens already: requests made before the loop runs wait in its backlog.
    m_Thread = std::thread([this] { m_Server.listen_after_bind(); });
    // stop() does nothing to a loop that has not begun yet: wait for it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!m_Server.is_running() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TestHttpServer::~TestHttpServer()
{
    m_Stopping = true;
    m_Server.stop();
    if (m_Thread.joinable())
        m_Thread.join();
}

std::string TestHttpServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_Port) + path;
}

bool TestHttpServer::Pause(std::chrono::milliseconds duration) const
{
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end)
    {
        if (IsStopping())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !IsStopping();
}
}  // namespace test
