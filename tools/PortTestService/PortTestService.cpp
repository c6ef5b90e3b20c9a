/*
 * Serves the three pages in three calls from the HTTP server. OnHeaders refuses other methods and
 * paths and any announced body over the limit, then attaches a BodySize counter. OnBody adds up
 * the body bytes, and OnComplete either answers /ip.php at once or returns deferred work that runs
 * the probe. The probe's address comes from the connection and its port from the single port query
 * value.
 */
#include "PortTestService/PortTestService.h"

#include "ServiceCommon/CommandLineValues.h"
#include "ServiceCommon/HttpRequest.h"

namespace services
{
namespace
{
constexpr const char* s_BadPort = "port must be a decimal number from 1 to 65535";

struct BodySize : RequestState
{
    // Only counted, because the body is ignored.
    size_t m_Bytes = 0;
};

// Exactly one "port" parameter, decimal 1..65535 and nothing else.
bool RequestedPort(const HttpRequest& request, uint16_t& port)
{
    const std::vector<std::optional<std::string>> values = request.QueryValues("port");
    uint64_t value = 0;
    // Two port values, or one without a value, are refused, and "0" or "65536" falls outside the
    // range.
    if (values.size() != 1 || !values.front() || !ParseDecimal(*values.front(), 1, 65535, value))
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

bool IsKnownPage(const std::string& path)
{
    return path == "/ip.php" || path == "/tcp.php" || path == "/udp.php";
}

std::string TooLargeText()
{
    return "request body too large: at most " + std::to_string(PortTestService::s_MaxBodyBytes) + " bytes";
}
}  // namespace

void PortTestService::OnHeaders(HttpRequest& request)
{
    // HEAD is served as GET, without the body.
    if ((request.Method() != "GET" && request.Method() != "HEAD") || !IsKnownPage(request.Path()))
    {
        request.SetAnswer(404, "not found");
        return;
    }
    uint64_t announced = 0;
    // A Content-Length that does not parse is left to the byte count in OnComplete; only a clean
    // number above s_MaxBodyBytes is refused here, before any body is read.
    if (request.ContentLength() && ParseDecimal(*request.ContentLength(), 0, UINT64_MAX, announced) &&
        announced > s_MaxBodyBytes)
    {
        request.SetAnswer(413, TooLargeText());
        return;
    }
    // OnBody and OnComplete cast State() to BodySize, which is valid only because this state was
    // set.
    request.SetState(std::make_unique<BodySize>());
}

void PortTestService::OnBody(HttpRequest& request, std::string_view bytes)
{
    static_cast<BodySize*>(request.State())->m_Bytes += bytes.size();
}

DeferredWork PortTestService::OnComplete(HttpRequest& request)
{
    // Catches bodies that grew past the limit without an honest Content-Length.
    if (static_cast<BodySize*>(request.State())->m_Bytes > s_MaxBodyBytes)
    {
        request.SetAnswer(413, TooLargeText());
        return {};
    }
    if (request.Path() == "/ip.php")
    {
        request.SetAnswer(200, request.ClientAddressText());
        return {};
    }
    return StartProbe(request, request.Path() == "/tcp.php" ? ProbeKind::e_Tcp : ProbeKind::e_Udp);
}

DeferredWork PortTestService::StartProbe(HttpRequest& request, ProbeKind kind) const
{
    uint16_t port = 0;
    if (!RequestedPort(request, port))
    {
        request.SetAnswer(400, s_BadPort);
        return {};
    }
    // The connection's peer, never anything the request says.
    const uint32_t address = request.ClientAddress();
    // The lambda captures copies of the address, port, kind and time-outs and touches only the
    // request it is handed.
    const ProbeTimeouts timeouts = m_Timeouts;
    return [address, port, kind, timeouts](HttpRequest& waiting) {
        const ProbeOutcome outcome =
            kind == ProbeKind::e_Tcp ? ProbeTcp(address, port, timeouts) : ProbeUdp(address, port, timeouts);
        waiting.SetAnswer(200, ProbeOutcomeText(outcome));
    };
}
}  // namespace services
