/*
 * Holds the text work behind the system figures. It parses /proc/stat's first "cpu" line into idle
 * and total ticks, turns two such readings into a load, reads keys from os-release text and
 * composes the system name. It also names a Windows version from its figures. None of it reads the
 * system itself; the callers pass in the file contents. WindowsVersionName asks KnownName first
 * and falls back to a numeric name with ServerKind's suffix.
 */
#include "Win32Toolbox/SystemInfo.h"

#include <charconv>

namespace cv
{
namespace
{
// user, nice, system, idle, iowait, irq, softirq, steal; guest time is already in user.
constexpr int c_CpuFieldsSummed = 8;
// A line with fewer numbers is refused; user, nice, system and idle must all be there. c_IdleField
// and c_IoWaitField are zero-based: the line's fourth and fifth numbers.
constexpr int c_CpuFieldsRequired = 4;
constexpr int c_IdleField = 3;
constexpr int c_IoWaitField = 4;

const char* WorkstationName(const WindowsVersionInfo& info)
{
    switch (info.m_Major)
    {
    case 4:
        return "Windows NT 4.0";
    case 5:
        if (info.m_Minor == 0)
            return "Windows 2000";
        if (info.m_Minor == 1)
            return (info.m_SuiteMask & WINSUITE_Personal) != 0 ? "Windows XP Home Edition" : "Windows XP Professional Edition";
        if (info.m_Minor == 2)
            return info.m_ServerR2 ? "Windows Server 2003 R2" : "Windows Server 2003";
        return nullptr;
    case 6:
        if (info.m_Minor == 0)
            return "Windows Vista";
        if (info.m_Minor == 1)
            return "Windows 7";
        if (info.m_Minor == 2)
            return "Windows 8.0";
        if (info.m_Minor == 3)
            return "Windows 8.1";
        return nullptr;
    case 10:
        return "Windows 10";
    default:
        return nullptr;
    }
}

const char* KnownName(const WindowsVersionInfo& info)
{
    // Only NT workstations and the 9x platform can get a known name; an NT server or domain
    // controller always takes the numeric form in WindowsVersionName.
    if (info.m_PlatformId == WINPLATFORM_NT && info.m_ProductType == WINPRODUCT_Workstation)
        return WorkstationName(info);
    // On the 9x platform only the minor number decides: 0 gives Windows 95, 10 gives Windows 98,
    // and 90 or more gives Windows ME.
    if (info.m_PlatformId == WINPLATFORM_Windows)
        return info.m_Minor < 10 ? "Windows 95" : info.m_Minor < 90 ? "Windows 98" : "Windows ME";
    return nullptr;
}

const char* ServerKind(const WindowsVersionInfo& info)
{
    // DataCenter wins over Enterprise and Enterprise over Blade; under major 4 the Enterprise
    // suite is called Advanced Server.
    if ((info.m_SuiteMask & WINSUITE_DataCenter) != 0)
        return " DataCenter Server";
    if ((info.m_SuiteMask & WINSUITE_Enterprise) != 0)
        return info.m_Major == 4 ? " Advanced Server" : " Enterprise Server";
    if ((info.m_SuiteMask & WINSUITE_Blade) != 0)
        return " Web Server";
    return " Server";
}

std::string_view TrimLineEnd(std::string_view line)
{
    // Removing '\r' lets files with CRLF line ends match; leading blanks stay, so an indented line
    // never matches a key.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return line;
}

std::string UnquoteOsReleaseValue(std::string_view value)
{
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        return std::string(value.substr(1, value.size() - 2));
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return std::string(value);
    value = value.substr(1, value.size() - 2);
    std::string text;
    for (size_t i = 0; i < value.size(); ++i)
    {
        // A backslash takes the next character literally, so "a\"b" in double quotes gives a"b; a
        // backslash that ends the value stays as it is.
        if (value[i] == '\\' && i + 1 < value.size())
            ++i;
        text += value[i];
    }
    return text;
}
}  // namespace

bool ParseCpuTimes(std::string_view procStatText, CpuTimes& times)
{
    // Only the aggregate line at the very start counts; the "cpu0", "cpu1" lines of single
    // processors are not read.
    if (!procStatText.starts_with("cpu "))
        return false;
    const std::string_view line = procStatText.substr(0, procStatText.find('\n'));
    const char* at = line.data() + 4;
    const char* const end = line.data() + line.size();
    CpuTimes read;
    int field = 0;
    for (; field < c_CpuFieldsSummed; ++field)
    {
        // Only spaces separate the numbers, and each number must end at a space or at the line's
        // end, so "12x" fails the parse.
        while (at < end && *at == ' ')
            ++at;
        if (at == end)
            break;
        uint64_t value = 0;
        const auto [next, error] = std::from_chars(at, end, value);
        if (error != std::errc() || (next != end && *next != ' '))
            return false;
        at = next;
        read.m_Total += value;
        if (field == c_IdleField || field == c_IoWaitField)
            read.m_Idle += value;
    }
    // Example: "cpu 10 0 5 80 5 0 0 0" gives total 100 and idle 85; "cpu 1 2 3" stops at field 3
    // and is refused.
    if (field < c_CpuFieldsRequired)
        return false;
    times = read;
    return true;
}

float CpuLoadBetween(const CpuTimes& previous, const CpuTimes& current)
{
    if (previous.m_Total == 0 || current.m_Total <= previous.m_Total)
        return 0.0f;
    const uint64_t total = current.m_Total - previous.m_Total;
    // Example: {idle 85, total 100} then {idle 130, total 200} give total 100, idle 45 and load
    // 55. A shrinking idle count gives idle 0, and clamping idle to total keeps the result within
    // 0 to 100.
    uint64_t idle = current.m_Idle > previous.m_Idle ? current.m_Idle - previous.m_Idle : 0;
    if (idle > total)
        idle = total;
    return static_cast<float>(total - idle) * 100.0f / static_cast<float>(total);
}

std::string OsReleaseValue(std::string_view osReleaseText, std::string_view key)
{
    std::string value;
    size_t lineStart = 0;
    while (lineStart < osReleaseText.size())
    {
        size_t lineEnd = osReleaseText.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = osReleaseText.size();
        const std::string_view line = TrimLineEnd(osReleaseText.substr(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
        // A later assignment replaces an earlier one, as when the file is sourced.
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=')
            value = UnquoteOsReleaseValue(line.substr(key.size() + 1));
    }
    return value;
}

std::string ComposeSystemName(std::string_view prettyName, std::string_view kernelName, std::string_view kernelRelease)
{
    std::string name(prettyName.empty() ? kernelName : prettyName);
    if (name.empty())
        return "uname-failed";
    if (!kernelRelease.empty())
    {
        name += " (Kernel ";
        name += kernelRelease;
        name += ')';
    }
    return name;
}

std::string WindowsVersionName(const WindowsVersionInfo& info)
{
    std::string name;
    if (const char* known = KnownName(info))
    {
        name = known;
    }
    else
    {
        name = "Unknown Windows version " + std::to_string(info.m_Major) + "." + std::to_string(info.m_Minor);
        // Example: an NT server product 6.0 with the Enterprise bit gives "Unknown Windows version
        // 6.0 Enterprise Server (Build n)", since KnownName names only workstations there.
        if (info.m_PlatformId == WINPLATFORM_NT && info.m_ProductType != WINPRODUCT_Workstation)
            name += ServerKind(info);
    }
    name += " (Build " + std::to_string(info.m_Build);
    if (!info.m_ServicePack.empty())
        name += " - " + info.m_ServicePack;
    name += ')';
    return name;
}
}  // namespace cv
