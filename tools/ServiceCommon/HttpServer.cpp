#include "ServiceCommon/HttpServer.h"

#include "ServiceCommon/HttpRequest.h"
#include "ServiceCommon/RequestLog.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace services
{
namespace
{
// Two event loops: one busy with a large body or a burst of refusals leaves the other free.
constexpr unsigned s_EventThreads = 2;
// How long a stop waits for answers being made (probes end within 5 s, delays at once).
constexpr auto s_StopGrace = std::chrono::seconds(15);
// Descriptors beside the connections: listening socket, epoll sets, signalling pipes, probe
// sockets, report files, standard streams.
constexpr rlim_t s_OtherDescriptors = 256;

// Each connection holds a socket, and may hold a file (a report on its way in); without room
// for them all, the connection limit would be a lie.
bool EnsureDescriptorRoom(rlim_t connections)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return true;
    const rlim_t needed = 2 * connections + s_OtherDescriptors;
    if (limit.rlim_cur >= needed)
        return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed)
    {
        std::fprintf(stderr, "Cannot hold %llu connections: at most %llu files may be open (raise LimitNOFILE=)\n",
                     static_cast<unsigned long long>(connections), static_cast<unsigned long long>(limit.rlim_max));
        return false;
    }
    limit.rlim_cur = needed;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
    {
        std::fprintf(stderr, "Cannot raise the open-file limit to %llu: %s\n", static_cast<unsigned long long>(needed),
                     std::strerror(errno));
        return false;
    }
    return true;
}

const char* LibraryRefusalReason(unsigned status)
{
    return status == MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE ? "header section too large" : "malformed request";
}
}  // namespace

struct HttpServer::Callbacks
{
    static MHD_Result OnAccept(void* cls, const sockaddr* address, socklen_t)
    {
        return static_cast<HttpServer*>(cls)->m_Guard.Admit(address) ? MHD_YES : MHD_NO;
    }

    static void OnConnection(void* cls, MHD_Connection* connection, void** socketContext,
                             MHD_ConnectionNotificationCode code)
    {
        auto* server = static_cast<HttpServer*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED)
            server->ConnectionStarted(connection, socketContext);
        else
            server->m_Guard.Closed(static_cast<ConnectionKey>(reinterpret_cast<uintptr_t>(*socketContext)));
    }

    // The first the server learns of a request: its line, with the target as sent.
    static void* OnRequestLine(void* cls, const char* uri, MHD_Connection* connection)
    {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        const ConnectionKey key = info != nullptr ? reinterpret_cast<uintptr_t>(info->socket_context) : 0;
        const std::string target = uri != nullptr ? uri : "";
        if (!static_cast<HttpServer*>(cls)->QueryFits(key, target))
            return nullptr;
        return new (std::nothrow) HttpRequest(connection, key, target);
    }

    static MHD_Result OnRequest(void* cls, MHD_Connection*, const char* url, const char* method, const char*,
                                const char* data, size_t* size, void** context)
    {
        auto* request = static_cast<HttpRequest*>(*context);
        if (request == nullptr)
            return MHD_NO;
        return static_cast<HttpServer*>(cls)->Handle(*request, url, method, data, size) ? MHD_YES : MHD_NO;
    }

    static void OnRequestEnded(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode)
    {
        auto* request = static_cast<HttpRequest*>(*context);
        if (request == nullptr)
            return;
        static_cast<HttpServer*>(cls)->RequestEnded(*request, connection);
        delete request;
        *context = nullptr;
    }

    static void OnLibraryMessage(void* cls, const char* format, va_list arguments)
    {
        char text[512];
        std::vsnprintf(text, sizeof(text), format, arguments);
        std::string message = text;
        // Its refusals quote the HTML page they send; the status says enough.
        const size_t page = message.find(" ('<");
        const size_t pageEnd = message.find("')", page);
        if (page != std::string::npos && pageEnd != std::string::npos)
            message.erase(page, pageEnd + 2 - page);
        while (!message.empty() && message.back() == '\n')
            message.pop_back();
        static_cast<HttpServer*>(cls)->m_Guard.LibraryMessage(PrintableText(message, 300));
    }
};

