/*
 * Sends each request on one libcurl easy handle that the client keeps: Send resets it, sets the
 * address, headers, time-outs and, for HTTPS, the key pin, performs the transfer and sorts the
 * outcome into a ControlReply. Get is Send with "GET" and no body. A refused connection becomes
 * e_NoAnswer, any other libcurl error e_Failed with curl's message, and any HTTP answer e_Answered
 * with its status and body. Calls share the handle, so one client runs one request at a time.
 */
#include "dslctl/ControlClient.h"

#include <string_view>

namespace dslctl
{
namespace
{
constexpr long CLIENT_ConnectSeconds = 10;
// The interface waits up to a minute for the launcher's thread before it answers 503.
constexpr long CLIENT_RequestSeconds = 90;

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// Body callback: appends each chunk to the std::string given as WRITEDATA; returning the full byte
// count tells libcurl every byte was taken.
size_t AppendToText(char* data, size_t size, size_t count, void* text)
{
    static_cast<std::string*>(text)->append(data, size * count);
    return size * count;
}

HeaderList MakeHeaders(const std::string& token, bool jsonBody)
{
    // If this first append fails the list stays null and the request goes without any header.
    HeaderList list(curl_slist_append(nullptr, ("Authorization: Bearer " + token).c_str()), &curl_slist_free_all);
    if (list)
        curl_slist_append(list.get(), "Accept: application/json");
    if (list && jsonBody)
        curl_slist_append(list.get(), "Content-Type: application/json");
    return list;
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

ControlReply ControlClient::Get(const std::string& path)
{
    return Send("GET", path, {});
}

ControlReply ControlClient::Send(const char* method, const std::string& path, const std::string& jsonBody)
{
    ControlReply reply;
    // Null when curl_easy_init failed in the constructor.
    if (!m_Curl)
    {
        reply.m_Error = "libcurl could not be started";
        return reply;
    }
    // Without a pin nothing would tell this launcher from whoever took its port.
    if (m_Endpoint.m_Tls && m_Endpoint.m_PublicKeyPin.empty())
    {
        reply.m_Error = "control.json names an HTTPS interface without the pin of its key";
        return reply;
    }
    const bool get = std::string_view(method) == "GET";
    const HeaderList headers = MakeHeaders(m_Endpoint.m_Token, !get);
    CURL* curl = m_Curl.get();
    // Clears every option of the previous call, such as a PATCH's custom method and body, while
    // libcurl keeps its open connection for reuse.
    curl_easy_reset(curl);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, Url(path).c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // An empty proxy and "*" for no-proxy also turn off any proxy named in the environment.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, CLIENT_ConnectSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, CLIENT_RequestSeconds);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendToText);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (m_Endpoint.m_Tls)
    {
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(curl, CURLOPT_PINNEDPUBLICKEY, m_Endpoint.m_PublicKeyPin.c_str());
    }
    if (!get)
    {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
        // The size is given explicitly, so the empty body of a server command is sent as zero
        // bytes; jsonBody outlives curl_easy_perform, which reads it in place.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(jsonBody.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, jsonBody.c_str());
    }
    const CURLcode result = curl_easy_perform(curl);
    // The handle keeps no pointer to this call's buffer or headers past it.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    if (result != CURLE_OK)
    {
        // Only a refused connection counts as nobody listening; a time-out or a pin that does not
        // match stays e_Failed.
        reply.m_Kind = result == CURLE_COULDNT_CONNECT ? ReplyKind::e_NoAnswer : ReplyKind::e_Failed;
        reply.m_Error = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(result);
        return reply;
    }
    reply.m_Kind = ReplyKind::e_Answered;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.m_Status);
    reply.m_Body = std::move(body);
    return reply;
}
}  // namespace dslctl
