/*
 * Runs a one-shot HTTP peer on a thread of its own. Start binds the listener to a loopback port,
 * records that port, then launches Serve. Serve accepts connections, hands only the first to
 * Exchange and closes the others unread. Exchange reads the request within its deadlines,
 * publishes it under m_Lock, then sends m_Answer. Stop sets m_Stop and joins the thread; from then
 * on m_Connections and m_Request no longer change.
 */
#include "Crash/RawHttpPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace test
{
namespace
{
using Clock = std::chrono::steady_clock;

// The whole read of the first request, extra wait included, ends by this limit even if the sender
// stalls.
constexpr auto s_RequestLimit = std::chrono::seconds(10);
// How long the peer waits after the announced body for bytes that should not come.
constexpr int s_ExtraWaitMs = 300;

// The announced body length, or -1 while the headers are incomplete.
long long AnnouncedEnd(const std::string& request)
{
    // Example: if "\r\n\r\n" starts at index 40 and the headers say "Content-Length: 10", the end
    // is 44 + 10 = 54. The field counts only before the blank line and only in this exact
    // spelling; 16 is its length. Without it the body is taken as empty.
    const size_t headersEnd = request.find("\r\n\r\n");
    if (headersEnd == std::string::npos)
        return -1;
    const size_t field = request.find("Content-Length: ");
    const long long length = field != std::string::npos && field < headersEnd
                                 ? std::strtoll(request.c_str() + field + 16, nullptr, 10)
                                 : 0;
    return static_cast<long long>(headersEnd + 4) + length;
}
}  // namespace

RawHttpPeer::~RawHttpPeer()
{
    Stop();
}

bool RawHttpPeer::Start(const std::string& answer)
{
    m_Answer = answer;
    m_Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_Listener < 0)
        return false;
    // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname then reads
    // back into the same struct.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    // On failure the listener stays open; Stop, which the destructor calls, closes it.
    if (::bind(m_Listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(m_Listener, 8) != 0 ||
        ::getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return false;
    m_Port = ntohs(address.sin_port);
    m_Thread = std::thread([this] { Serve(); });
    return true;
}

void RawHttpPeer::Stop()
{
    // The flag goes up before the join, so Serve makes its last pass, takes what is still in the
    // backlog, and returns.
    m_Stop = true;
    if (m_Thread.joinable())
        m_Thread.join();
    if (m_Listener >= 0)
        ::close(m_Listener);
    m_Listener = -1;
}

std::string RawHttpPeer::Request()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Request;
}

void RawHttpPeer::Serve()
{
    // Connections still waiting in the backlog when the peer stops are counted too.
    for (;;)
    {
        // The flag is read before polling, so a stopping pass polls with no wait. The loop only
        // ends on a pass that finds no connection pending.
        const bool stopping = m_Stop.load();
        pollfd waiting{m_Listener, POLLIN, 0};
        if (::poll(&waiting, 1, stopping ? 0 : 50) > 0)
        {
            const int connection = ::accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0)
            {
                // Every accepted connection is counted, but only the first is read and answered.
                if (++m_Connections == 1)
                    Exchange(connection);
                ::close(connection);
                continue;
            }
        }
        if (stopping)
            return;
    }
}

void RawHttpPeer::Exchange(int connection)
{
    const Clock::time_point deadline = Clock::now() + s_RequestLimit;
    std::string request;
    // The maximum value means the extra wait has not started yet. Once the announced end is
    // reached it is set to 300 ms ahead, and the loop keeps reading so that any surplus bytes land
    // in m_Request.
    Clock::time_point extraDeadline = Clock::time_point::max();
    char chunk[4096];
    while (Clock::now() < deadline && Clock::now() < extraDeadline)
    {
        const long long end = AnnouncedEnd(request);
        if (end >= 0 && static_cast<long long>(request.size()) >= end && extraDeadline == Clock::time_point::max())
            extraDeadline = Clock::now() + std::chrono::milliseconds(s_ExtraWaitMs);
        pollfd waiting{connection, POLLIN, 0};
        // The short poll lets the loop recheck both deadlines while the sender is silent.
        if (::poll(&waiting, 1, 20) <= 0)
            continue;
        const ssize_t got = ::recv(connection, chunk, sizeof(chunk), 0);
        // A closed connection or an error ends the read early; what has arrived so far is still
        // kept.
        if (got <= 0)
            break;
        request.append(chunk, static_cast<size_t>(got));
    }
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Request = request;
    }
    size_t sent = 0;
    while (sent < m_Answer.size())
    {
        // MSG_NOSIGNAL turns a closed connection into an error result rather than SIGPIPE ending
        // the test process. A failed send leaves the answer cut short.
        const ssize_t result = ::send(connection, m_Answer.data() + sent, m_Answer.size() - sent, MSG_NOSIGNAL);
        if (result <= 0)
            break;
        sent += static_cast<size_t>(result);
    }
}
}  // namespace test
