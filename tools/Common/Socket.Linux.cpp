/*
 * BSD-socket half of Socket.h. Each socket is created with SOCK_NONBLOCK and SOCK_CLOEXEC, and
 * UniqueSocket closes it through CloseSocket. ReceiveSome, SendSome and WaitForSockets map errno
 * results onto TransferResult values and PollSlot flags. LastSocketErrorText reads errno, so it
 * must be called before any other call can change it.
 */
#ifndef __linux__
#error "Socket.Linux.cpp is built on Linux only"
#endif

#include "Common/Socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace standin
{
namespace
{
// The port is put in network byte order. The function returns true only when inet_pton accepts the
// text as dotted IPv4.
bool MakeAddress(const std::string& address, int port, sockaddr_in& result)
{
    result = sockaddr_in{};
    result.sin_family = AF_INET;
    result.sin_port = htons(static_cast<uint16_t>(port));
    return ::inet_pton(AF_INET, address.c_str(), &result.sin_addr) == 1;
}

int Fd(SocketId socket)
{
    return static_cast<int>(socket);
}

bool IsTransient(int error)
{
    // EAGAIN and EWOULDBLOCK may share one value. EINTR also counts as transient, so the caller
    // simply tries again later.
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}
}  // namespace

void CloseSocket(SocketId socket)
{
    ::close(Fd(socket));
}

bool IsDottedIpv4(const std::string& text)
{
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

UniqueSocket OpenUdpSocket(const std::string& address, int port, std::string& error)
{
    sockaddr_in bindAddress{};
    MakeAddress(address, port, bindAddress);
    // The socket is non-blocking from creation, so no receive or send on it ever waits.
    UniqueSocket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.IsValid() || ::bind(Fd(socket.Get()), reinterpret_cast<const sockaddr*>(&bindAddress), sizeof(bindAddress)) != 0)
    {
        error = LastSocketErrorText();
        return UniqueSocket();
    }
    return socket;
}

UniqueSocket OpenTcpListener(const std::string& address, int port, int backlog, std::string& error)
{
    sockaddr_in bindAddress{};
    MakeAddress(address, port, bindAddress);
    UniqueSocket listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int on = 1;
    // SO_REUSEADDR: a restarted server gets its port back while old connections linger.
    if (!listener.IsValid() || ::setsockopt(Fd(listener.Get()), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
        ::bind(Fd(listener.Get()), reinterpret_cast<const sockaddr*>(&bindAddress), sizeof(bindAddress)) != 0 ||
        ::listen(Fd(listener.Get()), backlog) != 0)
    {
        error = LastSocketErrorText();
        return UniqueSocket();
    }
    return listener;
}

UniqueSocket AcceptConnection(SocketId listener, std::string& peer)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    // accept4 sets both flags on the new socket in the same call. With no connection waiting it
    // fails with EAGAIN, and the invalid socket is returned with peer left untouched.
    UniqueSocket connection(::accept4(Fd(listener), reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!connection.IsValid())
        return connection;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
    peer = std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
    return connection;
}

TransferResult ReceiveSome(SocketId socket, char* buffer, size_t size, size_t& transferred)
{
    transferred = 0;
    const ssize_t got = ::recv(Fd(socket), buffer, size, MSG_DONTWAIT);
    // A stream recv returns 0 when the peer has shut down, so size must be non-zero or an open
    // connection reads as e_PeerClosed.
    if (got == 0)
        return TransferResult::e_PeerClosed;
    if (got < 0)
        return IsTransient(errno) ? TransferResult::e_NotNow : TransferResult::e_Failed;
    transferred = static_cast<size_t>(got);
    return TransferResult::e_Done;
}

TransferResult SendSome(SocketId socket, const char* data, size_t size, size_t& transferred)
{
    transferred = 0;
    // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE; the send fails instead and
    // returns e_Failed. A partial send still returns e_Done with the smaller count.
    const ssize_t sent = ::send(Fd(socket), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0)
        return IsTransient(errno) ? TransferResult::e_NotNow : TransferResult::e_Failed;
    transferred = static_cast<size_t>(sent);
    return TransferResult::e_Done;
}

bool WaitForSockets(std::vector<PollSlot>& slots, int timeoutMs)
{
    std::vector<pollfd> fds;
    fds.reserve(slots.size());
    for (const PollSlot& slot : slots)
        fds.push_back({Fd(slot.m_Socket), static_cast<short>(POLLIN | (slot.m_WantWrite ? POLLOUT : 0)), 0});
    const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    for (size_t i = 0; i < slots.size(); ++i)
    {
        // On a timeout or an error every flag is cleared, so results from an earlier wait never
        // remain.
        const short events = ready > 0 ? fds[i].revents : 0;
        slots[i].m_Readable = (events & POLLIN) != 0;
        slots[i].m_Writable = (events & POLLOUT) != 0;
        slots[i].m_HungUp = (events & (POLLHUP | POLLERR)) != 0;
    }
    // errno is read only when poll failed. A timeout returns true with all flags false.
    return ready >= 0 || errno == EINTR;
}

std::string LastSocketErrorText()
{
    return std::strerror(errno);
}
}  // namespace standin
