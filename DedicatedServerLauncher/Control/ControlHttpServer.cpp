/*
 * Serves the launcher's control interface with libmicrohttpd on one IPv4 address, over TLS when a
 * certificate is given. HandleAccess gathers each request, limits its header section and body, and
 * passes the whole request to the caller's HttpHandler. QueueResponse sends the result either as a
 * copied body or as an event stream that ReadStream drains, parking the connection until the
 * stream's waker resumes it. NotifyConnection, SetWaiting and RequestCompleted track how long each
 * connection has owed a complete request. A separate thread, EnforceDeadlines, shuts down
 * connections that owe one for too long. All of these share one State under its m_Lock, which
 * Start creates and Stop takes down in a fixed order.
 */
#include "Control/ControlHttpServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <thread>

#include "Debug/Logger.h"

namespace dsl
{
namespace
{
using Clock = std::chrono::steady_clock;

// Number of threads the library runs to serve connections, so handlers can run on several threads
// at once.
constexpr unsigned HTTP_ThreadPool = 4;
// Room for the largest header section allowed, the request line and the library's own
// bookkeeping; what a connection can make the server hold is bounded by it.
constexpr size_t HTTP_ConnectionMemory = 64 * 1024;

// Short text for the JSON body of an error response, with "error" for any status not listed.
const char* StatusText(int status)
{
    switch (status)
    {
    case 400: return "bad request";
    case 401: return "a valid token is needed: see control.json, or run dslctl panel-url";
    case 404: return "no such thing";
    case 405: return "method not allowed";
    case 413: return "request body too large";
    case 431: return "request header fields too large";
    case 503: return "too many event streams";
    default: return "error";
    }
}

// Each line of the request's header section, as the client sent it: "name: value".
struct HeaderCount
{
    size_t m_Bytes = 0;
    size_t m_Lines = 0;
};

// Estimates the header section's size as sent, adding 4 bytes per line for ": " and the CRLF. For
// example, "Host: a" counts 4 + 1 + 4 = 9 bytes.
enum MHD_Result CountHeader(void* cls, enum MHD_ValueKind, const char* key, const char* value)
{
    HeaderCount& count = *static_cast<HeaderCount*>(cls);
    count.m_Bytes += std::strlen(key) + (value != nullptr ? std::strlen(value) : 0) + 4;
    ++count.m_Lines;
    return MHD_YES;
}

// Lower-cases names so Header() can be asked in lower case. With repeated names, the last value
// wins.
enum MHD_Result CollectHeader(void* cls, enum MHD_ValueKind, const char* key, const char* value)
{
    auto& headers = *static_cast<std::map<std::string, std::string>*>(cls);
    std::string name = key;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    headers[name] = value != nullptr ? value : "";
    return MHD_YES;
}

// Query argument names are kept as sent. With repeated names, the last value wins.
enum MHD_Result CollectArgument(void* cls, enum MHD_ValueKind, const char* key, const char* value)
{
    auto& arguments = *static_cast<std::map<std::string, std::string>*>(cls);
    arguments[key] = value != nullptr ? value : "";
    return MHD_YES;
}

std::string ClientAddress(struct MHD_Connection* connection)
{
    // Only IPv4 clients give an address; anything else gives an empty string.
    const union MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (info == nullptr || info->client_addr == nullptr || info->client_addr->sa_family != AF_INET)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_addr, text, sizeof(text));
    return text;
}
}  // namespace

// Expects the name in lower case, as CollectHeader stored it. An absent header gives an empty
// string.
std::string HttpRequest::Header(const std::string& lowerCaseName) const
{
    const auto found = m_Headers.find(lowerCaseName);
    return found != m_Headers.end() ? found->second : std::string();
}

// One connection: its socket, and since when it owes the server a complete request.
struct ControlHttpServer::Connection
{
    // -1 when the descriptor is unknown, or once the deadline thread has shut it down.
    int m_Socket = -1;
    Clock::time_point m_WaitingSince;
    // True from connection start and after each response, false while a complete request is
    // answered.
    bool m_Waiting = true;
};

// One request while it arrives.
struct RequestInProgress
{
    HttpRequest m_Request;
    bool m_TooLarge = false;
    bool m_Started = false;
};

