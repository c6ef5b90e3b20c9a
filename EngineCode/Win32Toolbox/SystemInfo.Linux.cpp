#ifndef __linux__
#error "SystemInfo.Linux.cpp is built on Linux only"
#endif

#include "Win32Toolbox/SystemInfo.h"

#include <cstring>
#include <mutex>
#include <sys/utsname.h>

#include "Debug/Logger.h"
#include "Win32Toolbox/ProcFile.h"

namespace cv
{
namespace
{
std::string ReadPrettyName()
{
    // os-release names the distribution; /usr/lib holds it where /etc does not.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"})
    {
        std::string text;
        if (!ReadProcFile(path, text, 64 * 1024))
            continue;
        std::string name = OsReleaseValue(text, "PRETTY_NAME");
        if (name.empty())
            name = OsReleaseValue(text, "NAME");
        if (!name.empty())
            return name;
    }
    return {};
}

std::string QueryOperatingSystemName()
{
    const std::string prettyName = ReadPrettyName();
    utsname kernel{};
    if (::uname(&kernel) != 0)
    {
        CV_LOG(e_CodeError, e_Server, "uname failed: %s", std::strerror(errno));
        return ComposeSystemName(prettyName, {}, {});
    }
    return ComposeSystemName(prettyName, kernel.sysname, kernel.release);
}
}  // namespace

float GetSystemCpuLoad()
{
    static std::mutex s_Lock;
    static CpuTimes s_Previous;

    std::string text;
    CpuTimes current;
    // Read inside the lock, so two callers' readings reach s_Previous in the order taken.
    std::lock_guard<std::mutex> guard(s_Lock);
    if (!ReadProcFile("/proc/stat", text) || !ParseCpuTimes(text, current))
    {
        static bool s_Reported = false;
        if (!s_Reported)
            CV_LOG(e_CodeError, e_Server, "Cannot read the processor times from '/proc/stat'");
        s_Reported = true;
        return 0.0f;
    }
    const float load = CpuLoadBetween(s_Previous, current);
    s_Previous = current;
    return load;
}

std::string GetOperatingSystemName()
{
    // Neither the kernel nor, for a running launcher, the distribution's name changes.
    static const std::string s_Name = QueryOperatingSystemName();
    return s_Name;
}
}  // namespace cv
