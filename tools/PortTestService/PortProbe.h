#pragma once
// The probes behind /tcp.php and /udp.php: send "PING" to a port of the caller and wait,
// bounded, for "PONG". The address is always the caller's own, passed in by the handler.

#include <chrono>
#include <cstdint>

namespace services
{
enum class ProbeOutcome
{
    e_PongReceived,
    e_NoAnswer,
    e_ConnectFailed,  // TCP only
};

struct ProbeTimeouts
{
    std::chrono::milliseconds m_Connect{3000};
    std::chrono::milliseconds m_Answer{2000};  // from the moment "PING" is sent
};

// "PONG received", "no answer", "connect failed".
const char* ProbeOutcomeText(ProbeOutcome outcome);

// `address` is an IPv4 address in network byte order.
ProbeOutcome ProbeTcp(uint32_t address, uint16_t port, const ProbeTimeouts& timeouts);

// Only a datagram from exactly that address and port counts as the answer; anything else that
// arrives is ignored until the time is up.
ProbeOutcome ProbeUdp(uint32_t address, uint16_t port, const ProbeTimeouts& timeouts);
}  // namespace services
