#include "dslctl/ControlClient.h"

namespace dslctl
{
namespace
{
constexpr long CLIENT_ConnectSeconds = 10;
// The interface waits up to a minute for the launcher's thread before it answers 503.
constexpr long CLIENT_RequestSeconds = 90;
// An event stream carries a keep-alive every quarter minute: a minute of silence is a
// connection that died without saying so.
constexpr long CLIENT_StreamSilenceSeconds = 60;

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

size_t AppendToText(char* data, size_t size, size_t count, void* text)
{
    static_cast<std::string*>(text)->append(data, size * count);
    return size * count;
}

struct StreamSink
{
    CURL* m_Curl = nullptr;
    const std::function<bool(std::string_view)>* m_OnBytes = nullptr;
    std::string m_ErrorBody;
    bool m_StoppedByReader = false;
};

// An error answer is kept whole for its "error"; a stream's bytes go on as they come.
size_t PassStreamBytes(char* data, size_t size, size_t count, void* context)
{
    StreamSink& sink = *static_cast<StreamSink*>(context);
    long status = 0;
    curl_easy_getinfo(sink.m_Curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200)
    {
        sink.m_ErrorBody.append(data, size * count);
        return size * count;
    }
    if ((*sink.m_OnBytes)(std::string_view(data, size * count)))
        return size * count;
    sink.m_StoppedByReader = true;
    return 0;
}

HeaderList MakeHeaders(const std::string& token, const char* accept, bool jsonBody)
{
    curl_slist* list = curl_slist_append(nullptr, ("Authorization: Bearer " + token).c_str());
    list = curl_slist_append(list, accept);
    if (jsonBody)
        list = curl_slist_append(list, "Content-Type: application/json");
    return HeaderList(list, &curl_slist_free_all);
}
}  // namespace

ControlClient::ControlClient(const dsl::ControlEndpoint& endpoint) : m_Endpoint(endpoint) {}

std::string ControlClient::Url(const std::string& path) const
{
    return std::string(m_Endpoint.m_Tls ? "https://" : "http://") + m_Endpoint.m_Address + path;
}

std::string ControlClient::PanelUrl() const
{
    return Url("/#token=" + m_Endpoint.m_Token);
}

bool ControlClient::Prepare(CURL* curl, const std::string& path, curl_slist* headers, char* errorBuffer) const
{
    curl_easy_reset(curl);
    errorBuffer[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_URL, Url(path).c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, CLIENT_ConnectSeconds);
    if (!m_Endpoint.m_Tls)
        return true;
    // Without a pin nothing would tell this launcher from whoever took its port.
    if (m_Endpoint.m_PublicKeyPin.empty())
        return false;
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl, CURLOPT_PINNEDPUBLICKEY, m_Endpoint.m_PublicKeyPin.c_str());
    return true;
}

ControlReply ControlClient::Perform(CURL* curl, const char* errorBuffer)
{
    ControlReply reply;
    const CURLcode result = curl_easy_perform(curl);
    if (result == CURLE_OK)
    {
        reply.m_Kind = ReplyKind::e_Answered;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.m_Status);
        return reply;
    }
    reply.m_Kind = result == CURLE_COULDNT_CONNECT ? ReplyKind::e_NoAnswer : ReplyKind::e_Failed;
    reply.m_Error = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(result);
    return reply;
}

ControlReply ControlClient::Get(const std::string& path)
{
    return Send("GET", path, {});
}

ControlReply ControlClient::Send(const char* method, const std::string& path, const std::string& jsonBody)
{
    ControlReply refused;
    refused.m_Error = "control.json names an HTTPS interface without the pin of its key";
    if (!m_Curl)
    {
        refused.m_Error = "libcurl could not be started";
        return refused;
    }
    const bool get = std::string_view(method) == "GET";
    const HeaderList headers = MakeHeaders(m_Endpoint.m_Token, "Accept: application/json", !get);
    char errorBuffer[CURL_ERROR_SIZE];
    if (!Prepare(m_Curl.get(), path, headers.get(), errorBuffer))
        return refused;
    std::string body;
    curl_easy_setopt(m_Curl.get(), CURLOPT_TIMEOUT, CLIENT_RequestSeconds);
    curl_easy_setopt(m_Curl.get(), CURLOPT_WRITEFUNCTION, AppendToText);
    curl_easy_setopt(m_Curl.get(), CURLOPT_WRITEDATA, &body);
    if (!get)
    {
        curl_easy_setopt(m_Curl.get(), CURLOPT_CUSTOMREQUEST, method);
        curl_easy_setopt(m_Curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(jsonBody.size()));
        curl_easy_setopt(m_Curl.get(), CURLOPT_POSTFIELDS, jsonBody.c_str());
    }
    ControlReply reply = Perform(m_Curl.get(), errorBuffer);
    reply.m_Body = std::move(body);
    return reply;
}

ControlReply ControlClient::Stream(const std::string& path, const std::function<bool(std::string_view)>& onBytes)
{
    // A handle of its own: requests may be made while the stream is read.
    CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
    ControlReply refused;
    refused.m_Error = "control.json names an HTTPS interface without the pin of its key";
    const HeaderList headers = MakeHeaders(m_Endpoint.m_Token, "Accept: text/event-stream", false);
    char errorBuffer[CURL_ERROR_SIZE];
    if (!curl || !Prepare(curl.get(), path, headers.get(), errorBuffer))
        return refused;
    StreamSink sink;
    sink.m_Curl = curl.get();
    sink.m_OnBytes = &onBytes;
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, PassStreamBytes);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, CLIENT_StreamSilenceSeconds);
    ControlReply reply = Perform(curl.get(), errorBuffer);
    // Stopped by onBytes: the reader had what it wanted, which is no failure.
    if (sink.m_StoppedByReader)
    {
        reply.m_Kind = ReplyKind::e_Answered;
        reply.m_Error.clear();
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.m_Status);
    }
    reply.m_Body = std::move(sink.m_ErrorBody);
    return reply;
}
}  // namespace dslctl