HttpServer::HttpServer(const ServerSettings& settings, RequestHandler& handler)
    : m_Settings(settings),
      m_Handler(handler),
      m_Guard(settings.m_Limits),
      m_Workers(settings.m_WorkerThreads, settings.m_WorkerQueue)
{
}

bool HttpServer::Start(standin::UniqueFd listener)
{
    const ServiceLimits& limits = m_Settings.m_Limits;
    const unsigned connections = limits.m_MaxConnections + ConnectionTable::s_MaxEvictionsInProgress;
    if (!EnsureDescriptorRoom(connections))
        return false;
    m_Listener = std::move(listener);
    // The library divides its own connection limit among its threads; set so that no thread
    // ever reaches its share, it only stands behind the table's limits.
    const unsigned libraryLimit = connections * s_EventThreads;
    // The idle time-out only covers what the request deadline does not: the answer's way out.
    const unsigned idleSeconds = static_cast<unsigned>(2 * limits.m_RequestTimeout.count());
    const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    m_Daemon = MHD_start_daemon(
        flags, 0, &Callbacks::OnAccept, this, &Callbacks::OnRequest, this,
        // First, or the library uses its own logger for what the options below make it say.
        MHD_OPTION_EXTERNAL_LOGGER, &Callbacks::OnLibraryMessage, this,
        MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(m_Listener.Get()),
        MHD_OPTION_THREAD_POOL_SIZE, s_EventThreads,
        MHD_OPTION_CONNECTION_LIMIT, libraryLimit,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, ConnectionMemoryLimit(limits),
        MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds,
        MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::OnConnection, this,
        MHD_OPTION_URI_LOG_CALLBACK, &Callbacks::OnRequestLine, this,
        MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::OnRequestEnded, this,
        MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1,
        MHD_OPTION_END);
    if (m_Daemon == nullptr)
    {
        std::fprintf(stderr, "Cannot start the HTTP server (libmicrohttpd): %s\n", std::strerror(errno));
        return false;
    }
    m_Guard.StartSweeping();
    return true;
}

void HttpServer::Stop()
{
    if (m_Daemon == nullptr)
        return;
    MHD_quiesce_daemon(m_Daemon);
    m_Listener.Reset();
    m_Guard.CutOffUnfinished();
    m_Workers.Stop();
    m_Guard.WaitForAnswersToGoOut(s_StopGrace);
    m_Guard.StopSweeping();
    MHD_stop_daemon(m_Daemon);
    m_Daemon = nullptr;
    m_Guard.LogSummary();
}

void HttpServer::ConnectionStarted(MHD_Connection* connection, void** socketContext)
{
    const MHD_ConnectionInfo* address = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    const MHD_ConnectionInfo* socket = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (address == nullptr || address->client_addr == nullptr || address->client_addr->sa_family != AF_INET ||
        socket == nullptr)
        return;
    const auto* client = reinterpret_cast<const sockaddr_in*>(address->client_addr);
    const ConnectionKey key = MakeConnectionKey(ntohl(client->sin_addr.s_addr), ntohs(client->sin_port));
    *socketContext = reinterpret_cast<void*>(static_cast<uintptr_t>(key));
    m_Guard.Started(key, socket->connect_fd);
}

bool HttpServer::QueryFits(ConnectionKey key, std::string_view target)
{
    // The library keeps each query parameter as it keeps a header line, in the connection's
    // memory; when they do not fit, it can neither parse the request nor answer it, and the
    // client would only be cut off at the deadline. Cut off at once instead.
    const size_t query = target.find('?');
    if (query == std::string_view::npos)
        return true;
    const size_t parameters = std::count(target.begin() + query, target.end(), '&') + 1;
    const uint32_t limit = m_Settings.m_Limits.m_MaxHeaderLines;
    if (parameters <= limit)
        return true;
    m_Guard.CutOff(key, std::to_string(parameters) + " query parameters, at most " + std::to_string(limit) +
                            " are taken");
    return false;
}

