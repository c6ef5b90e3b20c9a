/*
 * Linux side of the network diagnostics: it lists the machine's IPv4 adapters from getifaddrs and
 * tests whether a UDP or TCP port can be reached from outside. A port test binds a local socket on
 * the port, asks the port-check server through StartPortCheckingThread to probe it, waits for a
 * four-byte PING and answers it with PONG. Every wait goes through WaitReadable with a
 * steady_clock deadline. Sockets are held in UniqueFd, so each return path closes them. The #error
 * stops the file from being built anywhere but Linux.
 */
#ifndef __linux__
#error "NetworkDiagnostics.Linux.cpp is built on Linux only"
#endif

#include "NetworkDiagnostics.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "Debug/Logger.h"
#include "IO/UniqueFd.h"

namespace dsl
{
namespace
{
using Clock = std::chrono::steady_clock;
using cv::e_DataError;
using cv::e_DedicatedServerLauncher;

// Probe and reply are four bytes each with no terminating NUL; every comparison uses sizeof, which
// is 4.
constexpr char s_Ping[4] = {'P', 'I', 'N', 'G'};
constexpr char s_Pong[4] = {'P', 'O', 'N', 'G'};
constexpr size_t PROBE_BufferSize = 512;
// Only one probe connection is accepted per test, so a short listen queue is enough.
constexpr int TCPTEST_Backlog = 3;

using cv::UniqueFd;

std::string ErrnoText(int error)
{
    return std::strerror(error);
}

// Entries of an alias ("eth0:1") belong to their interface: ':' is never part of a name.
std::string InterfaceNameOf(const char* entryName)
{
    // "eth0:1" gives "eth0"; a name without ':' is returned whole, because npos as the length
    // takes the rest of the string.
    const std::string name(entryName);
    return name.substr(0, name.find(':'));
}

// Each address byte becomes two upper-case hex digits joined by '-'; the length is capped at the
// size of sll_addr in case sll_halen claims more.
std::string HardwareAddressText(const sockaddr_ll& link)
{
    const size_t length = std::min<size_t>(link.sll_halen, sizeof(link.sll_addr));
    std::string text;
    for (size_t i = 0; i < length; ++i)
    {
        if (i > 0)
            text += '-';
        text += fmt::format("{:02X}", link.sll_addr[i]);
    }
    return text;
}

// Values outside 1 to 65535 would be truncated by the cast to uint16_t before htons.
bool IsUsablePort(int port)
{
    return port >= 1 && port <= 65535;
}

// The host when it is a dotted IPv4 address, else every local address ("localhost" too).
sockaddr_in LocalAddress(const std::string& host, int port)
{
    // A host that is not a dotted IPv4 address, such as a name or an empty string, binds
    // INADDR_ANY.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &local.sin_addr) != 1)
        local.sin_addr.s_addr = htonl(INADDR_ANY);
    return local;
}

bool BindTo(int fd, const sockaddr_in& local, const char* kind, const std::string& host, int port)
{
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0)
        return true;
    CV_LOG(e_DataError, e_DedicatedServerLauncher, "Port test: cannot bind %s port %d on %s: %s", kind, port,
           host.c_str(), ErrnoText(errno).c_str());
    return false;
}

// Past the deadline the result is clamped to 0, because a negative poll timeout would mean waiting
// forever.
int MillisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// True when fd became readable within the time; a signal does not end the wait early.
bool WaitReadable(int fd, Clock::time_point deadline)
{
    for (;;)
    {
        const int left = MillisecondsUntil(deadline);
        if (left <= 0)
            return false;
        pollfd entry{fd, POLLIN, 0};
        // The timeout is recomputed on each pass, so a retry after EINTR never waits beyond the
        // deadline.
        const int ready = ::poll(&entry, 1, left);
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Each datagram that is not a probe restarts the wait, up to the overall limit.
bool AwaitUdpProbe(int fd)
{
    // Two limits apply: each wait ends after the receive timeout, and all waits together end at
    // the overall limit, whichever comes first.
    const Clock::time_point overallDeadline = Clock::now() + std::chrono::milliseconds(UDPTEST_OverallLimitMs);
    for (;;)
    {
        const Clock::time_point deadline =
            std::min(overallDeadline, Clock::now() + std::chrono::milliseconds(UDPTEST_ReceiveTimeoutMs));
        if (!WaitReadable(fd, deadline))
            return false;
        char buffer[PROBE_BufferSize] = {};
        sockaddr_in sender{};
        socklen_t senderSize = sizeof(sender);
        // MSG_DONTWAIT keeps the read from blocking when readiness was reported but no datagram is
        // there; EAGAIN then just loops back to wait.
        const ssize_t got =
            ::recvfrom(fd, buffer, sizeof(buffer), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender), &senderSize);
        if (got < 0)
        {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            CV_LOG(e_DataError, e_DedicatedServerLauncher, "Port test: receiving failed: %s", ErrnoText(errno).c_str());
            return false;
        }
        // A datagram shorter than four bytes or not starting with PING is dropped and the wait
        // starts again; the reply goes to the address the probe came from.
        if (static_cast<size_t>(got) >= sizeof(s_Ping) && std::memcmp(buffer, s_Ping, sizeof(s_Ping)) == 0)
        {
            ::sendto(fd, s_Pong, sizeof(s_Pong), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sender), senderSize);
            return true;
        }
    }
}

// Waits for one connection until the deadline; passing errors such as EAGAIN or ECONNABORTED are
// retried, and any other error or the deadline gives an invalid UniqueFd.
UniqueFd AcceptBefore(int listener, Clock::time_point deadline)
{
    while (WaitReadable(listener, deadline))
    {
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection >= 0)
            return UniqueFd(connection);
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
        {
            CV_LOG(e_DataError, e_DedicatedServerLauncher, "Port test: accept failed: %s", ErrnoText(errno).c_str());
            break;
        }
    }
    return UniqueFd();
}

