/*
 * Runs the control interface: Start checks the TLS rule, makes the token, starts the HTTP server
 * with Handle as its handler and writes control.json, and Stop undoes all of it. Handle runs on
 * server threads; it serves panel files for paths outside /api/ and routes API paths after a token
 * check. Anything that needs the launcher is posted through RunOnLauncher and waited for. Step
 * runs on the launcher's thread and does nothing until Start has succeeded. It refreshes the
 * status snapshot that Handle reads under m_SnapshotLock, publishes state and log events through
 * m_Events, and sends keep-alives.
 */
#include "Control/ControlService.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>

#include "Control/EmbeddedFile.h"
#include "Debug/Logger.h"
#include "IO/FileSystem.h"
#include "IO/IOFile.h"

namespace dsl
{
namespace
{
// These cap each read of the server log: a /api/v1/log reply returns at most 1 MiB, and a log
// event at most 64 KiB. A large jump in the log therefore arrives over several requests or steps.
constexpr uint64_t CONTROL_LogReplyBytes = 1u << 20;     // at most this much log a reply
constexpr uint64_t CONTROL_LogEventBytes = 64u << 10;    // and a step's event
constexpr uint32_t CONTROL_KeepAliveSteps = 15;
// How long a request thread waits for the launcher's thread before answering 503.
constexpr auto CONTROL_LauncherWait = std::chrono::seconds(60);

// Builds a response with this status and the JSON text as its body, keeping the default
// application/json type.
HttpResponse Json(int status, const nlohmann::json& body)
{
    HttpResponse response;
    response.m_Status = status;
    // The replace handler turns invalid UTF-8, such as log text cut inside a sequence, into U+FFFD
    // instead of making dump throw.
    response.m_Body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return response;
}

HttpResponse Error(int status, const std::string& text)
{
    return Json(status, {{"error", text}});
}

// Reads up to limit bytes of path starting at from, and reports the file's size through size. A
// file that cannot be opened gives empty text with size 0. A from at or past the end gives empty
// text with the true size, which callers use to spot a shorter, restarted log. The result is
// shrunk to the count ReadAt returned.
std::string ReadSlice(const std::string& path, uint64_t from, uint64_t limit, uint64_t& size)
{
    cv::IOFile file;
    size = 0;
    if (!file.Open(path.c_str(), cv::IOFILEFLAG_Read | cv::IOFILEFLAG_ExactPath))
        return {};
    size = file.GetSize();
    if (from >= size)
        return {};
    std::string text(static_cast<size_t>(std::min(size - from, limit)), '\0');
    text.resize(static_cast<size_t>(file.ReadAt(text.data(), from, text.size())));
    return text;
}

bool ParseOffset(const std::string& text, uint64_t& value)
{
    // Only decimal digits are accepted, at most 19 of them. Nineteen digits stay below 2^64, so
    // stoull cannot overflow here. Signs, spaces and an empty value are refused.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoull(text);
    return true;
}

// Reads a PEM file into text and returns false only when the file cannot be opened. Appending
// stops once text holds 1 MiB, so text ends at most one 4096-byte chunk past that.
bool ReadWhole(const std::string& path, std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0 && text.size() < (1u << 20))
        text.append(buffer, got);
    std::fclose(file);
    return true;
}
}  // namespace

bool IsLoopbackAddress(const std::string& address)
{
    in_addr parsed{};
    return ::inet_pton(AF_INET, address.c_str(), &parsed) == 1 && (ntohl(parsed.s_addr) >> 24) == 127;
}

bool ParseControlOption(const std::string& text, ControlOptions& options)
{
    if (text == "off")
    {
        options.m_Enabled = false;
        return true;
    }
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    const std::string address = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    in_addr parsed{};
    uint64_t number = 0;
    // ParseOffset already refuses signs and other non-digits. The range check then rejects 65536
    // and above, while 0 leaves the port to the system.
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1 || !ParseOffset(port, number) || number > 65535)
        return false;
    options.m_Enabled = true;
    options.m_Address = address;
    options.m_Port = static_cast<uint16_t>(number);
    return true;
}

ControlService::~ControlService()
{
    Stop();
}

