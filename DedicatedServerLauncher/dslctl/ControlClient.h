#pragma once
// Requests to one launcher's control interface over libcurl: the token goes in every
// request's Authorization header and nowhere else; with HTTPS the certificate's public
// key must match the pin from control.json (no certificate authority is asked: the pin
// is what says this is the launcher that wrote the file). Never through a proxy: the
// interface is the launcher's own, and a proxy would see the token.

#include <curl/curl.h>

#include <memory>
#include <string>

#include "Control/ControlAccess.h"

namespace dslctl
{
enum class ReplyKind
{
    e_Answered,  // an HTTP answer came, whatever its status
    e_NoAnswer,  // nothing listens there: the launcher is gone
    e_Failed,    // anything else: a time-out, a TLS failure, a pin that does not match
};

struct ControlReply
{
    ReplyKind m_Kind = ReplyKind::e_Failed;
    long m_Status = 0;
    std::string m_Body;
    std::string m_Error;  // why there is no answer; never holds the token
};

class ControlClient
{
public:
    explicit ControlClient(const dsl::ControlEndpoint& endpoint);
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    ControlReply Get(const std::string& path);
    // POST or PATCH with a JSON body (an empty one for the server's commands).
    ControlReply Send(const char* method, const std::string& path, const std::string& jsonBody);

    const std::string& Address() const { return m_Endpoint.m_Address; }
    // The browser panel's address, the token after '#' so that it never reaches a server
    // log or a Referer header.
    std::string PanelUrl() const;

private:
    using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
    std::string Url(const std::string& path) const;

    dsl::ControlEndpoint m_Endpoint;
    CurlHandle m_Curl{curl_easy_init(), &curl_easy_cleanup};  // kept: its connection is reused
};
}  // namespace dslctl
