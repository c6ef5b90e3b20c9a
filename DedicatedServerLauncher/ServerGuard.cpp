// The limits on supervision, as the supervisor's step meets them: the crash-loop breaker,
// the stop time-out and its escalation, the SteamCMD watchdog, and the alerts. The
// decisions are the policies' (Supervision/); this file only feeds them and acts.
#include <filesystem>

#include <fmt/format.h>

#include "DedicatedServerLauncher.h"
#include "Debug/Logger.h"
#include "GameLayout.h"
#include "IO/FileSystem.h"
#include "IO/IOFile.h"
#include "ResourceIds.h"
#include "String/StringUtils.h"
#include "Win32Toolbox/ProcessInfo.h"

namespace dsl
{
namespace
{
template <typename... Args>
void LauncherLog(cv::DebugLevel level, const char* format, const Args&... args)
{
    CV_LOG(level, cv::e_DedicatedServerLauncher, format, args...);
}

uint64_t Seconds(cv::Duration duration)
{
    return duration / cv::TICKS_PerSecond;
}

// Rounded up: "next start in 0 seconds" while a wait is still running would read wrong.
uint64_t SecondsUp(cv::Duration duration)
{
    return (duration + cv::TICKS_PerSecond - 1) / cv::TICKS_PerSecond;
}

// At most `limit` bytes of a file from an offset; empty when it cannot be read.
std::string ReadFrom(const std::string& path, uint64_t offset, uint64_t limit)
{
    cv::IOFile file;
    if (!file.Open(path.c_str(), cv::IOFILEFLAG_Read | cv::IOFILEFLAG_ExactPath))
        return {};
    const uint64_t size = file.GetSize();
    if (offset >= size)
        return {};
    std::string text(static_cast<size_t>(std::min(size - offset, limit)), '\0');
    text.resize(static_cast<size_t>(file.ReadAt(text.data(), offset, text.size())));
    return text;
}

// A cheap fingerprint of the files below a folder: it changes when a file grows, shrinks,
// appears or is rewritten. Bounded, so a huge installation cannot stall the step.
uint64_t FolderFingerprint(const std::string& folder)
{
    constexpr int FINGERPRINT_MaxEntries = 200'000;
    uint64_t mark = 0;
    int entries = 0;
    std::error_code error;
    std::filesystem::recursive_directory_iterator entry(folder, std::filesystem::directory_options::skip_permission_denied, error);
    for (; !error && entry != std::filesystem::recursive_directory_iterator() && entries < FINGERPRINT_MaxEntries;
         entry.increment(error), ++entries)
    {
        std::error_code statusError;
        if (!entry->is_regular_file(statusError))
            continue;
        const uint64_t size = entry->file_size(statusError);
        const auto written = entry->last_write_time(statusError).time_since_epoch().count();
        mark = mark * 1'000'003 + size + static_cast<uint64_t>(written);
    }
    return mark;
}
}  // namespace

void DedicatedServerLauncher::RaiseAlert(const char* event, const std::string& text)
{
    m_Alerts.Send({event, GetSettings().m_ServerName, text, m_Clock()});
}

void DedicatedServerLauncher::ApplySupervisionSettings()
{
    const SupervisionSettings& settings = GetSettings().m_Supervision;
    if (m_SupervisionApplied && settings == m_AppliedSupervision)
        return;
    m_CrashLoop.SetSettings(settings);
    m_StopEscalation.SetTimeoutSeconds(settings.m_StopTimeoutSeconds);
    m_SteamCmdWatchdog.SetStallMinutes(settings.m_SteamCmdStallMinutes);
    m_Alerts.Configure(settings.m_WebhookUrl);
    m_AppliedSupervision = settings;
    m_SupervisionApplied = true;
}

void DedicatedServerLauncher::ResumeAutoStart()
{
    if (m_CrashLoop.Resume())
        LauncherLog(cv::e_Important, "Auto-start resumed");
}

void DedicatedServerLauncher::OnServerGone()
{
    m_StopEscalation.OnStopped();
    if (m_Flags.m_ShuttingDown)
        return;
    // Nobody asked the server to stop: a crash, a kill, or a server that gave up.
    const std::string ran = cv::FormatDuration(Seconds(m_LastRunTime));
    RaiseAlert("crashed", "The server stopped without being asked after " + ran);
    m_RestartAfterExit = true;
    const ExitVerdict verdict = m_CrashLoop.OnUnaskedExit({m_Clock(), m_LastRunTime});
    if (verdict.m_Early)
    {
        LauncherLog(cv::e_Important, "Server exited after %s (early exit %d of %d): next start in %s", ran,
                    verdict.m_EarlyExits, static_cast<int>(GetSettings().m_Supervision.m_CrashLoopLimit),
                    cv::FormatDuration(SecondsUp(verdict.m_Wait)));
    }
    if (verdict.m_Paused)
    {
        const std::string text = fmt::format("Auto-start paused: the server exited early {} times in {} minutes",
                                             verdict.m_EarlyExits, GetSettings().m_Supervision.m_CrashLoopWindowMinutes);
        LauncherLog(cv::e_Important, "%s", text);
        RaiseAlert("paused", text);
    }
}

bool DedicatedServerLauncher::AutoStartHeldBack()
{
    const cv::PreciseTime now = m_Clock();
    if (m_CrashLoop.IsPaused())
    {
        SetStatus(fmt::format("Auto-start paused: the server exited early {} times in {} minutes",
                              m_CrashLoop.EarlyExitsInWindow(), GetSettings().m_Supervision.m_CrashLoopWindowMinutes)
                      .c_str());
        return true;
    }
    if (!m_CrashLoop.MayStartAt(now))
    {
        SetStatus(("Server exited early, next start in " + cv::FormatDuration(SecondsUp(m_CrashLoop.WaitLeftAt(now)))).c_str());
        return true;
    }
    if (m_RestartAfterExit)
        RaiseAlert("restarted", "Starting the server again after it stopped without being asked");
    m_RestartAfterExit = false;
    return false;
}

void DedicatedServerLauncher::ShuttingDownStep()
{
    const cv::PreciseTime now = m_Clock();
    m_StopEscalation.OnStopRequested(now);
    if (m_StopEscalation.GetTimeoutSeconds() == 0)
    {
        SetStatus("Game server is shutting down");
        return;
    }
    SetStatus(fmt::format("Game server is shutting down ({} s)", m_StopEscalation.SecondsSinceRequest(now)).c_str());
    if (!m_StopEscalation.IsOverdue(now) || m_ForcedStop)
        return;
    LauncherLog(cv::e_DataError, "The server did not stop within %d seconds: ending it by force",
                static_cast<int>(m_StopEscalation.GetTimeoutSeconds()));
    m_ForcedStop = cv::EndProcessByForce(m_ServerProcessId);
    RaiseAlert("stop-forced",
               fmt::format("The server did not stop within {} seconds and was ended by force", m_StopEscalation.GetTimeoutSeconds()));
}

uint64_t DedicatedServerLauncher::SteamCmdProgressMark()
{
    const std::string output = m_Options.m_BaseFolder + LAUNCHER_LogFolderName + STEAMCMD_OutputFile;
    const uint64_t outputSize = cv::GetFileSize(output);
    // Output is the usual sign of life; the files below the installation are looked at
    // only now and then, since a large installation takes a while to walk.
    const cv::PreciseTime now = m_Clock();
    if (now - m_SteamCmdTreeScannedAt >= 60 * cv::TICKS_PerSecond || now < m_SteamCmdTreeScannedAt)
    {
        m_SteamCmdTreeMark = FolderFingerprint(m_Paths.m_ServerFolder);
        m_SteamCmdTreeScannedAt = now;
    }
    return outputSize * 0x9E3779B97F4A7C15ULL + m_SteamCmdTreeMark;
}

bool DedicatedServerLauncher::SteamCmdStalled()
{
    const cv::PreciseTime now = m_Clock();
    if (!m_SteamCmdWatchdog.IsWatching())
        m_SteamCmdWatchdog.OnStarted(now, SteamCmdProgressMark());
    else
        m_SteamCmdWatchdog.Observe(now, SteamCmdProgressMark());
    if (!m_SteamCmdWatchdog.IsStalled(now))
        return false;

    const uint32_t minutes = m_SteamCmdWatchdog.GetStallMinutes();
    LauncherLog(cv::e_DataError, "SteamCMD made no progress for %d minutes: ending it", static_cast<int>(minutes));
    if (m_SteamCmdGroup != 0)
        cv::EndGroupByForce(m_SteamCmdGroup);
    else
        cv::EndProcessGroupByForce(m_SteamCmdProcessId);
    m_SteamCmdWatchdog.OnEnded();
    m_SteamCmdProcessId = 0;
    m_Flags.m_Updating = false;
    m_Flags.m_UpdatePending = false;
    SetStatus("SteamCMD stopped responding");
    m_IdleStatus = "SteamCMD stopped responding";
    RaiseAlert("steamcmd-stalled", fmt::format("SteamCMD made no progress for {} minutes and was ended", minutes));
    if (m_Flags.m_StartPending && m_ServerInstalled)
    {
        // An update service that is down must not keep the server down.
        LauncherLog(cv::e_Important, "Starting the installed server without the update");
    }
    else
    {
        m_Flags.m_StartPending = false;
        m_Flags.m_ManuallyStopped = true;
    }
    return true;
}

void DedicatedServerLauncher::OnSteamCmdEnded()
{
    m_SteamCmdWatchdog.OnEnded();
    // SteamCMD says "Error!" or "ERROR!" at the start of the line when an update fails.
    const std::string output = m_Options.m_BaseFolder + LAUNCHER_LogFolderName + STEAMCMD_OutputFile;
    const std::string text = ReadFrom(output, m_SteamCmdOutputStart, 1 << 20);
    m_SteamCmdOutputStart = cv::GetFileSize(output);
    std::string failure;
    size_t lineStart = 0;
    while (lineStart < text.size() && failure.empty())
    {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        const std::string line = cv::Trim(std::string_view(text).substr(lineStart, lineEnd - lineStart));
        if (cv::StartsWithNoCase(line, "error!"))
            failure = line;
        lineStart = lineEnd + 1;
    }
    if (failure.empty() && (m_ServerInstalled || !m_Flags.m_StartPending))
        return;
    if (failure.empty())
        failure = "the server is not installed after the update";
    // The start itself stays pending until the server executable exists.
    LauncherLog(cv::e_DataError, "SteamCMD could not update the server: %s", failure);
    RaiseAlert("update-failed", "SteamCMD could not update the server: " + failure);
}
}  // namespace dsl
