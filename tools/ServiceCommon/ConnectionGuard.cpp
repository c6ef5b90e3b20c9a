/*
 * Keeps a ConnectionTable behind m_TableMutex and turns its verdicts into socket shutdowns and
 * throttled log lines. Admit, Started, HeadersReceived, RequestReceived and Closed follow each
 * connection through the library's callbacks. The sweeper thread drops overdue connections every
 * 100 ms and, once a second, reports lines the logs held back. CutOffUnfinished,
 * WaitForAnswersToGoOut and LogSummary serve a stop. Shutdowns happen inside the table lock, while
 * log lines are written after it is released.
 */
#include "ServiceCommon/ConnectionGuard.h"

#include "ServiceCommon/RequestLog.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <vector>

namespace services
{
namespace
{
using Clock = ConnectionTable::Clock;

constexpr auto s_SweepInterval = std::chrono::milliseconds(100);
constexpr auto s_LeftOutReportInterval = std::chrono::seconds(1);
}  // namespace

std::string EndpointText(ConnectionKey key)
{
    in_addr address{};
    // The key holds the address in host order, as Admit builds it from ntohl, so htonl restores
    // network order for inet_ntop.
    address.s_addr = htonl(AddressOfKey(key));
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof(text));
    // The port is the key's low 16 bits.
    return std::string(text) + ":" + std::to_string(key & 0xFFFF);
}

ConnectionGuard::ConnectionGuard(const ServiceLimits& limits)
    : m_Limits(limits), m_Table(limits.m_MaxConnections, limits.m_MaxPerAddress, limits.m_RequestTimeout)
{
}

void ConnectionGuard::StartSweeping()
{
    // StopSweeping, which the destructor also runs, joins this thread.
    m_Sweeper = std::thread([this] { Sweep(); });
}

void ConnectionGuard::StopSweeping()
{
    {
        const std::lock_guard<std::mutex> lock(m_SweeperMutex);
        // The flag is set under m_SweeperMutex so the sweeper cannot test it and then miss this
        // notify.
        m_SweeperStopping = true;
    }
    m_SweeperWake.notify_all();
    if (m_Sweeper.joinable())
        m_Sweeper.join();
}

bool ConnectionGuard::Admit(const sockaddr* address)
{
    // Only IPv4 clients are taken; IPv6 or a missing address is refused without a log line.
    if (address == nullptr || address->sa_family != AF_INET)
        return false;
    const auto* client = reinterpret_cast<const sockaddr_in*>(address);
    const ConnectionKey key = MakeConnectionKey(ntohl(client->sin_addr.s_addr), ntohs(client->sin_port));
    Admission admission;
    {
        const std::lock_guard<std::mutex> lock(m_TableMutex);
        admission = m_Table.Admit(key, Clock::now());
        if (admission.m_EvictedFd >= 0)
            ::shutdown(admission.m_EvictedFd, SHUT_RDWR);
    }
    switch (admission.m_Verdict)
    {
    case AdmissionVerdict::e_OverAddressLimit:
        Refused(key, "over the limit of " + std::to_string(m_Limits.m_MaxPerAddress) + " connections per address");
        return false;
    case AdmissionVerdict::e_OverTotalLimit:
        Refused(key, "over the limit of " + std::to_string(m_Limits.m_MaxConnections) +
                         " connections, all with requests under way");
        return false;
    case AdmissionVerdict::e_Admitted:
        break;
    }
    if (admission.m_EvictedFd >= 0)
        m_Refusals.Write("Dropped " + EndpointText(admission.m_Evicted) + ": the oldest of " +
                         std::to_string(m_Limits.m_MaxConnections) +
                         " connections still sending its header section, to make room");
    return true;
}

void ConnectionGuard::Started(ConnectionKey key, int fd)
{
    const std::lock_guard<std::mutex> lock(m_TableMutex);
    m_Table.Started(key, fd, Clock::now());
}

void ConnectionGuard::Closed(ConnectionKey key)
{
    const std::lock_guard<std::mutex> lock(m_TableMutex);
    m_Table.Closed(key);
}

void ConnectionGuard::HeadersReceived(ConnectionKey key)
{
    const std::lock_guard<std::mutex> lock(m_TableMutex);
    m_Table.HeadersReceived(key);
}

