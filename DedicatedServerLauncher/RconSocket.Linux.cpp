#ifndef __linux__
#error "RconSocket.Linux.cpp is built on Linux only"
#endif

#include "RconSocket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <utility>

namespace dsl
{
namespace
{
// What poll may wait, in whole milliseconds rounded up, so that a deadline a fraction
// of a millisecond away is not taken for one that has passed.
int MillisecondsLeft(RconSocket::Deadline deadline)
{
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
        return 0;
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(milliseconds, INT_MAX));
}

enum class WaitResult
{
    e_Ready,  // also on an error or hang-up: the next call on the socket reports it
    e_TimedOut,
    e_Failed,
};

WaitResult WaitForSocket(int fd, short events, RconSocket::Deadline deadline)
{
    for (;;)
    {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, MillisecondsLeft(deadline));
        if (ready > 0)
            return WaitResult::e_Ready;
        if (ready == 0)
            return WaitResult::e_TimedOut;
        // A signal does not move the deadline, so retrying still ends in time.
        if (errno != EINTR)
            return WaitResult::e_Failed;
    }
}

bool IsWouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}
}  // namespace

RconSocket::~RconSocket()
{
    Close();
}

RconSocket::RconSocket(RconSocket&& other) noexcept : m_Fd(std::exchange(other.m_Fd, -1))
{
}

RconSocket& RconSocket::operator=(RconSocket&& other) noexcept
{
    std::swap(m_Fd, other.m_Fd);
    return *this;
}

void RconSocket::Close()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
    m_Fd = -1;
}

RconConnectStatus RconSocket::Connect(const std::string& host, const std::string& port, Deadline deadline)
{
    Close();

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr)
        return RconConnectStatus::e_ResolveFailed;
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);

    // Non-blocking from the start: connect, send and receive all wait through poll.
    m_Fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, found->ai_protocol);
    if (m_Fd < 0)
        return RconConnectStatus::e_SocketFailed;

    if (::connect(m_Fd, found->ai_addr, found->ai_addrlen) == 0)
        return RconConnectStatus::e_Connected;
    // An interrupted non-blocking connect goes on in the background, as one in progress does.
    if (errno != EINPROGRESS && errno != EINTR)
    {
        Close();
        return RconConnectStatus::e_ConnectFailed;
    }
    int error = 0;
    socklen_t errorLength = sizeof(error);
    if (WaitForSocket(m_Fd, POLLOUT, deadline) != WaitResult::e_Ready ||
        ::getsockopt(m_Fd, SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0 || error != 0)
    {
        Close();
        return RconConnectStatus::e_ConnectFailed;
    }
    return RconConnectStatus::e_Connected;
}

bool RconSocket::SendAll(const uint8_t* data, size_t size, Deadline deadline)
{
    if (m_Fd < 0)
        return false;
    size_t sent = 0;
    while (sent < size)
    {
        // A peer that has gone must give a failed send, not SIGPIPE.
        const ssize_t count = ::send(m_Fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (count > 0)
        {
            sent += static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && IsWouldBlock(errno) && WaitForSocket(m_Fd, POLLOUT, deadline) == WaitResult::e_Ready)
            continue;
        return false;
    }
    return true;
}

RconReceiveStatus RconSocket::Receive(uint8_t* data, size_t capacity, Deadline deadline, size_t& received)
{
    received = 0;
    if (m_Fd < 0 || capacity == 0)
        return RconReceiveStatus::e_Failed;
    for (;;)
    {
        const ssize_t count = ::recv(m_Fd, data, capacity, 0);
        if (count > 0)
        {
            received = static_cast<size_t>(count);
            return RconReceiveStatus::e_Received;
        }
        if (count == 0)
            return RconReceiveStatus::e_Closed;
        if (errno == EINTR)
            continue;
        if (!IsWouldBlock(errno))
            return RconReceiveStatus::e_Failed;
        switch (WaitForSocket(m_Fd, POLLIN, deadline))
        {
        case WaitResult::e_Ready:
            break;
        case WaitResult::e_TimedOut:
            return RconReceiveStatus::e_TimedOut;
        case WaitResult::e_Failed:
            return RconReceiveStatus::e_Failed;
        }
    }
}
}  // namespace dsl
