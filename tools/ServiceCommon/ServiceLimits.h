#pragma once
// What one client, and all of them together, may take of a service: connections, time and
// header memory. Both services read the same options, so an operator tunes them alike.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace services
{
struct ServiceLimits
{
    uint32_t m_MaxConnections = 1000;
    uint32_t m_MaxPerAddress = 16;
    // From the connection's acceptance until the last byte of the request (line, headers, body).
    std::chrono::seconds m_RequestTimeout{10};
    uint32_t m_MaxHeaderBytes = 16 * 1024;  // the request line and the header lines, CR LF included
    uint32_t m_MaxHeaderLines = 100;        // header lines, the request line not counted
};

// The usage lines of the options below, for a service's usage text.
extern const char* const g_LimitOptionsUsage;

// True when `option` is one of the limit options.
bool IsLimitOption(std::string_view option);

// Reads one limit option's value; false when the value is out of its range.
bool ReadLimitOption(std::string_view option, std::string_view value, ServiceLimits& limits);

// The memory the HTTP library may use for one connection: the largest header section taken,
// the library's bookkeeping for each header line, and room for the answer's headers.
size_t ConnectionMemoryLimit(const ServiceLimits& limits);
}  // namespace services