// An event stream attached to its connection: parked (suspended) while it has nothing.
struct StreamAttachment
{
    // Shared with the handler that fills it; ReadStream takes its bytes.
    std::shared_ptr<EventStream> m_Stream;
    struct MHD_Connection* m_Connection = nullptr;
    // Guards m_Suspended and m_Closing between the library's thread, the waker and Stop.
    std::mutex m_Lock;
    bool m_Suspended = false;
    // Set by Stop so the next read ends the stream.
    bool m_Closing = false;
    struct ControlHttpServer::State* m_State = nullptr;
};

// Lives in a shared_ptr that Start creates. m_Lock guards the connection list, the stream list and
// m_Stopping, and m_Changed wakes the deadline thread.
struct ControlHttpServer::State
{
    HttpLimits m_Limits;
    HttpHandler m_Handler;
    std::mutex m_Lock;
    std::vector<Connection*> m_Connections;
    std::vector<std::shared_ptr<StreamAttachment>> m_Streams;
    std::condition_variable m_Changed;
    bool m_Stopping = false;
    std::thread m_Deadlines;
};

namespace
{
// Resumes only a connection that ReadStream suspended. Under the same lock, a wake cannot slip in
// between ReadStream's empty Take and its suspend.
void Wake(StreamAttachment& attachment)
{
    std::lock_guard<std::mutex> lock(attachment.m_Lock);
    if (!attachment.m_Suspended)
        return;
    attachment.m_Suspended = false;
    MHD_resume_connection(attachment.m_Connection);
}

// Returns the bytes taken, or end of stream when closing or when the stream has ended. Otherwise
// it suspends the connection and returns 0 until Wake resumes it.
ssize_t ReadStream(void* cls, uint64_t, char* buffer, size_t max)
{
    // cls is the heap shared_ptr created in QueueResponse.
    StreamAttachment& attachment = **static_cast<std::shared_ptr<StreamAttachment>*>(cls);
    std::lock_guard<std::mutex> lock(attachment.m_Lock);
    if (attachment.m_Closing)
        return MHD_CONTENT_READER_END_OF_STREAM;
    bool ended = false;
    const size_t taken = attachment.m_Stream->Take(buffer, max, ended);
    if (taken > 0)
        return static_cast<ssize_t>(taken);
    if (ended)
        return MHD_CONTENT_READER_END_OF_STREAM;
    // Nothing yet: the connection waits outside the library's loop until woken.
    attachment.m_Suspended = true;
    MHD_suspend_connection(attachment.m_Connection);
    return 0;
}

// Called once the response is freed. It drops the attachment from the server's list and deletes
// the holder, while other shared_ptrs, such as Stop's copy, may keep the attachment alive.
void FreeStream(void* cls)
{
    auto* holder = static_cast<std::shared_ptr<StreamAttachment>*>(cls);
    {
        std::lock_guard<std::mutex> lock((*holder)->m_State->m_Lock);
        auto& streams = (*holder)->m_State->m_Streams;
        streams.erase(std::remove(streams.begin(), streams.end(), *holder), streams.end());
    }
    delete holder;
}

void AddCommonHeaders(struct MHD_Response* response)
{
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    MHD_add_response_header(response, "Cache-Control", "no-store");
}

// The body is copied into the response, and destroying it after queueing only drops this
// function's reference.
enum MHD_Result QueueSimple(struct MHD_Connection* connection, int status, const std::string& body, const char* type)
{
    struct MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr)
        return MHD_NO;
    MHD_add_response_header(response, "Content-Type", type);
    AddCommonHeaders(response);
    const enum MHD_Result result = MHD_queue_response(connection, static_cast<unsigned>(status), response);
    MHD_destroy_response(response);
    return result;
}

enum MHD_Result QueueError(struct MHD_Connection* connection, int status)
{
    // For example, 404 gives {"error": "no such thing"}.
    return QueueSimple(connection, status, std::string("{\"error\": \"") + StatusText(status) + "\"}", "application/json");
}