// The probe may arrive in pieces: its first four bytes decide, later data is ignored.
bool AwaitTcpProbe(int connection, Clock::time_point deadline)
{
    // Gathers the first four bytes across reads: "PI" followed by "NG" brings startSize from 2 to
    // 4 on the second read and then matches.
    char start[sizeof(s_Ping)] = {};
    size_t startSize = 0;
    while (WaitReadable(connection, deadline))
    {
        char buffer[PROBE_BufferSize] = {};
        const ssize_t got = ::recv(connection, buffer, sizeof(buffer), MSG_DONTWAIT);
        // The peer closed the connection before the four bytes arrived.
        if (got == 0)
            return false;
        if (got < 0)
        {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return false;
        }
        // Once four bytes that are not PING have arrived, later data is read and dropped until the
        // deadline.
        if (startSize == sizeof(start))
            continue;
        const size_t taken = std::min(sizeof(start) - startSize, static_cast<size_t>(got));
        std::memcpy(start + startSize, buffer, taken);
        startSize += taken;
        // True only when the whole four-byte PONG went out in one send call.
        if (startSize == sizeof(start) && std::memcmp(start, s_Ping, sizeof(s_Ping)) == 0)
            return ::send(connection, s_Pong, sizeof(s_Pong), MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(s_Pong));
    }
    return false;
}
}  // namespace

// True only when inet_pton parses the text as an IPv4 address in dotted form.
bool IsDottedIPv4Address(const std::string& text)
{
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

std::vector<AdapterRecord> BuildAdapterList(const ifaddrs* list)
{
    struct Interface
    {
        std::string m_Name;
        bool m_Loopback = false;
        bool m_HaveHardwareAddress = false;
        AdapterRecord m_Record;
    };
    std::vector<Interface> interfaces;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        if (entry->ifa_name == nullptr)
            continue;
        const std::string name = InterfaceNameOf(entry->ifa_name);
        auto found = std::find_if(interfaces.begin(), interfaces.end(),
                                  [&](const Interface& known) { return known.m_Name == name; });
        if (found == interfaces.end())
        {
            interfaces.push_back(Interface{name, false, false, {}});
            interfaces.back().m_Record.m_Description = name;
            found = interfaces.end() - 1;
        }
        Interface& interface = *found;
        // A loopback flag on any one entry marks the whole interface.
        if ((entry->ifa_flags & IFF_LOOPBACK) != 0)
            interface.m_Loopback = true;
        // Entries without an address still register the interface and its flags.
        if (entry->ifa_addr == nullptr)
            continue;
        if (entry->ifa_addr->sa_family == AF_INET)
        {
            char text[INET_ADDRSTRLEN] = {};
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) != nullptr &&
                std::strcmp(text, "0.0.0.0") != 0)
                interface.m_Record.m_Addresses.push_back(text);
        }
        else if (entry->ifa_addr->sa_family == AF_PACKET && !interface.m_HaveHardwareAddress)
        {
            interface.m_Record.m_HardwareAddress =
                HardwareAddressText(*reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr));
            interface.m_HaveHardwareAddress = true;
        }
    }
    std::vector<AdapterRecord> adapters;
    for (Interface& interface : interfaces)
    {
        if (!interface.m_Loopback && !interface.m_Record.m_Addresses.empty())
            adapters.push_back(std::move(interface.m_Record));
    }
    return adapters;
}

