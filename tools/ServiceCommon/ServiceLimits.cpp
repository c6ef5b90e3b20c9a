#include "ServiceCommon/ServiceLimits.h"

#include "ServiceCommon/CommandLineValues.h"

namespace services
{
namespace
{
struct LimitOption
{
    const char* m_Name;
    uint64_t m_Minimum;
    uint64_t m_Maximum;
};

// The upper ends keep the memory bound (connections times header memory) within reach of a
// small machine, and the deadline meaningful.
constexpr LimitOption s_Options[] = {
    {"--max-connections", 1, 100000},
    {"--max-per-address", 1, 100000},
    {"--request-timeout", 1, 3600},
    {"--max-header-bytes", 1024, 1024 * 1024},
    {"--max-header-lines", 1, 10000},
};

// The library keeps each header line, and each query parameter, as a record of a few
// pointers and sizes in the connection's memory, beside the text itself; as many parameters
// as header lines are taken.
constexpr size_t s_BookkeepingPerLine = 2 * 96;
// The answer's status line and headers are made in the same memory once the request is in.
constexpr size_t s_AnswerRoom = 8 * 1024;
constexpr size_t s_Page = 4096;

const LimitOption* FindOption(std::string_view option)
{
    for (const LimitOption& candidate : s_Options)
    {
        if (option == candidate.m_Name)
            return &candidate;
    }
    return nullptr;
}
}  // namespace

const char* const g_LimitOptionsUsage =
    "  --max-connections N   connections at once, in all (default 1000)\n"
    "  --max-per-address N   connections at once from one client address (default 16)\n"
    "  --request-timeout N   seconds for a whole request to arrive (default 10)\n"
    "  --max-header-bytes N  largest header section, request line included (default 16384)\n"
    "  --max-header-lines N  most header lines (default 100)\n";

bool IsLimitOption(std::string_view option)
{
    return FindOption(option) != nullptr;
}

bool ReadLimitOption(std::string_view option, std::string_view value, ServiceLimits& limits)
{
    const LimitOption* found = FindOption(option);
    uint64_t number = 0;
    if (found == nullptr || !ParseDecimal(value, found->m_Minimum, found->m_Maximum, number))
        return false;
    if (option == "--max-connections")
        limits.m_MaxConnections = static_cast<uint32_t>(number);
    else if (option == "--max-per-address")
        limits.m_MaxPerAddress = static_cast<uint32_t>(number);
    else if (option == "--request-timeout")
        limits.m_RequestTimeout = std::chrono::seconds(number);
    else if (option == "--max-header-bytes")
        limits.m_MaxHeaderBytes = static_cast<uint32_t>(number);
    else
        limits.m_MaxHeaderLines = static_cast<uint32_t>(number);
    return true;
}

size_t ConnectionMemoryLimit(const ServiceLimits& limits)
{
    const size_t wanted = limits.m_MaxHeaderBytes + limits.m_MaxHeaderLines * s_BookkeepingPerLine + s_AnswerRoom;
    return (wanted + s_Page - 1) / s_Page * s_Page;
}
}  // namespace services
