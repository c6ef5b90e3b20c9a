/*
 * Wraps one libmicrohttpd connection. The constructor reads the client address once, while
 * FindHeader and QueryValues ask the library each time they are called. SetAnswer and
 * AddAnswerHeader only store the answer for the server to send later.
 */
#include "ServiceCommon/HttpRequest.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

namespace services
{
namespace
{
struct QuerySearch
{
    std::string_view m_Name;
    std::vector<std::optional<std::string>> m_Values;
};

MHD_Result CollectQueryValue(void* cls, MHD_ValueKind kind, const char* key, const char* value)
{
    auto* search = static_cast<QuerySearch*>(cls);
    if (key != nullptr && search->m_Name == key)
        search->m_Values.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    // Returning MHD_YES keeps the library iterating, so every matching argument is collected in
    // order.
    return MHD_YES;
}
}  // namespace

HttpRequest::HttpRequest(MHD_Connection* connection, ConnectionKey key, std::string target)
    : m_Connection(connection), m_Key(key), m_Target(std::move(target))
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    // For a non-IPv4 client, the address and port stay 0 and the text stays empty.
    if (info == nullptr || info->client_addr == nullptr || info->client_addr->sa_family != AF_INET)
        return;
    const auto* address = reinterpret_cast<const sockaddr_in*>(info->client_addr);
    // The address stays in network order; only the port is converted to host order.
    m_ClientAddress = address->sin_addr.s_addr;
    m_ClientPort = ntohs(address->sin_port);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text));
    m_ClientAddressText = text;
}

bool HttpRequest::FindHeader(const char* name, std::string& value) const
{
    const char* found = MHD_lookup_connection_value(m_Connection, MHD_HEADER_KIND, name);
    if (found == nullptr)
        return false;
    value = found;
    return true;
}

std::vector<std::optional<std::string>> HttpRequest::QueryValues(std::string_view name) const
{
    QuerySearch search{name, {}};
    MHD_get_connection_values(m_Connection, MHD_GET_ARGUMENT_KIND, CollectQueryValue, &search);
    return std::move(search.m_Values);
}

void HttpRequest::SetAnswer(int status, std::string body)
{
    m_Status = status;
    m_Body = std::move(body);
}

void HttpRequest::AddAnswerHeader(std::string name, std::string value)
{
    m_AnswerHeaders.emplace_back(std::move(name), std::move(value));
}

void HttpRequest::TakeHeaderFields(const char* method, const char* path)
{
    // A null method or path becomes an empty string.
    m_Method = method != nullptr ? method : "";
    m_Path = path != nullptr ? path : "";
    std::string length;
    // Set only when the header is present, so it stays empty otherwise.
    if (FindHeader(MHD_HTTP_HEADER_CONTENT_LENGTH, length))
        m_ContentLength = length;
}
}  // namespace services
