/*
 * Opens a blocking TCP socket from a chosen 127.x.x.x source address to a port on 127.0.0.1. It
 * sends whole buffers and reads under a deadline until the peer closes. Two helpers pick the
 * status code and the body out of the raw HTTP answer.
 */
#include "Support/LoopbackConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace test
{
LoopbackConnection::~LoopbackConnection()
{
    Close();
}

bool LoopbackConnection::Connect(uint16_t port, const std::string& source)
{
    // Closes any earlier socket first, so calling Connect again does not leak it.
    Close();
    m_Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_Fd < 0)
        return false;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1 ||
        (local.sin_addr.s_addr & htonl(0xFF000000)) != htonl(0x7F000000) ||
        ::bind(m_Fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(m_Fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

void LoopbackConnection::Close()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
    m_Fd = -1;
}

bool LoopbackConnection::Send(const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size())
    {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE. The loop
        // covers partial sends and retries after EINTR.
        const ssize_t result = ::send(m_Fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            return false;
        sent += static_cast<size_t>(result);
    }
    return true;
}

bool LoopbackConnection::WaitReadable(std::chrono::milliseconds limit)
{
    pollfd entry{m_Fd, POLLIN, 0};
    // poll also reports a hangup or error as readable, so a closed peer ends the wait too.
    return ::poll(&entry, 1, static_cast<int>(limit.count())) > 0;
}

std::string LoopbackConnection::ReadUntilClosed(std::chrono::milliseconds limit, bool& closed)
{
    closed = false;
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        // The remaining time is recomputed on every turn, so the total wait never exceeds `limit`.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !WaitReadable(left))
            return received;
        char buffer[4096];
        const ssize_t got = ::recv(m_Fd, buffer, sizeof(buffer), 0);
        if (got < 0 && errno == EINTR)
            continue;
        // recv returns 0 on an orderly close; any error other than EINTR is also treated as
        // closed.
        if (got <= 0)
        {
            closed = true;
            return received;
        }
        received.append(buffer, static_cast<size_t>(got));
    }
}

std::string ExchangeOverLoopback(uint16_t port, const std::string& request, std::chrono::milliseconds limit)
{
    LoopbackConnection connection;
    if (!connection.Connect(port))
        return {};
    // The peer may answer and close before taking everything (a refused body): read anyway.
    connection.Send(request);
    bool closed = false;
    return connection.ReadUntilClosed(limit, closed);
}

int HttpStatusOf(const std::string& answer)
{
    // For "HTTP/1.1 404 Not Found" the first space is at index 8, and atoi reads "404 Not Found"
    // as 404.
    const size_t blank = answer.find(' ');
    if (answer.compare(0, 5, "HTTP/") != 0 || blank == std::string::npos)
        return 0;
    return std::atoi(answer.c_str() + blank + 1);
}

std::string HttpBodyOf(const std::string& answer)
{
    const size_t end = answer.find("\r\n\r\n");
    // The +4 skips the blank line itself, so the result starts with the body's first byte.
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}
}  // namespace test
