#pragma once
// One TCP connection to a game server's remote console, owned by this object and closed
// with it. Every wait ends at a deadline, so a silent or slow peer cannot hold the
// caller (the window's thread) for longer than the caller allows.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace dsl
{
enum class RconConnectStatus
{
    e_Connected,
    e_ResolveFailed,  // the host and port give no address
    e_SocketFailed,   // no socket for the first address
    e_ConnectFailed,  // refused, unreachable, or not done by the deadline
};

enum class RconReceiveStatus
{
    e_Received,  // at least one byte
    e_Closed,    // the peer closed the connection
    e_Failed,    // not connected, or the connection broke
    e_TimedOut,  // nothing arrived by the deadline
};

class RconSocket
{
public:
    using Deadline = std::chrono::steady_clock::time_point;

    RconSocket() = default;
    ~RconSocket();
    RconSocket(RconSocket&& other) noexcept;
    RconSocket& operator=(RconSocket&& other) noexcept;
    RconSocket(const RconSocket&) = delete;
    RconSocket& operator=(const RconSocket&) = delete;

    // Closes a connection left open, then connects to the first address that host and
    // port (numeric or a service name) resolve to; that address only.
    RconConnectStatus Connect(const std::string& host, const std::string& port, Deadline deadline);
    // Sends every byte, however many calls it takes. False when the connection broke or
    // the deadline passed first.
    bool SendAll(const uint8_t* data, size_t size, Deadline deadline);
    // Receives between 1 and `capacity` bytes into `data`; `received` tells how many.
    RconReceiveStatus Receive(uint8_t* data, size_t capacity, Deadline deadline, size_t& received);
    void Close();
    bool IsOpen() const { return m_Fd >= 0; }

private:
    int m_Fd = -1;
};
}  // namespace dsl
