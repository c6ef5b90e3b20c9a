#pragma once
// One HTTP request as a service sees it: who sent it, what it asks for, and the answer made
// for it. It exists from the request line's arrival until the request has ended.
//
// Its accessors may be used from any thread once the request has reached the service
// (OnHeaders); FindHeader and QueryValues ask the HTTP library and only work on the server's
// own threads, in the handler's calls.

#include "ServiceCommon/ConnectionTable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct MHD_Connection;

namespace services
{
// What a service keeps for one request of its own (an open report file, a byte count).
class RequestState
{
public:
    virtual ~RequestState() = default;
};

class HttpRequest
{
public:
    HttpRequest(MHD_Connection* connection, ConnectionKey key, std::string target);

    const std::string& Method() const { return m_Method; }
    // The path, without the query.
    const std::string& Path() const { return m_Path; }
    // The request target as it was sent, query included.
    const std::string& Target() const { return m_Target; }
    // The client's IPv4 address in network byte order, and as text.
    uint32_t ClientAddress() const { return m_ClientAddress; }
    const std::string& ClientAddressText() const { return m_ClientAddressText; }
    uint16_t ClientPort() const { return m_ClientPort; }
    // The Content-Length header as sent; nothing when the request has none.
    const std::optional<std::string>& ContentLength() const { return m_ContentLength; }

    // Server threads only.
    bool FindHeader(const char* name, std::string& value) const;
    // Every value of the query parameter `name` (matched exactly, case included), in order; a
    // parameter without '=' has no value.
    std::vector<std::optional<std::string>> QueryValues(std::string_view name) const;

    void SetAnswer(int status, std::string body);
    void AddAnswerHeader(std::string name, std::string value);
    bool HasAnswer() const { return m_Status != 0; }
    int AnswerStatus() const { return m_Status; }
    const std::string& AnswerBody() const { return m_Body; }
    const std::vector<std::pair<std::string, std::string>>& AnswerHeaders() const { return m_AnswerHeaders; }

    void SetState(std::unique_ptr<RequestState> state) { m_State = std::move(state); }
    RequestState* State() const { return m_State.get(); }

private:
    friend class HttpServer;
    // Where the server is with the request.
    enum class Stage
    {
        e_RequestLine,  // headers still arriving
        e_Body,
        e_Working,      // whole, its answer being made on a worker thread
        e_Answered,
    };

    void TakeHeaderFields(const char* method, const char* path);

    MHD_Connection* m_Connection;
    ConnectionKey m_Key;
    Stage m_Stage = Stage::e_RequestLine;
    std::string m_Target;
    std::string m_Method;
    std::string m_Path;
    uint32_t m_ClientAddress = 0;
    std::string m_ClientAddressText;
    uint16_t m_ClientPort = 0;
    std::optional<std::string> m_ContentLength;
    int m_Status = 0;
    std::string m_Body;
    std::vector<std::pair<std::string, std::string>> m_AnswerHeaders;
    std::unique_ptr<RequestState> m_State;
};
}  // namespace services
