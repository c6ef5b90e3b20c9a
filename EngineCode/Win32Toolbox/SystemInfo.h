#pragma once
// Figures about the whole machine for the status bar: CPU load and the name of the
// operating system.

#include <cstdint>
#include <string>
#include <string_view>

namespace cv
{
// The processor load in percent since the previous call, 0 on the first call and
// when no time has passed (or the figures cannot be read). Any thread may call it.
float GetSystemCpuLoad();

// The operating system's name: the distribution's PRETTY_NAME from os-release and
// the kernel's release, as "Debian GNU/Linux 12 (bookworm) (Kernel 6.1.0-18-amd64)".
// See ComposeSystemName for the forms without one of them.
std::string GetOperatingSystemName();

// Processor time of the whole machine since it started, in clock ticks.
struct CpuTimes
{
    uint64_t m_Idle = 0;   // idle and waiting for I/O
    uint64_t m_Total = 0;  // every kind of time, idle included
};

// Reads the first "cpu" line of /proc/stat's text: total = the sum of its first 8
// fields (user, nice, system, idle, iowait, irq, softirq, steal; fewer on old
// kernels, at least 4), idle = idle + iowait. False when the line is missing or
// malformed.
bool ParseCpuTimes(std::string_view procStatText, CpuTimes& times);

// The load between two readings: (Δtotal − Δidle) × 100 / Δtotal in 32-bit floating
// point. 0 when previous is the all-zero first reading or no time passed. Counters
// that went backwards (iowait may) never give a load outside 0 to 100.
float CpuLoadBetween(const CpuTimes& previous, const CpuTimes& current);

// The value of key in an os-release text (KEY=value lines, values optionally in
// single or double quotes, backslash escapes inside double quotes); empty when absent.
std::string OsReleaseValue(std::string_view osReleaseText, std::string_view key);

// "<pretty name> (Kernel <release>)"; without a pretty name the kernel's own name
// stands in ("Linux (Kernel 6.1.0)"); without the kernel's figures the pretty name
// alone; "uname-failed" when neither is known.
std::string ComposeSystemName(std::string_view prettyName, std::string_view kernelName, std::string_view kernelRelease);

// The Windows version figures from which Windows names itself.
constexpr uint32_t WINPLATFORM_Windows = 1;  // Windows 95, 98, ME
constexpr uint32_t WINPLATFORM_NT = 2;
constexpr uint32_t WINPRODUCT_Workstation = 1;
constexpr uint32_t WINPRODUCT_DomainController = 2;
constexpr uint32_t WINPRODUCT_Server = 3;
constexpr uint32_t WINSUITE_Enterprise = 0x2;
constexpr uint32_t WINSUITE_DataCenter = 0x80;
constexpr uint32_t WINSUITE_Personal = 0x200;
constexpr uint32_t WINSUITE_Blade = 0x400;

struct WindowsVersionInfo
{
    uint32_t m_PlatformId = 0;
    uint32_t m_ProductType = 0;
    uint32_t m_Major = 0;
    uint32_t m_Minor = 0;
    uint32_t m_Build = 0;
    uint32_t m_SuiteMask = 0;
    std::string m_ServicePack;  // such as "Service Pack 1"; empty when none
    bool m_ServerR2 = false;     // the system metric that marks Server 2003 R2
};

// The name Windows goes by for those figures, ending with " (Build <n>)" or
// " (Build <n> - <service pack>)", such as "Windows 10 (Build 19045)".
std::string WindowsVersionName(const WindowsVersionInfo& info);
}  // namespace cv
