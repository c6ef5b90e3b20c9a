#ifndef __linux__
#error "ProcessInfo.Linux.cpp is built on Linux only"
#endif

#include "Win32Toolbox/ProcessInfo.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "Debug/Logger.h"
#include "Win32Toolbox/ProcFile.h"

namespace cv
{
namespace
{
// Ids beyond INT_MAX turn negative as a pid_t, and kill() takes a negative id for a
// whole process group (-1 for every process we may signal): never pass one on.
bool IsSignallableId(uint32_t processId)
{
    return processId != 0 && processId <= static_cast<uint32_t>(INT_MAX);
}

std::string ProcessFile(uint32_t processId, const char* name)
{
    return "/proc/" + std::to_string(processId) + "/" + name;
}

bool ReadProcessStat(uint32_t processId, ProcStat& stat)
{
    std::string text;
    return processId != 0 && ReadProcFile(ProcessFile(processId, "stat"), text) && ParseProcStat(text, stat);
}

// The instant the system started, from the "btime" line of /proc/stat. The kernel
// derives it from its own clock offsets, so it reads the same on every call (it moves
// only when the wall clock is set), which keeps a process's creation time stable from
// one poll to the next. Computing now minus CLOCK_BOOTTIME instead would jitter by the
// time between the two clock reads. Its unit is whole seconds.
bool ReadBootTime(PreciseTime& boot)
{
    std::string text;
    int error = 0;
    if (!ReadProcFile("/proc/stat", text, 1024 * 1024, &error))
    {
        CV_LOG(e_CodeError, e_Server, "Cannot read '/proc/stat': %s", std::strerror(error));
        return false;
    }
    const size_t at = text.starts_with("btime ") ? 0 : text.find("\nbtime ");
    if (at == std::string::npos)
        return false;
    const char* begin = text.data() + at + (at == 0 ? 6 : 7);
    int64_t seconds = 0;
    const auto [end, parseError] = std::from_chars(begin, text.data() + text.size(), seconds);
    if (parseError != std::errc() || seconds <= 0)
        return false;
    boot = InstantFromUnixSeconds(seconds);
    return true;
}
}  // namespace

bool GetProcessCreationTime(uint32_t processId, PreciseTime& creation)
{
    ProcStat stat;
    if (!ReadProcessStat(processId, stat))
        return false;
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    PreciseTime boot = 0;
    if (ticksPerSecond <= 0 || !ReadBootTime(boot))
        return false;
    const uint64_t hz = static_cast<uint64_t>(ticksPerSecond);
    // Split so that a long uptime cannot overflow the product.
    creation = boot + (stat.m_StartTicks / hz) * TICKS_PerSecond + (stat.m_StartTicks % hz) * TICKS_PerSecond / hz;
    return true;
}

bool GetProcessMemoryCounters(uint32_t processId, ProcessMemoryCounters& counters)
{
    std::string text;
    return processId != 0 && ReadProcFile(ProcessFile(processId, "status"), text) && ParseProcStatus(text, counters);
}

uint32_t FindProcessMainWindow(uint32_t processId)
{
    if (!IsSignallableId(processId) || ::kill(static_cast<pid_t>(processId), 0) != 0)
        return 0;
    // A zombie can still be signalled but will never answer.
    ProcStat stat;
    if (!ReadProcessStat(processId, stat) || stat.m_State == 'Z' || stat.m_State == 'X')
        return 0;
    return processId;
}

bool PostCloseRequest(uint32_t window, CloseRequest request)
{
    if (!IsSignallableId(window))
    {
        CV_LOG(e_CodeError, e_Server, "No stop request sent: %u is not a process id", window);
        return false;
    }
    if (::kill(static_cast<pid_t>(window), request == CloseRequest::e_Interrupt ? SIGINT : SIGTERM) == 0)
        return true;
    const int error = errno;
    if (error != ESRCH)
        CV_LOG(e_CodeError, e_Server, "Cannot send the stop request to process %u: %s", window, std::strerror(error));
    return false;
}

bool EndProcessByForce(uint32_t processId)
{
    if (!IsSignallableId(processId))
        return false;
    if (::kill(static_cast<pid_t>(processId), SIGKILL) == 0)
        return true;
    if (errno != ESRCH)
        CV_LOG(e_CodeError, e_Server, "Cannot end process %u: %s", processId, std::strerror(errno));
    return false;
}

bool EndProcessGroupByForce(uint32_t processId)
{
    if (!IsSignallableId(processId))
        return false;
    const pid_t group = ::getpgid(static_cast<pid_t>(processId));
    if (group <= 1 || group == ::getpgrp())
        return EndProcessByForce(processId);
    return EndGroupByForce(static_cast<uint32_t>(group));
}

namespace
{
// kill(-1) would reach every process, and our own group holds the launcher.
bool IsOtherGroup(uint32_t groupId)
{
    return IsSignallableId(groupId) && groupId > 1 && static_cast<pid_t>(groupId) != ::getpgrp();
}
}  // namespace

bool EndGroupByForce(uint32_t groupId)
{
    if (!IsOtherGroup(groupId))
        return false;
    if (::kill(-static_cast<pid_t>(groupId), SIGKILL) == 0)
        return true;
    if (errno != ESRCH)
        CV_LOG(e_CodeError, e_Server, "Cannot end process group %u: %s", groupId, std::strerror(errno));
    return false;
}

bool IsGroupAlive(uint32_t groupId)
{
    return IsOtherGroup(groupId) && (::kill(-static_cast<pid_t>(groupId), 0) == 0 || errno == EPERM);
}
}  // namespace cv