// On start, the connection is tracked with its socket and a waiting clock, and the record is
// stored as the socket context. On close, that record is removed and freed.
void NotifyConnection(void* cls, struct MHD_Connection* connection, void** socketContext, enum MHD_ConnectionNotificationCode code)
{
    ControlHttpServer::State& state = *static_cast<ControlHttpServer::State*>(cls);
    std::lock_guard<std::mutex> lock(state.m_Lock);
    if (code == MHD_CONNECTION_NOTIFY_STARTED)
    {
        auto* tracked = new ControlHttpServer::Connection;
        const union MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        // Without a descriptor the record stays at -1, and the deadline thread skips it.
        tracked->m_Socket = info != nullptr ? info->connect_fd : -1;
        tracked->m_WaitingSince = Clock::now();
        state.m_Connections.push_back(tracked);
        *socketContext = tracked;
        return;
    }
    auto* tracked = static_cast<ControlHttpServer::Connection*>(*socketContext);
    if (tracked == nullptr)
        return;
    // Gone from the list before the library closes the socket: the deadline thread never
    // touches a descriptor that may already belong to something else.
    state.m_Connections.erase(std::remove(state.m_Connections.begin(), state.m_Connections.end(), tracked), state.m_Connections.end());
    delete tracked;
    *socketContext = nullptr;
}

ControlHttpServer::Connection* TrackedConnection(struct MHD_Connection* connection)
{
    // Returns the record that NotifyConnection stored as the socket context.
    const union MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info != nullptr ? static_cast<ControlHttpServer::Connection*>(info->socket_context) : nullptr;
}

// Restarts the clock on every change, so a kept-alive connection gets a full deadline for its next
// request.
void SetWaiting(ControlHttpServer::State& state, struct MHD_Connection* connection, bool waiting)
{
    std::lock_guard<std::mutex> lock(state.m_Lock);
    ControlHttpServer::Connection* tracked = TrackedConnection(connection);
    if (tracked == nullptr)
        return;
    tracked->m_Waiting = waiting;
    tracked->m_WaitingSince = Clock::now();
}

// A response sent: a kept-alive connection owes the next request within the deadline.
void RequestCompleted(void* cls, struct MHD_Connection* connection, void** requestContext, enum MHD_RequestTerminationCode)
{
    // Frees the per-request state that HandleAccess created.
    delete static_cast<RequestInProgress*>(*requestContext);
    *requestContext = nullptr;
    SetWaiting(*static_cast<ControlHttpServer::State*>(cls), connection, true);
}

// A stream gets an attachment, counted against the stream limit, plus a callback response. Any
// other response sends the handler's body. Both carry the common headers and then the handler's
// own headers.
enum MHD_Result QueueResponse(ControlHttpServer::State& state, struct MHD_Connection* connection, HttpResponse response)
{
    struct MHD_Response* answer = nullptr;
    if (response.m_Stream)
    {
        auto attachment = std::make_shared<StreamAttachment>();
        attachment->m_Stream = response.m_Stream;
        attachment->m_Connection = connection;
        attachment->m_State = &state;
        {
            std::lock_guard<std::mutex> lock(state.m_Lock);
            // For example, with m_EventStreams at 2 and two streams open, a third gets 503, as
            // does any stream once Stop has begun.
            if (state.m_Streams.size() >= state.m_Limits.m_EventStreams || state.m_Stopping)
                return QueueError(connection, 503);
            state.m_Streams.push_back(attachment);
        }
        // The library owns this heap copy and passes it to ReadStream and FreeStream.
        auto* holder = new std::shared_ptr<StreamAttachment>(attachment);
        // An unknown size makes the library stream the body in chunks of up to 4096 bytes as
        // ReadStream supplies them.
        answer = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, ReadStream, holder, FreeStream);
        if (answer == nullptr)
        {
            // Also removes the attachment pushed into the list just above.
            FreeStream(holder);
            return MHD_NO;
        }
        // Weak: the stream outlives neither its connection nor the server.
        response.m_Stream->SetWaker([weak = std::weak_ptr<StreamAttachment>(attachment)] {
            // Once the attachment is gone, the waker does nothing.
            if (const std::shared_ptr<StreamAttachment> attached = weak.lock())
                Wake(*attached);
        });
    }
    else
    {
        answer = MHD_create_response_from_buffer(response.m_Body.size(), response.m_Body.data(), MHD_RESPMEM_MUST_COPY);
        if (answer == nullptr)
            return MHD_NO;
    }
    MHD_add_response_header(answer, "Content-Type", response.m_ContentType.c_str());
    AddCommonHeaders(answer);
    for (const auto& [name, value] : response.m_Headers)
        MHD_add_response_header(answer, name.c_str(), value.c_str());
    const enum MHD_Result result = MHD_queue_response(connection, static_cast<unsigned>(response.m_Status), answer);
    MHD_destroy_response(answer);
    return result;
}

