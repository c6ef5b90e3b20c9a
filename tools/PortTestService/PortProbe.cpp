/*
 * Sends the four bytes "PING" to an IPv4 address and port over TCP or UDP, then waits until a
 * fixed deadline for a reply starting with "PONG". Sockets are non-blocking and held in a
 * UniqueFd. Every wait goes through WaitForSocket, which polls with only the time left, so retries
 * and partial reads never stretch the total wait. TCP has a bounded connect step whose failure it
 * reports separately; UDP reports every failure as no answer.
 */
#include "PortTestService/PortProbe.h"

#include "Common/UniqueFd.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace services
{
namespace
{
using Clock = std::chrono::steady_clock;

// These are char arrays with no terminating null, so sizeof is 4, and exactly those four bytes are
// sent and compared.
constexpr char s_Ping[] = {'P', 'I', 'N', 'G'};
constexpr char s_Pong[] = {'P', 'O', 'N', 'G'};

sockaddr_in PeerAddress(uint32_t address, uint16_t port)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    // The address is already in network byte order; only the port needs htons.
    peer.sin_addr.s_addr = address;
    peer.sin_port = htons(port);
    return peer;
}

// Waits for the events until the deadline; false when the time is up first.
bool WaitForSocket(int fd, short events, Clock::time_point deadline)
{
    for (;;)
    {
        // Recomputed on each pass: with a 2000 ms deadline and an EINTR after 700 ms, the next
        // poll waits 1300 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready > 0)
            return true;
        // A return of 0 means the time ran out, and the next pass then finds left <= 0.
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

bool ConnectWithin(int fd, const sockaddr_in& peer, std::chrono::milliseconds limit)
{
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) == 0)
        return true;
    // A non-blocking connect normally returns EINPROGRESS. The socket turns writable when the
    // attempt ends either way, and SO_ERROR then tells success from refusal.
    if (errno != EINPROGRESS)
        return false;
    if (!WaitForSocket(fd, POLLOUT, Clock::now() + limit))
        return false;
    int error = 0;
    socklen_t size = sizeof(error);
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

bool SendPing(int fd)
{
    // MSG_NOSIGNAL keeps a reset peer from raising SIGPIPE; a short send counts as failure.
    return ::send(fd, s_Ping, sizeof(s_Ping), MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(s_Ping));
}

bool StartsWithPong(const char* data, size_t size)
{
    return size >= sizeof(s_Pong) && std::memcmp(data, s_Pong, sizeof(s_Pong)) == 0;
}
}  // namespace

const char* ProbeOutcomeText(ProbeOutcome outcome)
{
    switch (outcome)
    {
    case ProbeOutcome::e_PongReceived:
        return "PONG received";
    case ProbeOutcome::e_NoAnswer:
        return "no answer";
    case ProbeOutcome::e_ConnectFailed:
        return "connect failed";
    }
    return "no answer";
}

ProbeOutcome ProbeTcp(uint32_t address, uint16_t port, const ProbeTimeouts& timeouts)
{
    standin::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.IsValid() || !ConnectWithin(socket.Get(), PeerAddress(address, port), timeouts.m_Connect))
        return ProbeOutcome::e_ConnectFailed;
    if (!SendPing(socket.Get()))
        return ProbeOutcome::e_NoAnswer;

    // The answer may come in pieces; the first four bytes decide.
    const Clock::time_point deadline = Clock::now() + timeouts.m_Answer;
    std::string answer;
    // If "PO" arrives and then "NGxx", the first pass leaves 2 bytes and loops again; the second
    // leaves 6, and only the first four are compared.
    while (answer.size() < sizeof(s_Pong))
    {
        if (!WaitForSocket(socket.Get(), POLLIN, deadline))
            return ProbeOutcome::e_NoAnswer;
        char buffer[64];
        const ssize_t got = ::recv(socket.Get(), buffer, sizeof(buffer), 0);
        if (got == 0)
            return ProbeOutcome::e_NoAnswer;
        if (got < 0)
        {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return ProbeOutcome::e_NoAnswer;
        }
        answer.append(buffer, static_cast<size_t>(got));
    }
    return StartsWithPong(answer.data(), answer.size()) ? ProbeOutcome::e_PongReceived : ProbeOutcome::e_NoAnswer;
}

ProbeOutcome ProbeUdp(uint32_t address, uint16_t port, const ProbeTimeouts& timeouts)
{
    standin::UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.IsValid())
        return ProbeOutcome::e_NoAnswer;
    // A connected datagram socket receives only from that address and port.
    const sockaddr_in peer = PeerAddress(address, port);
    if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) != 0 || !SendPing(socket.Get()))
        return ProbeOutcome::e_NoAnswer;

    const Clock::time_point deadline = Clock::now() + timeouts.m_Answer;
    while (WaitForSocket(socket.Get(), POLLIN, deadline))
    {
        char buffer[512];
        const ssize_t got = ::recv(socket.Get(), buffer, sizeof(buffer), 0);
        // A datagram shorter than four bytes or not starting with PONG is ignored, and waiting
        // goes on until the deadline.
        if (got >= 0 && StartsWithPong(buffer, static_cast<size_t>(got)))
            return ProbeOutcome::e_PongReceived;
        // Nobody listens on the port: the system's "port unreachable" comes back as a refusal.
        if (got < 0 && errno == ECONNREFUSED)
            return ProbeOutcome::e_NoAnswer;
    }
    return ProbeOutcome::e_NoAnswer;
}
}  // namespace services
