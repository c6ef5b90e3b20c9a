#pragma once
// The few socket operations the stand-in server needs, over BSD sockets on Linux and
// Winsock on Windows. Every socket is IPv4, non-blocking and not inherited by children.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace standin
{
// What WaitForSockets waits on: a SOCKET on Windows; on Linux any descriptor that poll
// takes (the server's signal descriptor among them).
using SocketId = intptr_t;
constexpr SocketId SOCKET_Invalid = -1;

void CloseSocket(SocketId socket);

class UniqueSocket
{
public:
    explicit UniqueSocket(SocketId socket = SOCKET_Invalid) : m_Socket(socket) {}
    ~UniqueSocket() { Reset(); }
    UniqueSocket(UniqueSocket&& other) noexcept : m_Socket(std::exchange(other.m_Socket, SOCKET_Invalid)) {}
    UniqueSocket& operator=(UniqueSocket&& other) noexcept
    {
        std::swap(m_Socket, other.m_Socket);
        return *this;
    }
    UniqueSocket(const UniqueSocket&) = delete;
    UniqueSocket& operator=(const UniqueSocket&) = delete;

    SocketId Get() const { return m_Socket; }
    bool IsValid() const { return m_Socket != SOCKET_Invalid; }
    SocketId Release() { return std::exchange(m_Socket, SOCKET_Invalid); }
    void Reset(SocketId socket = SOCKET_Invalid)
    {
        if (m_Socket != SOCKET_Invalid)
            CloseSocket(m_Socket);
        m_Socket = socket;
    }

private:
    SocketId m_Socket;
};

// A dotted IPv4 address ("127.0.0.1"), as inet_pton reads one.
bool IsDottedIpv4(const std::string& text);

// Bound to address:port (a dotted IPv4 address); invalid, with the system's reason in
// `error`, when the port cannot be had.
UniqueSocket OpenUdpSocket(const std::string& address, int port, std::string& error);
UniqueSocket OpenTcpListener(const std::string& address, int port, int backlog, std::string& error);

// A waiting connection and its peer as "a.b.c.d:port"; invalid when none is waiting.
UniqueSocket AcceptConnection(SocketId listener, std::string& peer);

enum class TransferResult
{
    e_Done,        // `transferred` bytes went
    e_NotNow,      // nothing to receive or no room to send just now
    e_PeerClosed,  // receiving only: the peer ended the connection
    e_Failed,      // the connection is broken
};
TransferResult ReceiveSome(SocketId socket, char* buffer, size_t size, size_t& transferred);
TransferResult SendSome(SocketId socket, const char* data, size_t size, size_t& transferred);

struct PollSlot
{
    SocketId m_Socket = SOCKET_Invalid;
    bool m_WantWrite = false;  // readability is always watched
    // Set by WaitForSockets:
    bool m_Readable = false;
    bool m_Writable = false;
    bool m_HungUp = false;  // hang-up or error: a receive will tell which
};

// Waits up to `timeoutMs` for any slot to become ready. False only when the wait itself
// failed (see LastSocketErrorText); a wait cut short by a signal is no failure.
bool WaitForSockets(std::vector<PollSlot>& slots, int timeoutMs);

// The system's text for the last failed socket call, for messages.
std::string LastSocketErrorText();
}  // namespace standin
