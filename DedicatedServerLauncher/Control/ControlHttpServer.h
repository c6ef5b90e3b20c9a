#pragma once
// The control interface's HTTP(S) server, on GNU libmicrohttpd: a library made to face
// hostile clients, with the same limits as the public services (connections in all and
// per address, a whole request within a time, a bounded header section and memory per
// connection). Requests are answered on the library's threads by a handler; event
// streams (Server-Sent Events) are parked while they have nothing to send.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct MHD_Daemon;

namespace dsl
{
struct HttpLimits
{
    unsigned m_Connections = 1000;
    unsigned m_ConnectionsPerAddress = 16;
    unsigned m_RequestSeconds = 10;         // the whole request must arrive within this
    size_t m_HeaderBytes = 16 * 1024;       // larger header sections get 431
    size_t m_HeaderLines = 100;
    size_t m_BodyBytes = 1 << 20;           // larger bodies get 413
    size_t m_EventStreams = 32;             // open event streams at once
};

struct HttpRequest
{
    std::string m_Method;
    std::string m_Path;
    std::map<std::string, std::string> m_Query;
    std::map<std::string, std::string> m_Headers;  // names in small letters
    std::string m_Body;
    std::string m_ClientAddress;
    std::string Header(const std::string& lowerCaseName) const;
};

// A stream of Server-Sent Events for one client: bytes are taken out as they come.
class EventStream
{
public:
    virtual ~EventStream() = default;
    // Up to max bytes of what is ready; 0 with ended false when nothing is ready yet.
    virtual size_t Take(char* buffer, size_t max, bool& ended) = 0;
    // Called once: wake() makes the server ask Take again.
    virtual void SetWaker(std::function<void()> wake) = 0;
};

struct HttpResponse
{
    int m_Status = 200;
    std::string m_ContentType = "application/json";
    std::string m_Body;
    std::vector<std::pair<std::string, std::string>> m_Headers;
    std::shared_ptr<EventStream> m_Stream;  // set: an event stream instead of the body
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

class ControlHttpServer
{
public:
    ControlHttpServer();
    ~ControlHttpServer();
    ControlHttpServer(const ControlHttpServer&) = delete;
    ControlHttpServer& operator=(const ControlHttpServer&) = delete;

    // Listens on the IPv4 address and port (0: the system picks one); with a certificate
    // and key (PEM texts) it speaks HTTPS. False, with the reason, when it cannot.
    bool Start(const std::string& address, uint16_t port, const std::string& certificatePem, const std::string& keyPem,
               const HttpLimits& limits, HttpHandler handler, std::string& error);
    // Stops listening and ends every connection, event streams included.
    void Stop();
    uint16_t GetPort() const { return m_Port; }

    // Per-connection and per-server state, shared with the library's callbacks.
    struct Connection;
    struct State;

private:
    std::shared_ptr<State> m_State;
    MHD_Daemon* m_Daemon = nullptr;
    uint16_t m_Port = 0;
};
}  // namespace dsl