bool ControlService::Start(const ControlOptions& options, const std::string& controlFile, const std::string& serverLogFile,
                           std::string& error)
{
    // HTTPS is chosen by the certificate path alone; the key file is read only in that case.
    const bool tls = !options.m_CertificateFile.empty();
    // The token travels in every request: off loopback it must not travel in the clear.
    if (!tls && !IsLoopbackAddress(options.m_Address))
    {
        error = "the control interface listens on " + options.m_Address +
                " only with -controltls CERT KEY: off this machine the token would travel in the clear";
        return false;
    }
    std::string certificate;
    std::string key;
    if (tls && (!ReadWhole(options.m_CertificateFile, certificate) || !ReadWhole(options.m_KeyFile, key)))
    {
        error = "cannot read the certificate " + options.m_CertificateFile + " or the key " + options.m_KeyFile;
        return false;
    }
    // Each start gets a fresh endpoint and token. They are set before the server starts because
    // Handle checks every API request against m_Endpoint.m_Token.
    m_Endpoint = ControlEndpoint();
    m_Endpoint.m_Token = MakeControlToken();
    if (m_Endpoint.m_Token.empty())
    {
        error = "no random token could be made";
        return false;
    }
    // This is checked before the server starts, so a missing folder leaves nothing listening.
    if (controlFile.empty())
    {
        error = "no private runtime folder for control.json";
        return false;
    }
    m_ServerLogFile = serverLogFile;
    // Following starts at the log's present end, so log events carry only text written after
    // Start. Older text is read through /api/v1/log.
    m_LogFollowed = cv::GetFileSize(serverLogFile);
    if (!m_Server.Start(options.m_Address, options.m_Port, certificate, key, options.m_Limits,
                        [this](const HttpRequest& request) { return Handle(request); }, error))
        return false;
    // The port comes from the running server, so a requested port 0 is recorded as the port the
    // system picked.
    m_Endpoint.m_Address = options.m_Address + ":" + std::to_string(m_Server.GetPort());
    m_Endpoint.m_Tls = tls;
    m_Endpoint.m_PublicKeyPin = tls ? PublicKeyPin(certificate) : std::string();
    m_Endpoint.m_ProcessId = static_cast<long>(::getpid());
    m_ControlFile = controlFile;
    if (!WriteControlFile(controlFile, m_Endpoint))
    {
        error = "cannot write " + controlFile;
        // The server just started is stopped again, and m_Running stays false.
        m_Server.Stop();
        return false;
    }
    m_Running = true;
    CV_LOG(cv::e_Important, cv::e_DedicatedServerLauncher, "Control interface on %s://%s (token in %s)",
           tls ? "https" : "http", m_Endpoint.m_Address, controlFile);
    return true;
}

void ControlService::Stop()
{
    if (!m_Running)
        return;
    // The streams are ended first, which marks each one ended and wakes its connection, and only
    // then is the server stopped.
    m_Events.Close();
    m_Server.Stop();
    cv::DeleteFile(m_ControlFile);
    m_Running = false;
}

void ControlService::Step()
{
    if (!m_Running)
        return;
    // The target is asked directly because Step already runs on the launcher's thread.
    nlohmann::json status = m_Target.ControlStatus();
    // An event for every change a client shows (the state, the status text, the name, RCON
    // on or off, the version...), but not for the figures that move every second: clients
    // ask for those when they want them fresh.
    nlohmann::json lasting = status;
    // With these keys erased, two steps that differ only in uptime, memory, CPU load or schedule
    // compare equal, so no event is sent. Any event that is sent still carries the full text,
    // moving figures included.
    for (const char* moving : {"uptimeSeconds", "memory", "cpuLoad", "schedule"})
        lasting.erase(moving);
    const std::string text = status.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    {
        std::lock_guard<std::mutex> lock(m_SnapshotLock);
        m_Snapshot = std::move(status);
    }
    if (lasting != m_PublishedStatus)
    {
        m_PublishedStatus = std::move(lasting);
        m_Events.Publish("state", text);
    }
    FollowLog();
    // Steps are counted only while running. One keep-alive goes out every 15 steps: on step 15,
    // 30, 45 and so on.
    if (++m_Steps % CONTROL_KeepAliveSteps == 0)
        m_Events.KeepAlive();
}