// The library calls this first with no request state, when only the headers are known. It then
// calls it with each body chunk, and finally with an upload size of 0 once the request is
// complete.
enum MHD_Result HandleAccess(void* cls, struct MHD_Connection* connection, const char* url, const char* method, const char*,
                             const char* uploadData, size_t* uploadSize, void** requestContext)
{
    ControlHttpServer::State& state = *static_cast<ControlHttpServer::State*>(cls);
    auto* request = static_cast<RequestInProgress*>(*requestContext);
    if (request == nullptr)
    {
        request = new RequestInProgress;
        *requestContext = request;
        // The header section is judged before any body is read.
        HeaderCount count;
        MHD_get_connection_values(connection, MHD_HEADER_KIND, CountHeader, &count);
        // For example, with m_HeaderLines at 50, a request with 51 header lines gets 431 and its
        // body is never read.
        if (count.m_Bytes > state.m_Limits.m_HeaderBytes || count.m_Lines > state.m_Limits.m_HeaderLines)
            return QueueError(connection, 431);
        request->m_Request.m_Method = method;
        request->m_Request.m_Path = url;
        request->m_Request.m_ClientAddress = ClientAddress(connection);
        MHD_get_connection_values(connection, MHD_HEADER_KIND, CollectHeader, &request->m_Request.m_Headers);
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, CollectArgument, &request->m_Request.m_Query);
        return MHD_YES;
    }
    // A chunk that would pass the body limit is dropped and the request is flagged. The flag stays
    // set, so the answer is 413. Setting *uploadSize to 0 tells the library the chunk was
    // consumed.
    if (*uploadSize > 0)
    {
        if (request->m_Request.m_Body.size() + *uploadSize > state.m_Limits.m_BodyBytes)
            request->m_TooLarge = true;
        else
            request->m_Request.m_Body.append(uploadData, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
    }
    // The whole request is here: no deadline while it is answered.
    SetWaiting(state, connection, false);
    if (request->m_TooLarge)
        return QueueError(connection, 413);
    // The handler runs on one of the library's threads, with the request gathered above.
    return QueueResponse(state, connection, state.m_Handler(request->m_Request));
}

void LogFromLibrary(void*, const char* format, va_list arguments)
{
    char text[512];
    // Lines longer than 512 bytes are cut.
    std::vsnprintf(text, sizeof(text), format, arguments);
    // The library's lines end with a line break of their own.
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    static std::atomic<int> s_Logged{0};
    static std::atomic<int64_t> s_Second{0};
    const int64_t second = std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
    // The first line in a new second of the steady clock resets the count. For example, 8 lines
    // within one second log only 5.
    if (s_Second.exchange(second) != second)
        s_Logged = 0;
    // A flood of refused clients must not flood the log.
    if (++s_Logged <= 5)
        CV_LOG(cv::e_DataWarning, cv::e_DedicatedServerLauncher, "Control interface: %s", line);
}

// Ends connections that owe a request for longer than the deadline: the library's own
// time-out is an idle one, which a client sending a byte now and then never meets.
void EnforceDeadlines(ControlHttpServer::State& state)
{
    // Checks every 250 ms, or sooner when Stop notifies, until m_Stopping is set. For example,
    // with m_RequestSeconds at 10, a connection that has owed a request for 10.3 s is cut at the
    // next check.
    std::unique_lock<std::mutex> lock(state.m_Lock);
    while (!state.m_Stopping)
    {
        state.m_Changed.wait_for(lock, std::chrono::milliseconds(250));
        const Clock::time_point now = Clock::now();
        const auto deadline = std::chrono::seconds(state.m_Limits.m_RequestSeconds);
        for (ControlHttpServer::Connection* connection : state.m_Connections)
        {
            // The socket is shut down rather than closed, so the library sees the connection end
            // and closes it itself. Setting it to -1 means it is shut down only once.
            if (connection->m_Waiting && connection->m_Socket >= 0 && now - connection->m_WaitingSince > deadline)
            {
                ::shutdown(connection->m_Socket, SHUT_RDWR);
                connection->m_Socket = -1;
            }
        }
    }
}
}  // namespace

