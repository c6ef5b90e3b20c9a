#pragma once
// The services' HTTP server: GNU libmicrohttpd's event loops (a small pool of threads, each
// with its own epoll set), held to limits that no client can get past:
//
// - Connections: the library asks the ConnectionGuard about each client it accepts (its
//   accept policy), so every refusal is known by address and logged. The library's own
//   connection limit stays set, far above, as a last line.
// - Time: a whole request (line, headers, body) must arrive within the request timeout from
//   acceptance. The library only knows idle time-outs, which a client sending a byte now and
//   then never reaches; the guard shuts the sockets of overdue requests down, and the
//   library, seeing their end, closes them.
// - Memory: the library's per-connection memory limit holds the header section, which the
//   server measures (bytes and lines) before the service sees the request: over the limits,
//   431. Bodies go to the service piece by piece and are never kept whole here.
//
// Work that may block runs on a WorkerPool while its connection is suspended, so the event
// loops never wait; when the pool is full, the client is answered 503 at once.

#include "Common/UniqueFd.h"
#include "ServiceCommon/ConnectionGuard.h"
#include "ServiceCommon/RequestHandler.h"
#include "ServiceCommon/ServiceLimits.h"
#include "ServiceCommon/WorkerPool.h"

#include <cstddef>
#include <string>
#include <string_view>

struct MHD_Connection;
struct MHD_Daemon;

namespace services
{
struct ServerSettings
{
    ServiceLimits m_Limits;
    size_t m_WorkerThreads = 4;
    size_t m_WorkerQueue = 0;  // jobs that may wait for a worker; more are answered 503
    std::string m_BusyAnswer = "busy, try again in a few seconds\n";
};

class HttpServer
{
public:
    HttpServer(const ServerSettings& settings, RequestHandler& handler);
    ~HttpServer() { Stop(); }
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Serves on the listening socket, which it takes over. False, with the reason on standard
    // error, when the library cannot start.
    bool Start(standin::UniqueFd listener);

    // In order: no new connections; requests still arriving are cut off; the work in progress
    // is finished and answered; then every connection is closed.
    void Stop();

private:
    // The library's callbacks, which hand over to the members below (in the .cpp file, so
    // that the library's header stays out of the services').
    struct Callbacks;
    friend struct Callbacks;

    void ConnectionStarted(MHD_Connection* connection, void** socketContext);
    // False when the request's query holds more parameters than the library can keep; the
    // connection is then cut off.
    bool QueryFits(ConnectionKey key, std::string_view target);
    // Logs the requests the library refused itself.
    void RequestEnded(const HttpRequest& request, MHD_Connection* connection);
    // False: the library is to close the connection.
    bool Handle(HttpRequest& request, const char* url, const char* method, const char* data, size_t* size);
    bool BeginRequest(HttpRequest& request, const char* url, const char* method);
    bool FinishRequest(HttpRequest& request);
    bool HeaderSectionTooLarge(const HttpRequest& request) const;
    bool SendAnswer(HttpRequest& request);

    ServerSettings m_Settings;
    RequestHandler& m_Handler;
    ConnectionGuard m_Guard;
    WorkerPool m_Workers;
    standin::UniqueFd m_Listener;
    MHD_Daemon* m_Daemon = nullptr;
};
}  // namespace services
