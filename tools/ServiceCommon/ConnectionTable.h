#pragma once
// Which connections a service holds, and the decisions about them: whether a new client is
// admitted, whose request is overdue. The HTTP library accepts the connections; this table
// is asked first, so that every refusal is known by its client's address and can be logged
// (the library's own limits turn clients away without saying whom).
//
// Admission, in order:
// - at most `maxPerAddress` connections from one address: a client over it is refused;
// - at most `maxConnections` in all: when they are all taken, the newcomer takes the place
//   of the oldest connection still sending its header section (idle and slow clients are
//   there, honest ones pass through in milliseconds); when none is, it is refused.
// A connection whose request is not whole `requestTimeout` after its admission is overdue.
// So at most maxConnections + s_MaxEvictionsInProgress connections exist at once.
//
// Not thread-safe; told the time, touches no socket: the caller shuts the returned sockets
// down while it still holds the lock that guards the table, so a socket can never be closed
// and its number reused between the decision and the shutdown.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace services
{
// A connection by its client's endpoint: IPv4 address (host order) and port.
using ConnectionKey = uint64_t;
constexpr ConnectionKey MakeConnectionKey(uint32_t address, uint16_t port)
{
    return (static_cast<ConnectionKey>(address) << 16) | port;
}
constexpr uint32_t AddressOfKey(ConnectionKey key) { return static_cast<uint32_t>(key >> 16); }

enum class AdmissionVerdict
{
    e_Admitted,
    e_OverAddressLimit,
    e_OverTotalLimit,
};

struct Admission
{
    AdmissionVerdict m_Verdict = AdmissionVerdict::e_Admitted;
    // When the newcomer took an older connection's place: that connection's socket, to be
    // shut down, and its key; -1 otherwise.
    int m_EvictedFd = -1;
    ConnectionKey m_Evicted = 0;
};

struct DroppedConnection
{
    ConnectionKey m_Key = 0;
    int m_Fd = -1;
};

struct ConnectionCounts
{
    uint64_t m_Admitted = 0;
    uint64_t m_RefusedOverAddressLimit = 0;
    uint64_t m_RefusedOverTotalLimit = 0;
    uint64_t m_Evicted = 0;   // made room for a newcomer
    uint64_t m_Overdue = 0;   // dropped at the request deadline
};

class ConnectionTable
{
public:
    using Clock = std::chrono::steady_clock;

    // Connections being shut down still hold memory until the library has closed them (a
    // matter of milliseconds); at most this many evictions may be in progress at once.
    static constexpr uint32_t s_MaxEvictionsInProgress = 64;
    // An admission the library never started (it failed to set the connection up) is
    // forgotten after this long.
    static constexpr std::chrono::seconds s_StartGrace{5};

    ConnectionTable(uint32_t maxConnections, uint32_t maxPerAddress, Clock::duration requestTimeout);

    Admission Admit(ConnectionKey key, Clock::time_point now);
    // The library has set the connection up on socket `fd`.
    void Started(ConnectionKey key, int fd, Clock::time_point now);
    void HeadersReceived(ConnectionKey key);
    // The request is whole: its deadline no longer applies.
    void RequestReceived(ConnectionKey key);
    // False when the connection was not in the table.
    bool Closed(ConnectionKey key);

    // Connections whose request is overdue, now marked as being dropped.
    std::vector<DroppedConnection> TakeOverdue(Clock::time_point now);
    // That connection, when its request is not whole yet, now marked as being dropped.
    std::vector<DroppedConnection> TakeConnection(ConnectionKey key);
    // Every connection whose request is not whole yet, now marked as being dropped (at a stop).
    std::vector<DroppedConnection> TakeUnfinished();

    size_t Size() const { return m_Connections.size(); }
    // Connections whose request is whole and whose answer has not gone out yet.
    size_t CountAnswering() const;
    const ConnectionCounts& Counts() const { return m_Counts; }

private:
    enum class Phase
    {
        e_Admitted,  // not yet started by the library
        e_Headers,
        e_Body,
        e_Received,
        e_Dropping,
    };
    struct Connection
    {
        Clock::time_point m_AdmittedAt;
        int m_Fd = -1;
        Phase m_Phase = Phase::e_Admitted;
        bool m_Evicted = false;
    };

    bool FindEvictionVictim(ConnectionKey& victim) const;
    // Removes the entry and its counts; the entry after it.
    std::unordered_map<ConnectionKey, Connection>::iterator Forget(
        std::unordered_map<ConnectionKey, Connection>::iterator entry);

    uint32_t m_MaxConnections;
    uint32_t m_MaxPerAddress;
    Clock::duration m_RequestTimeout;
    std::unordered_map<ConnectionKey, Connection> m_Connections;
    std::unordered_map<uint32_t, uint32_t> m_PerAddress;
    // Connections counted against the limit: all but the evicted ones, which are bounded
    // apart. One cut off at its deadline still counts until it is closed.
    uint32_t m_Holding = 0;
    uint32_t m_EvictionsInProgress = 0;
    ConnectionCounts m_Counts;
};
}  // namespace services
