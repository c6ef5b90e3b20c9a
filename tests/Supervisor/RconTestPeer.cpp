/*
 * Acts as a scripted remote-console server for tests: the constructor opens a loopback listener on
 * a port the system picks and starts a thread that accepts one client and runs the steps in order
 * on that connection. Only that thread writes the packets, the held bytes and the completion flag,
 * and Finish joins it, so read those only after Finish. The free functions build packet bytes and
 * listening sockets.
 */
#include "Supervisor/RconTestPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace test
{
namespace
{
using Clock = std::chrono::steady_clock;

// No step of the peer waits longer than this; the tests' time limits are far shorter.
constexpr std::chrono::milliseconds PEER_Wait{5000};

// Recomputes the time left on each pass, so retries after EINTR never run past the deadline. A
// ready result also covers hang-up, which the caller's recv then reports.
bool WaitReadable(int fd, Clock::time_point deadline)
{
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Appends, so size bytes read earlier stay in front of the body.
bool ReadExactly(int fd, std::string& out, size_t size, Clock::time_point deadline)
{
    while (size > 0)
    {
        if (!WaitReadable(fd, deadline))
            return false;
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, std::min(size, sizeof(buffer)), 0);
        if (got <= 0)
            return false;
        out.append(buffer, static_cast<size_t>(got));
        size -= static_cast<size_t>(got);
    }
    return true;
}

// Little-endian: the bytes 0x02 0x01 0x00 0x00 give 258.
int32_t SizeField(const std::string& bytes)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(bytes[static_cast<size_t>(i)]);
    return static_cast<int32_t>(value);
}
}  // namespace

RconPeerStep ReadPacketStep()
{
    return {RconPeerStep::Kind::e_ReadPacket, {}, {}};
}

RconPeerStep SendStep(const std::string& bytes)
{
    return {RconPeerStep::Kind::e_Send, bytes, {}};
}

RconPeerStep PauseStep(std::chrono::milliseconds pause)
{
    return {RconPeerStep::Kind::e_Pause, {}, pause};
}

RconPeerStep HoldUntilClosedStep()
{
    return {RconPeerStep::Kind::e_HoldUntilClosed, {}, {}};
}

std::string LittleEndian32(int32_t value)
{
    const uint32_t bits = static_cast<uint32_t>(value);
    std::string bytes(4, '\0');
    for (size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    return bytes;
}

std::string RconBytesWithSize(int32_t size, int32_t id, int32_t type, const std::string& body)
{
    return LittleEndian32(size) + LittleEndian32(id) + LittleEndian32(type) + body + std::string(2, '\0');
}

std::string RconBytes(int32_t id, int32_t type, const std::string& body)
{
    // The size does not count itself: id, type and the two trailing zeros add 10, so a 2-byte body
    // gives 12, for 16 bytes in all.
    return RconBytesWithSize(static_cast<int32_t>(body.size() + 10), id, type, body);
}

int ListenOnLoopback(uint16_t& port, int backlog)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // With the port left at zero, bind picks a free port and getsockname reads it back. On failure
    // the socket is closed and port is left untouched.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

bool HasPendingConnection(int listener)
{
    pollfd entry{listener, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
}

RconTestPeer::RconTestPeer(std::vector<RconPeerStep> script) : m_Script(std::move(script))
{
    m_Listener = ListenOnLoopback(m_Port);
    if (m_Listener >= 0)
        m_Thread = std::thread([this] { Run(); });
}

RconTestPeer::~RconTestPeer()
{
    // Joins before closing the listener, which the thread may still be polling.
    Finish();
    if (m_Listener >= 0)
        ::close(m_Listener);
}

bool RconTestPeer::Finish()
{
    if (m_Thread.joinable())
        m_Thread.join();
    return m_Completed;
}

void RconTestPeer::Run()
{
    if (!WaitReadable(m_Listener, Clock::now() + PEER_Wait))
        return;
    const int fd = ::accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    bool completed = true;
    for (const RconPeerStep& step : m_Script)
    {
        if (!RunStep(fd, step))
        {
            completed = false;
            break;
        }
    }
    ::close(fd);
    m_Completed = completed;
}

bool RconTestPeer::RunStep(int fd, const RconPeerStep& step)
{
    // Each step gets its own deadline, so the whole script may take longer than one wait. Pauses
    // do not use the deadline.
    const Clock::time_point deadline = Clock::now() + PEER_Wait;
    switch (step.m_Kind)
    {
    case RconPeerStep::Kind::e_ReadPacket:
    {
        std::string packet;
        if (!ReadExactly(fd, packet, 4, deadline))
            return false;
        const int32_t size = SizeField(packet);
        // The kept packet includes its four size bytes. A size below 0 or above 65536 fails the
        // step without reading.
        if (size < 0 || size > 65536 || !ReadExactly(fd, packet, static_cast<size_t>(size), deadline))
            return false;
        m_Packets.push_back(packet);
        return true;
    }
    case RconPeerStep::Kind::e_Send:
        // MSG_NOSIGNAL turns a closed client into an error rather than a signal that would end the
        // test process. A partial send fails the step.
        return ::send(fd, step.m_Bytes.data(), step.m_Bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(step.m_Bytes.size());
    case RconPeerStep::Kind::e_Pause:
        std::this_thread::sleep_for(step.m_Pause);
        return true;
    case RconPeerStep::Kind::e_HoldUntilClosed:
        for (;;)
        {
            if (!WaitReadable(fd, deadline))
                return false;
            char buffer[4096];
            const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
            // A close or a receive error ends the hold successfully; only the deadline fails it.
            if (got <= 0)
                return true;
            m_Held.append(buffer, static_cast<size_t>(got));
        }
    }
    return false;
}
}  // namespace test