// Publishes, as a log event, the text appended to the server log since the last call, at most 64
// KiB per call; the rest goes out on later steps.
void ControlService::FollowLog()
{
    uint64_t size = cv::GetFileSize(m_ServerLogFile);
    if (size == m_LogFollowed)
        return;
    // A smaller file is a new run's log: it is followed from its start.
    const bool restarted = size < m_LogFollowed;
    if (restarted)
        m_LogFollowed = 0;
    // Example: followed up to 1000 with the file now at 1500, the 500 bytes from offset 1000 are
    // published and following moves to 1500. Followed up to 1000 with the file now at 400, the
    // file is read from 0 and following moves to 400.
    const uint64_t from = m_LogFollowed;
    const std::string text = ReadSlice(m_ServerLogFile, from, CONTROL_LogEventBytes, size);
    // This advances by the bytes actually read, not by size, so text beyond the 64 KiB cap is
    // picked up on the next step.
    m_LogFollowed = from + text.size();
    // A restart is published even with no text, so clients still receive restarted true with
    // offset 0.
    if (text.empty() && !restarted)
        return;
    // "next" in bytes: a text cut inside a UTF-8 sequence reaches the client with a
    // replacement character, whose length says nothing about the file's.
    m_Events.Publish("log", nlohmann::json({{"offset", from}, {"next", m_LogFollowed}, {"restarted", restarted}, {"text", text}})
                                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Posts work to the launcher's thread through PostToLauncher and blocks this server thread for its
// answer, for up to 60 seconds.
HttpResponse ControlService::RunOnLauncher(const std::function<HttpResponse()>& work)
{
    // The promise is shared and work is captured by copy, so the posted task still has both even
    // if the wait below times out and this call returns first.
    auto promise = std::make_shared<std::promise<HttpResponse>>();
    std::future<HttpResponse> answer = promise->get_future();
    if (!m_Target.PostToLauncher([promise, work] { promise->set_value(work()); }))
        return Error(503, "the launcher cannot take commands now");
    // After a timeout the task may still run; its value then goes into the promise, and nothing
    // reads it.
    if (answer.wait_for(CONTROL_LauncherWait) != std::future_status::ready)
        return Error(503, "the launcher did not answer in time: it may be busy with a long operation");
    return answer.get();
}

// Answers with log text from the byte offset in the query's from (0 when absent), together with
// next, the offset to ask for next, and the file's current size.
HttpResponse ControlService::ReadLog(const HttpRequest& request)
{
    uint64_t from = 0;
    const auto fromText = request.m_Query.find("from");
    if (fromText != request.m_Query.end() && !ParseOffset(fromText->second, from))
        return Error(400, "from must be a byte offset");
    uint64_t size = 0;
    std::string text = ReadSlice(m_ServerLogFile, from, CONTROL_LogReplyBytes, size);
    // An offset past the end belongs to an earlier run's longer log: start this one anew.
    const bool restarted = from > size;
    if (restarted)
    {
        from = 0;
        text = ReadSlice(m_ServerLogFile, 0, CONTROL_LogReplyBytes, size);
    }
    // Example: from=5000 on a 3000-byte log restarts at 0 and returns up to 1 MiB from there.
    // From=3000 on the same log is not past the end, so text is empty and next stays 3000.
    return Json(200, {{"from", from}, {"next", from + text.size()}, {"size", size}, {"restarted", restarted}, {"text", text}});
}

HttpResponse ControlService::ServePanelFile(const HttpRequest& request)
{
    // The path is looked up before the method is checked, so an unknown path gets 404 whatever its
    // method.
    const EmbeddedFile* file = FindPanelFile(request.m_Path);
    if (file == nullptr)
        return Error(404, "no such thing");
    if (request.m_Method != "GET" && request.m_Method != "HEAD")
        return Error(405, "GET only");
    HttpResponse response;
    response.m_ContentType = file->m_ContentType;
    response.m_Body.assign(reinterpret_cast<const char*>(file->m_Data), file->m_Size);
    // The pages carry no secret (the token stays in the browser); they run only their own
    // scripts and talk only to this interface.
    response.m_Headers = {
        {"Content-Security-Policy", "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                                    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
        {"X-Frame-Options", "DENY"},
        {"Cross-Origin-Opener-Policy", "same-origin"},
        {"Cross-Origin-Resource-Policy", "same-origin"},
    };
    return response;
}

HttpResponse ControlService::Handle(const HttpRequest& request)
{
    const std::string& path = request.m_Path;
    // Paths outside /api/ are panel files and need no authorization header.
    if (!path.starts_with("/api/"))
        return ServePanelFile(request);
    // Every /api/ path is checked for the token before routing, unknown paths included. Without
    // the token, any API path answers 401 rather than 404.
    if (!IsAuthorized(request.Header("authorization"), m_Endpoint.m_Token))
        return Error(401, "a valid token is needed: see control.json, or run dslctl panel-url");

    const std::string& method = request.m_Method;
    if (path == "/api/v1/status")
    {
        if (method != "GET")
            return Error(405, "GET only");
        {
            std::lock_guard<std::mutex> lock(m_SnapshotLock);
            // Once Step has run, status comes from the snapshot with no wait on the launcher.
            // Before the first Step the snapshot is null, and the launcher is asked directly.
            if (!m_Snapshot.is_null())
                return Json(200, m_Snapshot);
        }
        return RunOnLauncher([this] { return Json(200, m_Target.ControlStatus()); });
    }
    if (path == "/api/v1/log")
        return method == "GET" ? ReadLog(request) : Error(405, "GET only");
    if (path == "/api/v1/events")
    {
        if (method != "GET")
            return Error(405, "GET only");
        std::string greeting;
        {
            std::lock_guard<std::mutex> lock(m_SnapshotLock);
            // The greeting is the current snapshot sent as a state event; before the first Step
            // its data is null.
            greeting = EventText("state", m_Snapshot.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
        HttpResponse response;
        response.m_ContentType = "text/event-stream";
        response.m_Headers.push_back({"X-Accel-Buffering", "no"});
        // The stream replaces the body. The hub keeps only a weak pointer, so the stream lives as
        // long as someone holds this response's shared pointer.
        response.m_Stream = m_Events.Subscribe(greeting);
        return response;
    }
    if (path == "/api/v1/settings/check")
    {
        if (method != "POST")
            return Error(405, "POST only");
        // With exceptions off, bad JSON parses to a discarded value, which is not an object and so
        // gets 400.
        const nlohmann::json proposed = nlohmann::json::parse(request.m_Body, nullptr, false);
        if (!proposed.is_object())
            return Error(400, "the body must be a JSON object of settings by key");
        return RunOnLauncher([this, proposed] { return Json(200, m_Target.ControlCheckSettings(proposed)); });
    }
    if (path == "/api/v1/settings")
    {
        if (method == "GET")
            return RunOnLauncher([this] { return Json(200, m_Target.ControlSettings()); });
        if (method != "PATCH")
            return Error(405, "GET or PATCH");
        const nlohmann::json patch = nlohmann::json::parse(request.m_Body, nullptr, false);
        if (!patch.is_object())
            return Error(400, "the body must be a JSON object of settings by key");
        return RunOnLauncher([this, patch] {
            const CommandResult result = m_Target.ControlPatchSettings(patch);
            // The result's details become the body only when they are an object, and an empty
            // object otherwise. An error is added when the change was refused.
            nlohmann::json body = result.m_Details.is_object() ? result.m_Details : nlohmann::json::object();
            if (!result.m_Error.empty())
                body["error"] = result.m_Error;
            return Json(result.m_Status, body);
        });
    }
    std::string command;
    // Example: /api/v1/server/restart gives the command restart. /api/v1/server/restart/x gives
    // restart/x, which matches no command and ends in 404.
    if (path.starts_with("/api/v1/server/"))
        command = path.substr(std::string("/api/v1/server/").size());
    else if (path == "/api/v1/rcon/broadcast")
        command = "broadcast";
    if (command == "start" || command == "stop" || command == "restart" || command == "update" || command == "broadcast")
    {
        if (method != "POST")
            return Error(405, "POST only");
        // State changes only with the token header (checked above) and a JSON body or
        // none: a form another site's page could send carries neither.
        nlohmann::json body = request.m_Body.empty() ? nlohmann::json::object() : nlohmann::json::parse(request.m_Body, nullptr, false);
        if (!body.is_object())
            return Error(400, "the body must be a JSON object");
        return RunOnLauncher([this, command, body] {
            const CommandResult result = m_Target.ControlCommand(command, body);
            // Whatever the outcome, the answer is the status after the command, read on the
            // launcher's thread, sent with the result's status code.
            nlohmann::json answer = m_Target.ControlStatus();
            if (!result.m_Error.empty())
                answer["error"] = result.m_Error;
            return Json(result.m_Status, answer);
        });
    }
    return Error(404, "no such thing");
}
}  // namespace dsl
