#pragma once
// How the machine is reachable: its adapters and addresses, its external address, and
// whether the server's ports can be reached from outside, which the port-test web service
// finds out by sending a probe to each port while the launcher listens on it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct ifaddrs;

namespace dsl
{
// One local network adapter that has at least one usable IPv4 address.
struct AdapterRecord
{
    std::vector<std::string> m_Addresses;  // dotted IPv4, "0.0.0.0" left out, in list order
    std::string m_HardwareAddress;         // "%02X" per byte, joined by "-"
    std::string m_Description;             // the interface name
};

// The machine's adapters, loopback left out; empty when they cannot be listed.
std::vector<AdapterRecord> ListAdapters();
// The same from a list as getifaddrs makes it, in the order each interface is first seen.
std::vector<AdapterRecord> BuildAdapterList(const ifaddrs* list);
// The adapter box's entries: "address on description", one per address.
std::vector<std::string> AdapterBoxEntries(const std::vector<AdapterRecord>& adapters);

// Where the port-test web service is reached over plain HTTP.
struct PortTestServer
{
    std::string m_Host;
    uint16_t m_Port = 80;
};
// "host" or "host:port"; the host is a name or dotted address made of letters, digits,
// '.', '-' and '_' (nothing that could change the requested path), the port 1..65535.
bool ParsePortTestServer(std::string_view text, PortTestServer& server);
// The server this build was configured with (DSL_PORTTEST_SERVER); an empty host when
// that value is unusable, which makes every request fail without traffic.
PortTestServer DefaultPortTestServer();
// "http://host:port" followed by the path; empty for a server without a host.
std::string PortTestUrl(const PortTestServer& server, std::string_view path);

// Whether text is a dotted IPv4 address as inet_pton (AF_INET) takes it: "a.b.c.d", each
// part 0..255 in decimal.
bool IsDottedIPv4Address(const std::string& text);

// Shown when the external address is not known.
inline constexpr const char* EXTERNAL_AddressUnknown = "???.???.???.???";

// Bounds of the external-address request; the defaults are the launcher's.
struct ExternalAddressLimits
{
    long m_ConnectTimeoutSeconds = 15;
    long m_TotalTimeoutSeconds = 20;
    uint64_t m_MaxBodyBytes = 1024;
};
// The dotted IPv4 address at the start of the service's "/ip.php" answer, or
// EXTERNAL_AddressUnknown when the transfer fails, the status is not 200, the body is
// larger than the limit or does not begin with such an address. Blocks the caller.
std::string FetchExternalAddress(const PortTestServer& server, const ExternalAddressLimits& limits = {});
// The address a body begins with (at most 15 characters, checked by inet_pton); empty
// when it begins with anything else.
std::string LeadingIPv4Address(std::string_view body);

// Each listens on the port (bound to host when it is a dotted IPv4 address, else to every
// local address), asks the service for a probe and answers it with "PONG". True when the
// probe arrived. A port outside 1..65535 or one that cannot be bound fails at once.
bool TestUdpPort(const std::string& host, int port, const PortTestServer& server);
bool TestTcpPort(const std::string& host, int port, const PortTestServer& server);

// UDP: the wait for a datagram, restarted by each one that is not a probe, and the most a
// test waits in all, so that a stream of stray datagrams cannot hold the window.
inline constexpr int UDPTEST_ReceiveTimeoutMs = 1600;
inline constexpr int UDPTEST_OverallLimitMs = 6400;
// TCP: connection and probe together.
inline constexpr int TCPTEST_DeadlineMs = 2000;

// Starts the detached "Port Checking Thread" that asks the service for a probe: a GET of
// path (for instance "/udp.php?port=7777"). The thread keeps copies of what it uses and
// may outlive the test that started it.
void StartPortCheckingThread(const PortTestServer& server, const std::string& path);
// Port Checking Threads that have not ended yet.
int RunningPortCheckingThreads();

enum PortTestResult
{
    e_Untested = 0,
    e_Reachable = 1,
    e_Unreachable = 2,
};

struct PortTestOutcome
{
    PortTestResult m_GamePort = e_Untested;
    PortTestResult m_RawUdpPort = e_Untested;
    PortTestResult m_QueryPort = e_Untested;
    PortTestResult m_RconPort = e_Untested;

    bool AnyUnreachable() const;
};

// What the window shows when "Test Port Accessibility" is pressed. Ports are the boxes'
// numbers as shown (atoi of the text: 0 for text).
struct PortTestRequest
{
    bool m_Multihome = false;          // the "Multihome" box is ticked
    std::string m_MultihomeAddress;    // the multihome address box's text
    int m_GamePort = 0;
    int m_RawUdpPort = 0;
    int m_QueryPort = 0;
    int m_RconPort = 0;
    bool m_RconEnabled = false;        // the "Enable Rcon" box is ticked
    PortTestServer m_Server;
    // Called after each port with the results so far, so the window can redraw its icons.
    std::function<void(const PortTestOutcome&)> m_OnPortTested;
};

// "localhost", or the multihome address when the box is ticked.
std::string PortTestHost(const PortTestRequest& request);
// Tests the three UDP ports, then the RCON port over TCP when RCON is enabled (else it
// stays untested). Blocks the caller: about 1.6 s for each UDP port without a probe and up
// to 2 s for the RCON port.
PortTestOutcome TestPorts(const PortTestRequest& request);
}  // namespace dsl