void HttpServer::RequestEnded(const HttpRequest& request, MHD_Connection* connection)
{
    if (request.m_Stage != HttpRequest::Stage::e_RequestLine)
        return;
    // The library answers malformed and oversized requests itself, before the service sees
    // them; those clients are refused as well.
    const MHD_ConnectionInfo* status = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_HTTP_STATUS);
    if (status != nullptr && status->http_status >= 400)
        m_Guard.Refused(request.m_Key, std::string(LibraryRefusalReason(status->http_status)) + " (" +
                                           std::to_string(status->http_status) + ")");
}

bool HttpServer::Handle(HttpRequest& request, const char* url, const char* method, const char* data, size_t* size)
{
    switch (request.m_Stage)
    {
    case HttpRequest::Stage::e_RequestLine:
        return BeginRequest(request, url, method);
    case HttpRequest::Stage::e_Body:
        if (*size == 0)
            return FinishRequest(request);
        m_Handler.OnBody(request, std::string_view(data, *size));
        *size = 0;
        return true;
    case HttpRequest::Stage::e_Working:
        // Resumed: the worker has made the answer.
        return SendAnswer(request);
    case HttpRequest::Stage::e_Answered:
        // The rest of a refused body is not wanted.
        *size = 0;
        return true;
    }
    return false;
}

bool HttpServer::BeginRequest(HttpRequest& request, const char* url, const char* method)
{
    request.TakeHeaderFields(method, url);
    m_Guard.HeadersReceived(request.m_Key);
    if (HeaderSectionTooLarge(request))
    {
        const ServiceLimits& limits = m_Settings.m_Limits;
        const std::string limitText = std::to_string(limits.m_MaxHeaderBytes) + " bytes or " +
                                      std::to_string(limits.m_MaxHeaderLines) + " lines";
        request.SetAnswer(MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE, "header section over " + limitText + "\n");
        m_Guard.Refused(request.m_Key, "header section over " + limitText + " (431)");
        return SendAnswer(request);
    }
    m_Handler.OnHeaders(request);
    if (request.HasAnswer())
        return SendAnswer(request);
    request.m_Stage = HttpRequest::Stage::e_Body;
    return true;
}

bool HttpServer::FinishRequest(HttpRequest& request)
{
    m_Guard.RequestReceived(request.m_Key);
    DeferredWork work = m_Handler.OnComplete(request);
    if (!work)
    {
        if (!request.HasAnswer())
            request.SetAnswer(MHD_HTTP_INTERNAL_SERVER_ERROR, "no answer\n");
        return SendAnswer(request);
    }
    // Suspended first: the worker may be done and resume it before TryPost returns.
    request.m_Stage = HttpRequest::Stage::e_Working;
    MHD_suspend_connection(request.m_Connection);
    HttpRequest* waiting = &request;
    const bool taken = m_Workers.TryPost([waiting, work = std::move(work)] {
        work(*waiting);
        MHD_resume_connection(waiting->m_Connection);
    });
    if (!taken)
    {
        request.SetAnswer(MHD_HTTP_SERVICE_UNAVAILABLE, m_Settings.m_BusyAnswer);
        MHD_resume_connection(request.m_Connection);
    }
    return true;
}

bool HttpServer::HeaderSectionTooLarge(const HttpRequest& request) const
{
    const ServiceLimits& limits = m_Settings.m_Limits;
    const MHD_ConnectionInfo* size = MHD_get_connection_info(request.m_Connection,
                                                             MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
    const int lines = MHD_get_connection_values(request.m_Connection, MHD_HEADER_KIND, nullptr, nullptr);
    return (size != nullptr && size->header_size > limits.m_MaxHeaderBytes) ||
           lines > static_cast<int>(limits.m_MaxHeaderLines);
}

bool HttpServer::SendAnswer(HttpRequest& request)
{
    const std::string& body = request.AnswerBody();
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr)
        return false;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain");
    // One request per connection: an unread body can never be taken for a next request, and
    // no idle connection lingers.
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    for (const auto& [name, value] : request.AnswerHeaders())
        MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued =
        MHD_queue_response(request.m_Connection, static_cast<unsigned>(request.AnswerStatus()), response);
    MHD_destroy_response(response);
    request.m_Stage = HttpRequest::Stage::e_Answered;
    if (request.AnswerStatus() != MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE)
        LogRequest(request);
    return queued == MHD_YES;
}

}  // namespace services
