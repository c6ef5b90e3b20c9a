// The status bar: system load, uptimes, memory or operating system, and the
// server status with the restart schedule; rebuilt once a second.
#include "DedicatedServerLauncher.h"
#include "ResourceIds.h"
#include "String/StringUtils.h"
#include "Win32Toolbox/SystemInfo.h"

namespace dsl
{
void DedicatedServerLauncher::RefreshStatusBar()
{
    // A nonzero process id counts as running.
    const bool running = m_ServerProcessId != 0;
    cv::StatusBarBuilder bar(*this, IDC_StatusBar);
    // Kept in m_CpuLoad as well as shown, so the last reading outlasts this refresh.
    m_CpuLoad = cv::GetSystemCpuLoad();
    bar.AddPart(IDI_StatusLoad, "Shows the global CPU usage of the system.", 130, "System Load: %2.1f%%",
                static_cast<double>(m_CpuLoad));
    // While the server runs the uptime part takes turns, eight refreshes each.
    if (running && (m_StatusBarCounter & 8) != 0)
        bar.AddPart(IDI_StatusUptime, "Shows how long the server has been running", 300, "Server Uptime: %s",
                    cv::DurationToText(m_ServerUptime, cv::e_PrecisionSeconds));
    else
        bar.AddPart(IDI_StatusUptime, "Shows how long the system has been running", 300, "System Uptime: %s",
                    cv::DurationToText(cv::SystemUptime(), cv::e_PrecisionSeconds));
    // While the server runs but the memory counters are not valid, no third part is added, and the
    // bar has one part fewer.
    if (running && m_MemoryCountersValid)
        bar.AddPart(IDI_StatusLoad, "Shows how much memory is being used", 240, " Memory usage: %s (Peak:%s)",
                    cv::FormatByteSize(m_MemoryCounters.m_WorkingSetSize),
                    cv::FormatByteSize(m_MemoryCounters.m_PeakWorkingSetSize));
    else if (!running)
    {
        // Looked up on the first refresh only; later refreshes reuse the cached name.
        if (m_OperatingSystemName.empty())
            m_OperatingSystemName = cv::GetOperatingSystemName();
        bar.AddPart(IDI_StatusInfo, "Shows the operating system version", 300, "Operating System: %s",
                    m_OperatingSystemName);
    }
    // The status part appears only when there is status text. A status S with schedule T shows as
    // "S (T)", and an empty schedule leaves S alone.
    if (!m_StatusText.empty())
    {
        const std::string& schedule = m_Schedule.GetText();
        bar.AddPart(IDI_StatusInfo, "Information about the server status", 130, "%s",
                    schedule.empty() ? m_StatusText : m_StatusText + " (" + schedule + ")");
    }
    bar.Apply();
    // Counted after each refresh. Its value-8 bit flips every eight counts, so counts 0-7 show the
    // system uptime and 8-15 the server's uptime while running.
    ++m_StatusBarCounter;
}
}  // namespace dsl
