/*
 * Tracks each client endpoint's connection in a map, with a phase that moves from admitted to
 * headers, body and received, or to dropping when it is evicted, overdue or taken. Admit and
 * Started add counts, and Forget removes the same counts again: m_Holding counts the entries that
 * were not evicted, m_EvictionsInProgress the evicted ones, and m_PerAddress the entries per
 * address. Forget runs from Closed, from a repeated endpoint in Admit, and from the start-grace
 * sweep in TakeOverdue. Callers pass the time in; nothing here reads a clock.
 */
#include "ServiceCommon/ConnectionTable.h"

namespace services
{
ConnectionTable::ConnectionTable(uint32_t maxConnections, uint32_t maxPerAddress, Clock::duration requestTimeout)
    : m_MaxConnections(maxConnections), m_MaxPerAddress(maxPerAddress), m_RequestTimeout(requestTimeout)
{
}

Admission ConnectionTable::Admit(ConnectionKey key, Clock::time_point now)
{
    // The same endpoint again means the library dropped the earlier connection unstarted.
    if (const auto stale = m_Connections.find(key); stale != m_Connections.end())
        Forget(stale);

    Admission admission;
    const auto perAddress = m_PerAddress.find(AddressOfKey(key));
    // The address limit is checked before the total, so a client over its own limit never evicts
    // anyone; with maxPerAddress 4 and four entries from one address, a fifth is refused even when
    // the table has room.
    if (perAddress != m_PerAddress.end() && perAddress->second >= m_MaxPerAddress)
    {
        ++m_Counts.m_RefusedOverAddressLimit;
        admission.m_Verdict = AdmissionVerdict::e_OverAddressLimit;
        return admission;
    }
    if (m_Holding >= m_MaxConnections)
    {
        ConnectionKey victim = 0;
        // Only connections still in e_Headers can be victims, and no more than
        // s_MaxEvictionsInProgress may be on their way out.
        if (m_EvictionsInProgress >= s_MaxEvictionsInProgress || !FindEvictionVictim(victim))
        {
            ++m_Counts.m_RefusedOverTotalLimit;
            admission.m_Verdict = AdmissionVerdict::e_OverTotalLimit;
            return admission;
        }
        // An evicted connection makes room at once; the few being closed are bounded apart.
        Connection& evicted = m_Connections[victim];
        evicted.m_Phase = Phase::e_Dropping;
        evicted.m_Evicted = true;
        // The entry now counts against m_EvictionsInProgress; since m_Evicted is set, Forget
        // lowers that count instead of m_Holding.
        --m_Holding;
        ++m_EvictionsInProgress;
        ++m_Counts.m_Evicted;
        admission.m_EvictedFd = evicted.m_Fd;
        admission.m_Evicted = victim;
    }
    // The socket stays -1 until Started reports it.
    m_Connections[key] = Connection{now, -1, Phase::e_Admitted, false};
    ++m_PerAddress[AddressOfKey(key)];
    ++m_Holding;
    ++m_Counts.m_Admitted;
    return admission;
}

void ConnectionTable::Started(ConnectionKey key, int fd, Clock::time_point now)
{
    auto entry = m_Connections.find(key);
    if (entry == m_Connections.end())
    {
        // Admitted so long ago that the admission was forgotten: hold it all the same, the
        // library has it.
        entry = m_Connections.emplace(key, Connection{now, -1, Phase::e_Admitted, false}).first;
        ++m_PerAddress[AddressOfKey(key)];
        ++m_Holding;
    }
    entry->second.m_Fd = fd;
    // Only an entry that was just admitted moves on to e_Headers, so an entry already marked as
    // dropping keeps that phase.
    if (entry->second.m_Phase == Phase::e_Admitted)
        entry->second.m_Phase = Phase::e_Headers;
}

void ConnectionTable::HeadersReceived(ConnectionKey key)
{
    const auto entry = m_Connections.find(key);
    // Moves only from e_Headers, so a late notice cannot revive a dropped connection.
    if (entry != m_Connections.end() && entry->second.m_Phase == Phase::e_Headers)
        entry->second.m_Phase = Phase::e_Body;
}

void ConnectionTable::RequestReceived(ConnectionKey key)
{
    const auto entry = m_Connections.find(key);
    if (entry != m_Connections.end() && entry->second.m_Phase != Phase::e_Dropping)
        entry->second.m_Phase = Phase::e_Received;
}

bool ConnectionTable::Closed(ConnectionKey key)
{
    const auto entry = m_Connections.find(key);
    if (entry == m_Connections.end())
        return false;
    Forget(entry);
    return true;
}

size_t ConnectionTable::CountAnswering() const
{
    size_t answering = 0;
    for (const auto& entry : m_Connections)
    {
        if (entry.second.m_Phase == Phase::e_Received)
            ++answering;
    }
    return answering;
}

// Age is measured from admission, not from Started. With a 30 s timeout, an entry admitted at t
// and still in e_Body at t+30 s is returned once; it is then e_Dropping and is skipped on later
// calls, yet it stays in the table until Closed.
std::vector<DroppedConnection> ConnectionTable::TakeOverdue(Clock::time_point now)
{
    std::vector<DroppedConnection> overdue;
    for (auto entry = m_Connections.begin(); entry != m_Connections.end();)
    {
        Connection& connection = entry->second;
        const Clock::duration age = now - connection.m_AdmittedAt;
        if (connection.m_Phase == Phase::e_Admitted && age >= s_StartGrace)
        {
            // An unstarted entry has no socket to return, so it is only forgotten; Forget hands
            // back the next iterator, so the loop can erase while it walks.
            entry = Forget(entry);
            continue;
        }
        if (age >= m_RequestTimeout && (connection.m_Phase == Phase::e_Headers || connection.m_Phase == Phase::e_Body))
        {
            connection.m_Phase = Phase::e_Dropping;
            ++m_Counts.m_Overdue;
            overdue.push_back({entry->first, connection.m_Fd});
        }
        ++entry;
    }
    return overdue;
}

// Unlike TakeOverdue, this does not add to m_Overdue.
std::vector<DroppedConnection> ConnectionTable::TakeConnection(ConnectionKey key)
{
    const auto entry = m_Connections.find(key);
    if (entry == m_Connections.end() ||
        (entry->second.m_Phase != Phase::e_Headers && entry->second.m_Phase != Phase::e_Body))
        return {};
    entry->second.m_Phase = Phase::e_Dropping;
    return {{key, entry->second.m_Fd}};
}

std::vector<DroppedConnection> ConnectionTable::TakeUnfinished()
{
    std::vector<DroppedConnection> unfinished;
    for (auto& [key, connection] : m_Connections)
    {
        if (connection.m_Phase != Phase::e_Headers && connection.m_Phase != Phase::e_Body)
            continue;
        connection.m_Phase = Phase::e_Dropping;
        unfinished.push_back({key, connection.m_Fd});
    }
    return unfinished;
}

// Linear scan; the strict comparison keeps the first of equal times met in the map's unspecified
// order, and victim is left untouched when nothing is found.
bool ConnectionTable::FindEvictionVictim(ConnectionKey& victim) const
{
    bool found = false;
    Clock::time_point oldest = Clock::time_point::max();
    for (const auto& [key, connection] : m_Connections)
    {
        if (connection.m_Phase == Phase::e_Headers && connection.m_AdmittedAt < oldest)
        {
            oldest = connection.m_AdmittedAt;
            victim = key;
            found = true;
        }
    }
    return found;
}

std::unordered_map<ConnectionKey, ConnectionTable::Connection>::iterator ConnectionTable::Forget(
    std::unordered_map<ConnectionKey, Connection>::iterator entry)
{
    if (entry->second.m_Evicted)
        --m_EvictionsInProgress;
    else
        --m_Holding;
    const auto perAddress = m_PerAddress.find(AddressOfKey(entry->first));
    // An address's count is erased at zero, so m_PerAddress holds only addresses with live
    // entries.
    if (perAddress != m_PerAddress.end() && --perAddress->second == 0)
        m_PerAddress.erase(perAddress);
    return m_Connections.erase(entry);
}
}  // namespace services
