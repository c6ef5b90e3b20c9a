#pragma once
// The port-test web service's pages:
//   GET /ip.php           the caller's IPv4 address, nothing else
//   GET /tcp.php?port=N   "PING" to the caller's TCP port N, answered with the probe's outcome
//   GET /udp.php?port=N   "PING" in a datagram to the caller's UDP port N, likewise
// Probes go to the address the request came from and nowhere else: no parameter or header
// can point them at another host.

#include "PortTestService/PortProbe.h"

namespace httplib
{
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace services
{
enum class ProbeKind
{
    e_Tcp,
    e_Udp,
};

class PortTestService
{
public:
    explicit PortTestService(const ProbeTimeouts& timeouts) : m_Timeouts(timeouts) {}

    void Install(httplib::Server& server) const;

private:
    static void AnswerCallerAddress(const httplib::Request& request, httplib::Response& response);
    void AnswerProbe(const httplib::Request& request, httplib::Response& response, ProbeKind kind) const;

    ProbeTimeouts m_Timeouts;
};
}  // namespace services
