#pragma once
// A plain TCP connection to a port on 127.0.0.1 for tests that must send bytes exactly as
// written (a hand-made HTTP request) and see exactly what comes back. Every wait is bounded.
// It may come from another loopback address (127.0.0.2, ...), as a second client would.

#include <chrono>
#include <cstdint>
#include <string>

namespace test
{
class LoopbackConnection
{
public:
    LoopbackConnection() = default;
    ~LoopbackConnection();
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;

    // `source` is the loopback address the connection comes from (any of 127.0.0.0/8).
    bool Connect(uint16_t port, const std::string& source = "127.0.0.1");
    void Close();
    // False when not everything could be sent (for instance because the peer closed).
    bool Send(const std::string& bytes);
    // True when data (or the close) arrives within the limit.
    bool WaitReadable(std::chrono::milliseconds limit);
    // Everything that arrives until the peer closes or the limit passes; `closed` tells which.
    std::string ReadUntilClosed(std::chrono::milliseconds limit, bool& closed);

private:
    int m_Fd = -1;
};

// Connects, sends the request and reads until the peer closes (at most `limit`).
std::string ExchangeOverLoopback(uint16_t port, const std::string& request,
                                 std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

// The status code of an HTTP answer's first line, 0 when there is none.
int HttpStatusOf(const std::string& answer);
// What follows the blank line after the headers; empty when there is none.
std::string HttpBodyOf(const std::string& answer);
}  // namespace test
