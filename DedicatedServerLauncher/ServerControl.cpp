// What the window's server buttons do, the daily restart, RCON broadcasts and
// the server log view.
#include "DedicatedServerLauncher.h"
#include "IO/FileSystem.h"
#include "IO/IOFile.h"
#include "RconClient.h"
#include "ResourceIds.h"
#include "Win32Toolbox/Clipboard.h"
#include "Win32Toolbox/MessageBox.h"

namespace dsl
{
void DedicatedServerLauncher::OnStartStopButton()
{
    if (PollServerProcesses())
    {
        StopGameServer();
    }
    else if (!CheckForChanges())
    {
        ResumeAutoStart();
        StartGameServer();
    }
    else if (cv::ShowMessageBox(cv::MSGBOX_YesNo | cv::MSGBOX_IconQuestion,
                                "You have unsaved changes, starting the server will reset the values.\r\n"
                                "Do you want to continue and lose your changes?") == cv::MSGBOX_AnswerYes)
    {
        ResumeAutoStart();
        StartGameServer();
    }
    RefreshWindow();
}

void DedicatedServerLauncher::OnRestartButton()
{
    if (!PollServerProcesses())
        return;
    if (cv::ShowMessageBox(cv::MSGBOX_YesNo | cv::MSGBOX_IconQuestion, "Are you sure you want to restart the Server?") ==
        cv::MSGBOX_AnswerYes)
        RestartGameServer();
}

RestartScheduleInputs DedicatedServerLauncher::ScheduleInputs() const
{
    RestartScheduleInputs inputs;
    inputs.m_RestartDaily = IsChecked(IDC_RestartDaily);
    inputs.m_RestartTime = GetDateTime(IDC_RestartTime);
    inputs.m_MinimumUptime = GetDateTime(IDC_MinimumUptime);
    inputs.m_WarningDelays = GetSettings().m_WarningDelays;
    inputs.m_ServerRunning = m_ServerProcessId != 0;
    inputs.m_ServerUptimeSeconds = m_ServerUptime / cv::TICKS_PerSecond;
    return inputs;
}

void DedicatedServerLauncher::ComputeRestartSchedule()
{
    const cv::PreciseTime nowUtc = m_Clock();
    cv::PreciseTime nowLocal = nowUtc;
    cv::ToLocalTime(nowLocal);
    m_Schedule.Compute(ScheduleInputs(), nowUtc, nowLocal);
}

void DedicatedServerLauncher::CheckRestartSchedule()
{
    const ScheduleActions actions = m_Schedule.Check(m_Clock());
    if (actions.m_Restart)
    {
        RaiseAlert("daily-restart", "The daily restart is under way");
        RestartGameServer();
        return;
    }
    for (int i = 0; i < 3; ++i)
    {
        if (actions.m_SendWarning[static_cast<size_t>(i)])
            BroadcastRconMessage(GetSettings().m_WarningMessages[static_cast<size_t>(i)]);
    }
}

bool DedicatedServerLauncher::BroadcastRconMessage(const std::string& message)
{
    const ServerSettings& settings = GetSettings();
    RconTarget target;
    target.m_Enabled = settings.m_RconEnabled;
    target.m_Host = m_SelectedAddress;
    if (settings.m_MultihomeEnabled && IsDottedIpv4(settings.m_MultihomeIp))
        target.m_Host = settings.m_MultihomeIp;
    target.m_Port = settings.m_RconPort;
    target.m_Password = settings.m_RconPassword;
    return dsl::BroadcastRconMessage(target, message);
}

void DedicatedServerLauncher::LogViewStep()
{
    const uint64_t size = cv::GetFileSize(m_Paths.m_ServerLogFile);
    const bool grew = size != m_LogSizeSeen;
    if (!grew && m_LogShownBytes >= size)
        return;
    // A smaller file is a new log: the server began a new run.
    if (size < m_LogSizeSeen)
    {
        m_LogShownBytes = 0;
        SetText(IDC_ServerLog, "");
    }
    m_LogSizeSeen = size;

    cv::IOFile file;
    if (!file.Open(m_Paths.m_ServerLogFile.c_str(), cv::IOFILEFLAG_Read | cv::IOFILEFLAG_ExactPath))
        return;
    const uint64_t length = file.GetSize();
    if (length <= m_LogShownBytes || length - m_LogShownBytes > 4294967296ULL)
        return;
    // While the log grows its last two bytes wait for more: a line end may be half
    // written. A log that stopped growing (the server ended: its last line says why)
    // is shown to its end.
    const uint64_t heldBack = grew ? 2 : 0;
    const uint64_t available = length - m_LogShownBytes;
    if (available <= heldBack)
        return;
    uint64_t from = m_LogShownBytes;
    uint64_t count = available - heldBack;
    // The view keeps only the newest bytes: older ones are not even read.
    if (count > LOGVIEW_MaxBytes)
    {
        from += count - LOGVIEW_MaxBytes;
        count = LOGVIEW_MaxBytes;
    }
    if (!file.Seek(static_cast<int64_t>(from), cv::e_SeekFromStart))
        return;
    // One buffer for every refresh: a follow-up read of the log allocates nothing.
    if (m_LogReadBuffer.size() < count)
        m_LogReadBuffer.resize(count);
    const uint64_t got = file.Read(m_LogReadBuffer.data(), count);
    m_LogShownBytes = from + got;
    AppendText(IDC_ServerLog, std::string_view(m_LogReadBuffer.data(), got), LOGVIEW_MaxBytes);
    ScrollToEnd(IDC_ServerLog);
    Redraw(IDC_ServerLog);
}

std::string DedicatedServerLauncher::ServerSummary() const
{
    const std::string branch = GetSettings().m_Branch.empty() ? std::string("default") : GetSettings().m_Branch;
    return "Name: " + GetText(IDC_ServerName) + "\r\n" + "IP: " + m_ExternalAddress + "\r\n" +
           "Password: " + GetText(IDC_ServerPassword) + "\r\n" + "Code Version: " + m_Revision + "/" + m_Snapshot +
           " (" + branch + " branch)\r\n";
}
}  // namespace dsl
