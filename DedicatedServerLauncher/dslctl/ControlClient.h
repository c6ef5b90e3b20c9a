#pragma once
// Requests to one launcher's control interface over libcurl: the token goes in every
// request's Authorization header and nowhere else; with HTTPS the certificate's public
// key must match the pin from control.json (no certificate authority is asked: the pin
// is what says this is the launcher that wrote the file). Never through a proxy: the
// interface is the launcher's own, and a proxy would see the token.

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Control/ControlAccess.h"

namespace dslctl
{
enum class ReplyKind
{
    e_Answered,   // an HTTP answer came, whatever its status
    e_NoAnswer,   // nothing listens there: the launcher is gone
    e_Failed,     // anything else: a time-out, a TLS failure, a pin that does not match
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
    // POST or PATCH with a JSON body.
    ControlReply Send(const char* method, const std::string& path, const std::string& jsonBody);
    // Reads an endless answer (an event stream), handing each piece to onBytes as it
    // comes, until the launcher ends it, the connection drops or stays silent too long,
    // or onBytes returns false. m_Body stays empty unless the answer was an error.
    ControlReply Stream(const std::string& path, const std::function<bool(std::string_view)>& onBytes);

    // The browser panel's address, the token after '#' so that it never reaches a server
    // log or a Referer header.
    std::string PanelUrl() const;

private:
    using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
    std::string Url(const std::string& path) const;
    bool Prepare(CURL* curl, const std::string& path, curl_slist* headers, char* errorBuffer) const;
    static ControlReply Perform(CURL* curl, const char* errorBuffer);

    dsl::ControlEndpoint m_Endpoint;
    CurlHandle m_Curl{curl_easy_init(), &curl_easy_cleanup};  // kept: its connection is reused
};
}  // namespace dslctl
