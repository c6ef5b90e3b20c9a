#include "PortTestService/PortTestService.h"

#include "ServiceCommon/CommandLineValues.h"

#include <arpa/inet.h>
#include <httplib.h>

namespace services
{
namespace
{
constexpr const char* s_TextType = "text/plain";

bool CallerAddress(const httplib::Request& request, uint32_t& address)
{
    in_addr parsed{};
    if (::inet_pton(AF_INET, request.remote_addr.c_str(), &parsed) != 1)
        return false;
    address = parsed.s_addr;
    return true;
}

// Exactly one "port" parameter, decimal 1..65535 and nothing else.
bool RequestedPort(const httplib::Request& request, uint16_t& port)
{
    if (request.get_param_value_count("port") != 1)
        return false;
    uint64_t value = 0;
    if (!ParseDecimal(request.get_param_value("port"), 1, 65535, value))
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}
}  // namespace

void PortTestService::Install(httplib::Server& server) const
{
    server.Get(R"(/ip\.php)", AnswerCallerAddress);
    server.Get(R"(/tcp\.php)", [this](const httplib::Request& request, httplib::Response& response) {
        AnswerProbe(request, response, ProbeKind::e_Tcp);
    });
    server.Get(R"(/udp\.php)", [this](const httplib::Request& request, httplib::Response& response) {
        AnswerProbe(request, response, ProbeKind::e_Udp);
    });
}

void PortTestService::AnswerCallerAddress(const httplib::Request& request, httplib::Response& response)
{
    uint32_t address = 0;
    if (!CallerAddress(request, address))
    {
        response.status = 500;
        response.set_content("caller address is not IPv4", s_TextType);
        return;
    }
    response.set_content(request.remote_addr, s_TextType);
}

void PortTestService::AnswerProbe(const httplib::Request& request, httplib::Response& response, ProbeKind kind) const
{
    uint16_t port = 0;
    if (!RequestedPort(request, port))
    {
        response.status = 400;
        response.set_content("port must be a decimal number from 1 to 65535", s_TextType);
        return;
    }
    uint32_t address = 0;
    if (!CallerAddress(request, address))
    {
        response.status = 500;
        response.set_content("caller address is not IPv4", s_TextType);
        return;
    }
    const ProbeOutcome outcome =
        kind == ProbeKind::e_Tcp ? ProbeTcp(address, port, m_Timeouts) : ProbeUdp(address, port, m_Timeouts);
    response.set_content(ProbeOutcomeText(outcome), s_TextType);
}
}  // namespace services
