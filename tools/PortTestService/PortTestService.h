#pragma once
// The port-test web service's pages:
//   GET /ip.php           the caller's IPv4 address, nothing else
//   GET /tcp.php?port=N   "PING" to the caller's TCP port N, answered with the probe's outcome
//   GET /udp.php?port=N   "PING" in a datagram to the caller's UDP port N, likewise
// Probes go to the address the request came from and nowhere else: no parameter or header
// can point them at another host. A probe waits (up to its time-outs) on a worker thread.

#include "PortTestService/PortProbe.h"
#include "ServiceCommon/RequestHandler.h"

#include <cstddef>

namespace services
{
enum class ProbeKind
{
    e_Tcp,
    e_Udp,
};

class PortTestService : public RequestHandler
{
public:
    // Probes at once: each holds a worker thread for up to the connect and answer time-outs.
    static constexpr size_t s_MaxProbes = 8;
    // The pages take no body; a small one (some clients send one with GET) is read and ignored.
    static constexpr size_t s_MaxBodyBytes = 1024;

    explicit PortTestService(const ProbeTimeouts& timeouts) : m_Timeouts(timeouts) {}

    void OnHeaders(HttpRequest& request) override;
    void OnBody(HttpRequest& request, std::string_view bytes) override;
    DeferredWork OnComplete(HttpRequest& request) override;

private:
    DeferredWork StartProbe(HttpRequest& request, ProbeKind kind) const;

    ProbeTimeouts m_Timeouts;
};
}  // namespace services
