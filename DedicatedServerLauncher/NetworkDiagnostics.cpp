/*
 * Carries out the launcher's network checks. It turns a host[:port] setting into a port-test
 * server and its URLs. It fetches the external address over HTTP, with the body size capped by a
 * write callback. It runs the port tests in a fixed order and reports after each one. Probe
 * requests run on detached threads, counted by a shared atomic so callers can see how many are
 * still out. TestPorts hands each port to TestUdpPort or TestTcpPort and gathers their answers
 * into one outcome.
 */
#include "NetworkDiagnostics.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <system_error>
#include <thread>

#include "Debug/Logger.h"
#include "IO/IOBuffer.h"
#include "IO/URLLoader.h"
#include "Threads/Thread.h"

#ifndef DSL_PORTTEST_SERVER
// Can be set when building; DefaultPortTestServer parses it and logs when it is not host[:port].
#define DSL_PORTTEST_SERVER ""
#endif

namespace dsl
{
namespace
{
using cv::e_DataError;
using cv::e_DedicatedServerLauncher;
using cv::e_Important;

// The service answers a probe request within a few seconds; this only ends a thread that
// a stalled service would otherwise keep for good.
constexpr long PORTCHECK_TotalTimeoutSeconds = 20;
// Bounds reaching the service; the total limit above also covers the transfer after that.
constexpr long PORTCHECK_ConnectTimeoutSeconds = 15;
// Longest dotted IPv4 text: four three-digit parts and three dots.
constexpr size_t IPV4_MaxTextLength = 15;

// Counts detached probe threads. It is raised before each thread is created, and lowered when that
// thread ends or fails to start.
std::atomic<int> s_RunningPortChecks{0};

bool IsHostCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

// Takes the body into the loader's own stream while it stays within the limit (the user
// value); a longer body stops the transfer.
uint64_t KeepBodyWithinLimit(cv::IOBuffer& data, cv::URLLoader& loader)
{
    cv::IOBuffer& body = loader.GetBody();
    const uint64_t size = data.GetSize();
    // The min keeps the subtraction from wrapping when the body already exceeds the limit. With a
    // limit of 1024 and 1000 bytes kept, a 30-byte chunk is over the 24 left, so 0 is returned and
    // the transfer ends. A 24-byte chunk is written.
    if (size > loader.GetUserValue() - std::min(body.GetSize(), loader.GetUserValue()))
        return 0;
    return body.Write(data.GetData(), size);
}

PortTestResult ResultOf(bool reachable)
{
    return reachable ? e_Reachable : e_Unreachable;
}
}  // namespace

// Entries follow adapter order, then address order, so an entry's position equals a running count
// over all adapters' addresses. An adapter with no addresses adds no entry.
std::vector<std::string> AdapterBoxEntries(const std::vector<AdapterRecord>& adapters)
{
    std::vector<std::string> entries;
    for (const AdapterRecord& adapter : adapters)
    {
        for (const std::string& address : adapter.m_Addresses)
            entries.push_back(address + " on " + adapter.m_Description);
    }
    return entries;
}

bool ParsePortTestServer(std::string_view text, PortTestServer& server)
{
    // Without a colon, npos makes substr take the whole text as the host, and the port stays 80.
    const size_t colon = text.find(':');
    const std::string_view host = text.substr(0, colon);
    // ":8080" and an empty text are refused here.
    if (host.empty())
        return false;
    for (const char c : host)
    {
        if (!IsHostCharacter(c))
            return false;
    }
    uint16_t port = 80;
    if (colon != std::string_view::npos)
    {
        const std::string_view digits = text.substr(colon + 1);
        // Rejects "host:" and any port with a non-digit, such as a sign or a trailing letter.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        unsigned value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // A digit run too long for unsigned reports out-of-range. "0" and "70000" are refused by
        // the bounds.
        if (error != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535)
            return false;
        port = static_cast<uint16_t>(value);
    }
    // server is written only once everything has parsed, so a failed call leaves it as it was.
    server.m_Host = std::string(host);
    server.m_Port = port;
    return true;
}

PortTestServer DefaultPortTestServer()
{
    PortTestServer server;
    // On failure, callers get a server with an empty host, for which PortTestUrl gives no URL.
    if (!ParsePortTestServer(DSL_PORTTEST_SERVER, server))
    {
        CV_LOG(e_DataError, e_DedicatedServerLauncher, "The built-in port-test server \"%s\" is not host[:port]",
               DSL_PORTTEST_SERVER);
        return PortTestServer{};
    }
    return server;
}

std::string PortTestUrl(const PortTestServer& server, std::string_view path)
{
    if (server.m_Host.empty())
        return std::string();
    return "http://" + server.m_Host + ":" + std::to_string(server.m_Port) + std::string(path);
}

std::string LeadingIPv4Address(std::string_view body)
{
    const size_t length = std::min(body.find_first_not_of("0123456789."), body.size());
    if (length == 0 || length > IPV4_MaxTextLength)
        return std::string();
    const std::string address(body.substr(0, length));
    return IsDottedIPv4Address(address) ? address : std::string();
}

std::string FetchExternalAddress(const PortTestServer& server, const ExternalAddressLimits& limits)
{
    const std::string url = PortTestUrl(server, "/ip.php");
    if (url.empty())
        return EXTERNAL_AddressUnknown;
    cv::URLLoader loader;
    loader.SetConnectTimeout(limits.m_ConnectTimeoutSeconds);
    loader.SetTimeout(limits.m_TotalTimeoutSeconds);
    loader.RestrictToHttp();
    // The user value carries the byte limit into KeepBodyWithinLimit, which reads it back from the
    // loader.
    loader.SetUserValue(limits.m_MaxBodyBytes);
    loader.SetWriteCallback(KeepBodyWithinLimit);
    if (!loader.Get(url))
    {
        CV_LOG(e_DataError, e_DedicatedServerLauncher, "Could not fetch the external address from %s: %s", url.c_str(),
               loader.GetErrorMessage().c_str());
        return EXTERNAL_AddressUnknown;
    }
    const int32_t responseCode = loader.GetResponseCode();
    if (responseCode != 200)
    {
        CV_LOG(e_DataError, e_DedicatedServerLauncher, "The external address request to %s was answered with status %d",
               url.c_str(), responseCode);
        return EXTERNAL_AddressUnknown;
    }
    // Only the leading address counts; text after it, such as a newline, is ignored.
    const std::string address = LeadingIPv4Address(loader.GetBodyAsString());
    if (address.empty())
    {
        CV_LOG(e_DataError, e_DedicatedServerLauncher, "The answer of %s does not begin with an IPv4 address",
               url.c_str());
        return EXTERNAL_AddressUnknown;
    }
    return address;
}

void StartPortCheckingThread(const PortTestServer& server, const std::string& path)
{
    std::string url = PortTestUrl(server, path);
    if (url.empty())
    {
        CV_LOG(e_DataError, e_DedicatedServerLauncher, "No port-test server to ask for %s", path.c_str());
        return;
    }
    // Counted before the thread exists, so a caller polling RunningPortCheckingThreads right after
    // this call already sees it.
    s_RunningPortChecks.fetch_add(1);
    try
    {
        // The URL is moved into the lambda, so the detached thread owns its own copy after this
        // function returns.
        std::thread([url = std::move(url)] {
            cv::SetCurrentThreadName("Port Checking Thread");
            {
                // Scoped so the loader is destroyed before the count drops; the thread counts as
                // running until its request is torn down.
                cv::URLLoader loader;
                loader.SetConnectTimeout(PORTCHECK_ConnectTimeoutSeconds);
                loader.SetTimeout(PORTCHECK_TotalTimeoutSeconds);
                loader.RestrictToHttp();
                // The probe is what counts; the page's own answer is not read.
                loader.Get(url);
            }
            s_RunningPortChecks.fetch_sub(1);
        }).detach();
    }
    catch (const std::system_error& error)
    {
        // std::thread throws system_error when no thread can be made, and the count taken above is
        // given back here.
        s_RunningPortChecks.fetch_sub(1);
        CV_LOG(e_DataError, e_DedicatedServerLauncher, "Could not start the Port Checking Thread: %s", error.what());
    }
}

int RunningPortCheckingThreads()
{
    return s_RunningPortChecks.load();
}

bool PortTestOutcome::AnyUnreachable() const
{
    // Untested ports do not count, so a disabled RCON never makes this true.
    return m_GamePort == e_Unreachable || m_RawUdpPort == e_Unreachable || m_QueryPort == e_Unreachable ||
           m_RconPort == e_Unreachable;
}

std::string PortTestHost(const PortTestRequest& request)
{
    return request.m_Multihome ? request.m_MultihomeAddress : std::string("localhost");
}

PortTestOutcome TestPorts(const PortTestRequest& request)
{
    const std::string host = PortTestHost(request);
    CV_LOG(e_Important, e_DedicatedServerLauncher, "Testing port accessibility on %s", host.c_str());
    PortTestOutcome outcome;
    // Captures outcome by reference, so each call hands the callback the results filled in so far.
    // An empty callback is skipped.
    const auto reportProgress = [&] {
        if (request.m_OnPortTested)
            request.m_OnPortTested(outcome);
    };
    // Ports are tested one after another in this order, and each test blocks until it ends.
    outcome.m_GamePort = ResultOf(TestUdpPort(host, request.m_GamePort, request.m_Server));
    reportProgress();
    outcome.m_RawUdpPort = ResultOf(TestUdpPort(host, request.m_RawUdpPort, request.m_Server));
    reportProgress();
    outcome.m_QueryPort = ResultOf(TestUdpPort(host, request.m_QueryPort, request.m_Server));
    reportProgress();
    // With RCON off, no TCP test is made and the port stays e_Untested.
    outcome.m_RconPort =
        request.m_RconEnabled ? ResultOf(TestTcpPort(host, request.m_RconPort, request.m_Server)) : e_Untested;
    reportProgress();
    // The results are logged as their enum numbers: 0 untested, 1 reachable, 2 unreachable.
    CV_LOG(e_Important, e_DedicatedServerLauncher, "Port test results: game %d, raw UDP %d, query %d, RCON %d",
           static_cast<int>(outcome.m_GamePort), static_cast<int>(outcome.m_RawUdpPort),
           static_cast<int>(outcome.m_QueryPort), static_cast<int>(outcome.m_RconPort));
    return outcome;
}
}  // namespace dsl
