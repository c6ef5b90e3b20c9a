/*
 * Winsock half of Socket.h. NewSocket starts Winsock and then creates each socket. Every new
 * socket or accepted connection is made non-blocking and non-inheritable before it is handed out.
 * The transfer and wait calls map Winsock results and WSAGetLastError onto TransferResult values
 * and PollSlot flags. Sizes are clamped to what the int-based Winsock calls accept.
 */
#ifndef _WIN32
#error "Socket.Windows.cpp is built on Windows only"
#endif

#include "Common/Socket.h"

#include "Common/WideText.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace standin
{
namespace
{
// Winsock must be started once before the first call; it stays up until the process ends.
bool StartWinsock()
{
    // A function-local static runs the lambda exactly once, even when threads race. If WSAStartup
    // fails, every later call sees false and NewSocket creates no socket.
    static const bool s_Started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return s_Started;
}

// The port is put in network byte order. The function returns true only when inet_pton accepts the
// text as dotted IPv4.
bool MakeAddress(const std::string& address, int port, sockaddr_in& result)
{
    result = sockaddr_in{};
    result.sin_family = AF_INET;
    result.sin_port = htons(static_cast<u_short>(port));
    return ::inet_pton(AF_INET, address.c_str(), &result.sin_addr) == 1;
}

SOCKET Native(SocketId socket)
{
    return static_cast<SOCKET>(socket);
}

SocketId Neutral(SOCKET socket)
{
    // INVALID_SOCKET is an unsigned value, so it is mapped explicitly to SOCKET_Invalid. IsValid
    // then tests the same value on both systems.
    return socket == INVALID_SOCKET ? SOCKET_Invalid : static_cast<SocketId>(socket);
}

// Not inherited, as SOCK_CLOEXEC on Linux: a child must not keep our ports.
UniqueSocket NewSocket(int type, int protocol)
{
    if (!StartWinsock())
        return UniqueSocket();
    // WSA_FLAG_NO_HANDLE_INHERIT stands in for Linux's SOCK_CLOEXEC.
    UniqueSocket socket(Neutral(::WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT)));
    u_long nonBlocking = 1;
    // A socket that cannot be made non-blocking is closed and returned invalid, so callers never
    // receive a blocking socket. The error reported is then the one ioctlsocket left.
    if (socket.IsValid() && ::ioctlsocket(Native(socket.Get()), FIONBIO, &nonBlocking) != 0)
        socket.Reset();
    return socket;
}

bool IsTransient(int error)
{
    return error == WSAEWOULDBLOCK || error == WSAEINTR || error == WSAEINPROGRESS;
}
}  // namespace

void CloseSocket(SocketId socket)
{
    ::closesocket(Native(socket));
}

bool IsDottedIpv4(const std::string& text)
{
    // inet_pton is a Winsock call, and this may run before any socket exists, so Winsock is
    // started here too.
    StartWinsock();
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

UniqueSocket OpenUdpSocket(const std::string& address, int port, std::string& error)
{
    sockaddr_in bindAddress{};
    MakeAddress(address, port, bindAddress);
    UniqueSocket socket = NewSocket(SOCK_DGRAM, IPPROTO_UDP);
    if (!socket.IsValid() || ::bind(Native(socket.Get()), reinterpret_cast<const sockaddr*>(&bindAddress), sizeof(bindAddress)) != 0)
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
    // No SO_REUSEADDR: on Windows it would let another program take the port from us, and
    // a listener gets its port back while old connections linger without it.
    UniqueSocket listener = NewSocket(SOCK_STREAM, IPPROTO_TCP);
    if (!listener.IsValid() || ::bind(Native(listener.Get()), reinterpret_cast<const sockaddr*>(&bindAddress), sizeof(bindAddress)) != 0 ||
        ::listen(Native(listener.Get()), backlog) != 0)
    {
        error = LastSocketErrorText();
        return UniqueSocket();
    }
    return listener;
}

UniqueSocket AcceptConnection(SocketId listener, std::string& peer)
{
    sockaddr_in address{};
    int length = sizeof(address);
    // With no connection waiting, accept on a non-blocking listener fails with WSAEWOULDBLOCK. The
    // invalid socket is then returned with peer left untouched.
    UniqueSocket connection(Neutral(::accept(Native(listener), reinterpret_cast<sockaddr*>(&address), &length)));
    if (!connection.IsValid())
        return connection;
    // An accepted socket takes its listener's non-blocking mode, but not the handle flags.
    ::SetHandleInformation(reinterpret_cast<HANDLE>(Native(connection.Get())), HANDLE_FLAG_INHERIT, 0);
    // Non-blocking mode is set explicitly again, whatever the listener's state.
    u_long nonBlocking = 1;
    ::ioctlsocket(Native(connection.Get()), FIONBIO, &nonBlocking);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
    peer = std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
    return connection;
}

TransferResult ReceiveSome(SocketId socket, char* buffer, size_t size, size_t& transferred)
{
    transferred = 0;
    // recv takes an int length, so a larger size is cut to 0x7FFFFFFF. The caller then sees a
    // short count, as with any partial receive.
    const int chunk = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
    // No flags are passed; the socket's own non-blocking mode does what MSG_DONTWAIT does on
    // Linux.
    const int got = ::recv(Native(socket), buffer, chunk, 0);
    if (got == 0)
        return TransferResult::e_PeerClosed;
    if (got == SOCKET_ERROR)
        return IsTransient(::WSAGetLastError()) ? TransferResult::e_NotNow : TransferResult::e_Failed;
    transferred = static_cast<size_t>(got);
    return TransferResult::e_Done;
}

TransferResult SendSome(SocketId socket, const char* data, size_t size, size_t& transferred)
{
    transferred = 0;
    const int chunk = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
    // No MSG_NOSIGNAL is needed, since Winsock raises no signal for a closed peer and the send
    // just fails.
    const int sent = ::send(Native(socket), data, chunk, 0);
    if (sent == SOCKET_ERROR)
        return IsTransient(::WSAGetLastError()) ? TransferResult::e_NotNow : TransferResult::e_Failed;
    transferred = static_cast<size_t>(sent);
    return TransferResult::e_Done;
}

bool WaitForSockets(std::vector<PollSlot>& slots, int timeoutMs)
{
    std::vector<WSAPOLLFD> fds;
    fds.reserve(slots.size());
    for (const PollSlot& slot : slots)
        fds.push_back({Native(slot.m_Socket), static_cast<SHORT>(POLLIN | (slot.m_WantWrite ? POLLOUT : 0)), 0});
    const int ready = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs);
    for (size_t i = 0; i < slots.size(); ++i)
    {
        // As on Linux, a timeout or failure clears every flag. WSAPoll reports failure as
        // SOCKET_ERROR.
        const SHORT events = ready > 0 ? fds[i].revents : 0;
        slots[i].m_Readable = (events & POLLIN) != 0;
        slots[i].m_Writable = (events & POLLOUT) != 0;
        slots[i].m_HungUp = (events & (POLLHUP | POLLERR)) != 0;
    }
    // WSAGetLastError is read only when WSAPoll failed. A wait interrupted with WSAEINTR counts as
    // a normal return.
    return ready != SOCKET_ERROR || ::WSAGetLastError() == WSAEINTR;
}

std::string LastSocketErrorText()
{
    // The Winsock error comes from WSAGetLastError, not errno. SystemErrorText turns that numeric
    // code into the system's message.
    return SystemErrorText(static_cast<unsigned long>(::WSAGetLastError()));
}
}  // namespace standin