// On failure the error is logged and the list is empty; on success the getifaddrs list is freed
// once BuildAdapterList has built its own records.
std::vector<AdapterRecord> ListAdapters()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
    {
        CV_LOG(e_DataError, e_DedicatedServerLauncher, "Cannot list the network adapters: %s", ErrnoText(errno).c_str());
        return {};
    }
    std::vector<AdapterRecord> adapters = BuildAdapterList(list);
    ::freeifaddrs(list);
    return adapters;
}

// The socket is bound before the probe is requested, so a datagram arriving at once finds the port
// open; a bind failure, such as a port already in use, ends the test before any request is made.
bool TestUdpPort(const std::string& host, int port, const PortTestServer& server)
{
    if (!IsUsablePort(port))
    {
        CV_LOG(e_DataError, e_DedicatedServerLauncher, "Port test: %d is no UDP port number", port);
        return false;
    }
    UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.IsValid())
    {
        CV_LOG(e_DataError, e_DedicatedServerLauncher, "Port test: no UDP socket: %s", ErrnoText(errno).c_str());
        return false;
    }
    if (!BindTo(socket.Get(), LocalAddress(host, port), "UDP", host, port))
        return false;
    // The request path names the port that the server is asked to probe.
    StartPortCheckingThread(server, "/udp.php?port=" + std::to_string(port));
    return AwaitUdpProbe(socket.Get());
}

bool TestTcpPort(const std::string& host, int port, const PortTestServer& server)
{
    if (!IsUsablePort(port))
    {
        CV_LOG(e_DataError, e_DedicatedServerLauncher, "Port test: %d is no TCP port number", port);
        return false;
    }
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.IsValid())
    {
        CV_LOG(e_DataError, e_DedicatedServerLauncher, "Port test: no TCP socket: %s", ErrnoText(errno).c_str());
        return false;
    }
    int nonBlocking = 1;
    // A non-blocking listener keeps accept4 from hanging when a connection reported by poll is
    // gone again; a failure here is only traced.
    if (::ioctl(listener.Get(), FIONBIO, &nonBlocking) != 0)
        cv::DebugTrace("ioctlsocket failed");
    // Our side closes the probe connection first and keeps its port in TIME_WAIT for a
    // minute; without this a second test of the port within that minute could not bind.
    // On Linux it never lets two listeners share a port, so a port in use still fails.
    int reuse = 1;
    ::setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    if (!BindTo(listener.Get(), LocalAddress(host, port), "TCP", host, port))
        return false;
    if (::listen(listener.Get(), TCPTEST_Backlog) != 0)
    {
        CV_LOG(e_DataError, e_DedicatedServerLauncher, "Port test: cannot listen on TCP port %d: %s", port,
               ErrnoText(errno).c_str());
        return false;
    }
    StartPortCheckingThread(server, "/tcp.php?port=" + std::to_string(port));
    // One deadline covers both accepting the connection and reading the probe.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(TCPTEST_DeadlineMs);
    UniqueFd connection = AcceptBefore(listener.Get(), deadline);
    // The listener is closed once one connection, or none, is in hand, so no further connections
    // are taken.
    listener.Reset();
    return connection.IsValid() && AwaitTcpProbe(connection.Get(), deadline);
}
}  // namespace dsl