void ConnectionGuard::RequestReceived(ConnectionKey key)
{
    const std::lock_guard<std::mutex> lock(m_TableMutex);
    m_Table.RequestReceived(key);
}

void ConnectionGuard::Refused(ConnectionKey key, std::string_view reason)
{
    m_Refusals.Write("Refused " + EndpointText(key) + ": " + std::string(reason));
}

void ConnectionGuard::CutOff(ConnectionKey key, std::string_view reason)
{
    {
        const std::lock_guard<std::mutex> lock(m_TableMutex);
        // Whatever TakeConnection hands back, possibly nothing, is shut down, and the refusal is
        // logged either way.
        for (const DroppedConnection& dropped : m_Table.TakeConnection(key))
            ::shutdown(dropped.m_Fd, SHUT_RDWR);
    }
    Refused(key, reason);
}

void ConnectionGuard::LibraryMessage(std::string_view text)
{
    m_LibraryMessages.Write("HTTP library: " + std::string(text));
}

void ConnectionGuard::CutOffUnfinished()
{
    const std::lock_guard<std::mutex> lock(m_TableMutex);
    for (const DroppedConnection& connection : m_Table.TakeUnfinished())
        ::shutdown(connection.m_Fd, SHUT_RDWR);
}

void ConnectionGuard::WaitForAnswersToGoOut(std::chrono::seconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    // Polls every 20 ms and returns as soon as no connection is answering; otherwise it gives up
    // at the deadline.
    while (Clock::now() < deadline)
    {
        {
            const std::lock_guard<std::mutex> lock(m_TableMutex);
            if (m_Table.CountAnswering() == 0)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void ConnectionGuard::LogSummary()
{
    m_Refusals.ReportAllLeftOut();
    m_LibraryMessages.ReportAllLeftOut();
    ConnectionCounts counts;
    {
        const std::lock_guard<std::mutex> lock(m_TableMutex);
        // The counts are copied under the lock, so the long line is built without holding it.
        counts = m_Table.Counts();
    }
    LogLine("Connections: " + std::to_string(counts.m_Admitted) + " admitted, " +
            std::to_string(counts.m_RefusedOverAddressLimit) + " refused over the address limit, " +
            std::to_string(counts.m_RefusedOverTotalLimit) + " refused over the total limit, " +
            std::to_string(counts.m_Evicted) + " dropped to make room, " + std::to_string(counts.m_Overdue) +
            " dropped at the request deadline");
}

void ConnectionGuard::Sweep()
{
    // Built once: a count of 10 gives ": no whole request within 10 s".
    const std::string lateText = ": no whole request within " + std::to_string(m_Limits.m_RequestTimeout.count()) + " s";
    Clock::time_point nextReport = Clock::now() + s_LeftOutReportInterval;
    // This thread holds m_SweeperMutex except while wait_for sleeps, which is when StopSweeping
    // can take it.
    std::unique_lock<std::mutex> sweeperLock(m_SweeperMutex);
    while (!m_SweeperStopping)
    {
        // Wakes every 100 ms, or at once on a stop; after the stop wake one last sweep runs before
        // the loop ends.
        m_SweeperWake.wait_for(sweeperLock, s_SweepInterval, [this] { return m_SweeperStopping; });
        const Clock::time_point now = Clock::now();
        std::vector<DroppedConnection> overdue;
        {
            const std::lock_guard<std::mutex> lock(m_TableMutex);
            overdue = m_Table.TakeOverdue(now);
            for (const DroppedConnection& connection : overdue)
                ::shutdown(connection.m_Fd, SHUT_RDWR);
        }
        for (const DroppedConnection& connection : overdue)
            m_Refusals.Write("Dropped " + EndpointText(connection.m_Key) + lateText);
        // Reports held-back lines at most once a second: with 100 ms sweeps, the first sweep at or
        // past nextReport fires the report.
        if (now >= nextReport)
        {
            m_Refusals.ReportLeftOut();
            m_LibraryMessages.ReportLeftOut();
            nextReport = now + s_LeftOutReportInterval;
        }
    }
}
}  // namespace services