ControlHttpServer::ControlHttpServer() = default;

ControlHttpServer::~ControlHttpServer()
{
    // Stops the daemon and the deadline thread before the object goes.
    Stop();
}

// Any running server is stopped first. The address must be IPv4 text. A non-empty certificate
// turns TLS on. On failure, error says why and no state is kept.
bool ControlHttpServer::Start(const std::string& address, uint16_t port, const std::string& certificatePem,
                              const std::string& keyPem, const HttpLimits& limits, HttpHandler handler, std::string& error)
{
    Stop();
    sockaddr_in bind{};
    bind.sin_family = AF_INET;
    bind.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &bind.sin_addr) != 1)
    {
        error = "'" + address + "' is not an IPv4 address";
        return false;
    }
    m_State = std::make_shared<State>();
    m_State->m_Limits = limits;
    m_State->m_Handler = std::move(handler);

    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    const bool tls = !certificatePem.empty();
    if (tls)
        flags |= MHD_USE_TLS;
    State* state = m_State.get();
    // Without TLS, the MHD_OPTION_END in place of the certificate option ends the list, so the
    // certificate and key arguments after it are ignored.
    m_Daemon = MHD_start_daemon(
        flags, port, nullptr, nullptr, HandleAccess, state, MHD_OPTION_SOCK_ADDR, reinterpret_cast<const sockaddr*>(&bind),
        MHD_OPTION_THREAD_POOL_SIZE, HTTP_ThreadPool, MHD_OPTION_CONNECTION_LIMIT, limits.m_Connections,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.m_ConnectionsPerAddress, MHD_OPTION_CONNECTION_TIMEOUT, limits.m_RequestSeconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, HTTP_ConnectionMemory, MHD_OPTION_NOTIFY_CONNECTION, NotifyConnection, state,
        MHD_OPTION_NOTIFY_COMPLETED, RequestCompleted, state, MHD_OPTION_EXTERNAL_LOGGER, LogFromLibrary, nullptr,
        tls ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END, certificatePem.c_str(), MHD_OPTION_HTTPS_MEM_KEY, keyPem.c_str(),
        MHD_OPTION_END);
    if (m_Daemon == nullptr)
    {
        error = "cannot listen on " + address + ":" + std::to_string(port) + (tls ? " with that certificate and key" : "");
        m_State.reset();
        return false;
    }
    // With port 0 the system picks one, and the real port is read back here.
    const union MHD_DaemonInfo* info = MHD_get_daemon_info(m_Daemon, MHD_DAEMON_INFO_BIND_PORT);
    m_Port = info != nullptr ? info->port : port;
    // Started only after the daemon is running, so it never checks connections of a server that
    // failed to start.
    m_State->m_Deadlines = std::thread([state] { EnforceDeadlines(*state); });
    return true;
}

// Marks the server stopping and ends parked streams, then joins the deadline thread, stops the
// daemon and drops the state. Calling it again, or before Start, does nothing.
void ControlHttpServer::Stop()
{
    if (!m_State)
        return;
    std::vector<std::shared_ptr<StreamAttachment>> streams;
    {
        std::lock_guard<std::mutex> lock(m_State->m_Lock);
        m_State->m_Stopping = true;
        // The list is copied so the stream locks below are taken after the state lock is released.
        // FreeStream takes the state lock from the library's threads.
        streams = m_State->m_Streams;
    }
    // Parked streams are woken to end, or the library would wait for them.
    for (const std::shared_ptr<StreamAttachment>& attachment : streams)
    {
        std::lock_guard<std::mutex> streamLock(attachment->m_Lock);
        attachment->m_Closing = true;
        // A suspended connection must be resumed, so that ReadStream runs again and sees
        // m_Closing.
        if (attachment->m_Suspended)
        {
            attachment->m_Suspended = false;
            MHD_resume_connection(attachment->m_Connection);
        }
    }
    m_State->m_Changed.notify_all();
    if (m_State->m_Deadlines.joinable())
        m_State->m_Deadlines.join();
    // Runs after the streams were released, so the library is not left waiting on a suspended
    // connection.
    if (m_Daemon != nullptr)
        MHD_stop_daemon(m_Daemon);
    m_Daemon = nullptr;
    m_State.reset();
    m_Port = 0;
}
}  // namespace dsl
