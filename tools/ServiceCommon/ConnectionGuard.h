#pragma once
// Keeps a service's connections within its limits whatever clients do: it decides on each
// client the HTTP library accepts (the library's accept policy), cuts off requests that miss
// their deadline (a sweeper thread, ten times a second: the library's own time-out only
// counts idle time, which a client sending a byte a second never reaches), and logs every
// client refused or cut off, a few lines a second (ThrottledLog).
//
// Thread-safe. Sockets are shut down while the table's lock is held, and the library tells
// of a closed connection (Closed) before it closes its socket, so a socket number is never
// shut down after it was closed and reused.

#include "ServiceCommon/ConnectionTable.h"
#include "ServiceCommon/ServiceLimits.h"
#include "ServiceCommon/ThrottledLog.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>

namespace services
{
// "a.b.c.d:port" of a connection's client.
std::string EndpointText(ConnectionKey key);

class ConnectionGuard
{
public:
    explicit ConnectionGuard(const ServiceLimits& limits);
    ~ConnectionGuard() { StopSweeping(); }
    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;

    void StartSweeping();
    void StopSweeping();

    // Whether the client at `address` may connect; a refusal is logged.
    bool Admit(const sockaddr* address);
    // The library has set the connection up on socket `fd`.
    void Started(ConnectionKey key, int fd);
    void Closed(ConnectionKey key);
    void HeadersReceived(ConnectionKey key);
    void RequestReceived(ConnectionKey key);

    // Logs "Refused <client>: <reason>".
    void Refused(ConnectionKey key, std::string_view reason);
    // Shuts the connection down (when its request is not whole yet) and logs it as refused.
    void CutOff(ConnectionKey key, std::string_view reason);
    // A complaint of the HTTP library, which clients can cause at will too.
    void LibraryMessage(std::string_view text);

    // At a stop: every request not whole yet is cut off, then answers being made are
    // waited for, up to `limit`.
    void CutOffUnfinished();
    void WaitForAnswersToGoOut(std::chrono::seconds limit);
    // Lines left out of the log and the counts of the whole run.
    void LogSummary();

private:
    void Sweep();

    const ServiceLimits m_Limits;
    ThrottledLog m_Refusals{"refusals", 5};
    ThrottledLog m_LibraryMessages{"HTTP library messages", 2};
    std::mutex m_TableMutex;
    ConnectionTable m_Table;

    std::mutex m_SweeperMutex;
    std::condition_variable m_SweeperWake;
    bool m_SweeperStopping = false;
    std::thread m_Sweeper;
};
}  // namespace services
