// The server supervisor: finds SteamCMD and the server once a second, runs the
// start sequence (update, startup script, mod list, launch), stops and restarts
// the server, and keeps the status text and the Start/Stop button up to date.
#include <cstring>
#include <dlfcn.h>
#include <map>

#include "Backup.h"
#include "DedicatedServerLauncher.h"
#include "Debug/Logger.h"
#include "IO/FileSystem.h"
#include "IO/IOFile.h"
#include "ModList.h"
#include "ResourceIds.h"
#include "StartupScript.h"
#include "Win32Toolbox/MessageBox.h"
#include "Win32Toolbox/ProcessInfo.h"
#include "Win32Toolbox/ProcessList.h"
#include "Win32Toolbox/Shell.h"

namespace dsl
{
namespace
{
template <typename... Args>
void LauncherLog(cv::DebugLevel level, const char* format, const Args&... args)
{
    CV_LOG(level, cv::e_DedicatedServerLauncher, format, args...);
}

// The engine library's version records, as its exports hand them over.
struct DebugVersionRecord
{
    const char* m_Key;
    const char* m_Value;
};
using GetVersionFunction = int (*)(DebugVersionRecord**);
using FreeVersionFunction = void (*)(DebugVersionRecord*);

constexpr int g_UpdatingIcons[4] = {IDI_Updating1, IDI_Updating2, IDI_Updating3, IDI_Updating4};
}  // namespace

// Refreshes what is known of SteamCMD and the server: process ids, install state, memory, version
// and uptime. Returns whether the server runs. The found entries are read by position, SteamCMD
// first, then the server.
bool DedicatedServerLauncher::PollServerProcesses()
{
    // The server is ours also when Wine runs it: Wine's loader is then the executable.
    std::vector<cv::FoundProcess> found;
    cv::FindProcesses({{GetSteamCmdPath(), false}, {m_Paths.m_ServerExecutable, true}}, found, "/proc", m_WineLoader);
    m_SteamCmdProcessId = found.size() > 0 ? found[0].m_ProcessId : 0;
    // A SteamCMD that is a script runs as its interpreter and then as other programs: the
    // process group it was started in tells that it still works.
    if (m_SteamCmdProcessId == 0 && m_SteamCmdGroup != 0)
    {
        // A living group stands in as SteamCMD's process id, so SupervisorStep keeps treating the
        // update as under way; a dead group is forgotten.
        if (cv::IsGroupAlive(m_SteamCmdGroup))
            m_SteamCmdProcessId = m_SteamCmdGroup;
        else
            m_SteamCmdGroup = 0;
    }
    m_ServerInstalled = cv::FileExists(m_Paths.m_ServerExecutable, cv::IOFILEFLAG_ExactPath);
    m_ServerProcessId = found.size() > 1 ? found[1].m_ProcessId : 0;
    m_FoundServerPath = found.size() > 1 ? found[1].m_Path : std::string();
    m_ServerUnderWine = found.size() > 1 && found[1].m_UnderWine;

    m_MemoryCountersValid =
        m_ServerProcessId != 0 && cv::GetProcessMemoryCounters(m_ServerProcessId, m_MemoryCounters);

    // The version is cleared while the server is updating or not installed. An empty m_Revision,
    // which also follows a failed read or a missing Revision key, makes each later poll read it
    // again.
    if (!m_ServerInstalled || m_Flags.m_Updating)
    {
        m_Revision.clear();
        m_Snapshot.clear();
    }
    else if (m_Revision.empty())
    {
        ReadServerVersion();
    }

    m_ServerUptime = 0;
    cv::PreciseTime creation = 0;
    if (m_ServerProcessId != 0 && cv::GetProcessCreationTime(m_ServerProcessId, creation))
    {
        const cv::PreciseTime now = cv::PreciseNow();
        // The uptime is rounded down to whole seconds; a creation time not before now gives 0.
        m_ServerUptime = now > creation ? cv::DurationFromSeconds((now - creation) / cv::TICKS_PerSecond) : 0;
        m_LastRunTime = m_ServerUptime;
    }

    const bool running = m_ServerProcessId != 0;
    if (running && !m_RunningAnnounced)
    {
        LauncherLog(cv::e_Important, "**** Server is running ****");
        m_RunningAnnounced = true;
    }
    else if (!running && m_RunningAnnounced)
    {
        LauncherLog(cv::e_Important, "**** Server is stopped ****");
        m_RunningAnnounced = false;
        // OnServerGone runs while m_LastRunTime still holds the last uptime seen.
        OnServerGone();
        m_LastRunTime = 0;
    }
    return running;
}

void DedicatedServerLauncher::SetStatus(const char* text)
{
    m_StatusText = text;
}

// One supervision tick. The states are checked in order, and most of them end the step: script
// running, SteamCMD seen, server running, a stop just finished, an update pending, an update just
// ended, a start pending, the starter still starting, and last the idle state with auto-start.
void DedicatedServerLauncher::SupervisorStep()
{
    ApplySupervisionSettings();
    if (m_Flags.m_ScriptRunning)
        return;

    // A SteamCMD that stalled is ended; the step goes on as if it had finished.
    if (m_SteamCmdProcessId != 0 && SteamCmdStalled() && !m_Flags.m_StartPending)
        return;
    // The stall check above is made only while SteamCMD is seen. On a stall with no start pending
    // the step ended there; otherwise it arrives here.
    if (m_SteamCmdProcessId != 0)
    {
        // Any SteamCMD seen satisfies a pending update; the version is cleared because its files
        // are changing.
        m_Flags.m_UpdatePending = false;
        m_Flags.m_Updating = true;
        m_Revision.clear();
        m_Snapshot.clear();
        SetStatus("SteamCMD is running updates");
        // The counter cycles through the four icons, one per step.
        SetButtonIcon(IDC_StartStop, g_UpdatingIcons[m_AnimationCounter % 4]);
        ++m_AnimationCounter;
        Disable(IDC_StartStop);
        return;
    }

    if (m_ServerProcessId != 0)
    {
        m_StarterGroup = 0;
        if (m_Flags.m_ShuttingDown)
        {
            ShuttingDownStep();
            SetButtonIcon(IDC_StartStop, IDI_ShuttingDown);
            Disable(IDC_StartStop);
        }
        else
        {
            SetStatus("Game server is running");
            SetButtonIcon(IDC_StartStop, IDI_Running);
            SetEnabled(IDC_StartStop, true);
            CheckRestartSchedule();
        }
        return;
    }

    // A stop has finished: the server is gone while m_ShuttingDown was still set. The backup runs
    // here, before any pending update, so a restart backs up first.
    if (m_Flags.m_ShuttingDown)
    {
        m_Flags.m_ShuttingDown = false;
        m_ForcedStop = false;
        if (IsChecked(IDC_BackupEnabled))
            RunBackupNow();
    }

    if (m_Flags.m_UpdatePending)
    {
        // Skipping the update needs an installed server; a missing one is still installed by
        // SteamCMD.
        if (IsChecked(IDC_NoAutoUpdate) && m_ServerInstalled)
        {
            m_Flags.m_UpdatePending = false;
        }
        else if (!RunSteamCmd())
        {
            m_Flags.m_UpdatePending = false;
            m_Flags.m_StartPending = false;
            // Auto-start would otherwise try again every second, with a message box each time.
            m_Flags.m_ManuallyStopped = true;
            SetStatus("Failed patching the server");
            RaiseAlert("update-failed", "SteamCMD could not be started to update the server");
            cv::ShowMessageBox(cv::MSGBOX_IconInformation, "Failed patching the game server located at %s",
                               m_Paths.m_StarterExecutable);
        }
        else
        {
            // Launched: a SteamCMD that is done before the next poll must not be launched again.
            m_Flags.m_UpdatePending = false;
            m_Flags.m_Updating = true;
        }
        Disable(IDC_StartStop);
        return;
    }

    // m_Updating still set with SteamCMD gone means a run just ended, so OnSteamCmdEnded runs once
    // for it.
    if (m_Flags.m_Updating)
        OnSteamCmdEnded();
    m_Flags.m_Updating = false;

    if (m_Flags.m_StartPending)
    {
        // After the update the server may still be missing: the start stays pending and each step
        // waits here.
        if (!m_ServerInstalled)
        {
            Disable(IDC_StartStop);
            return;
        }
        // A waiting runner keeps the start pending for the next step. A failed one ends the start
        // and keeps the current status text as the idle status until that is cleared.
        const RunnerReadiness runner = PrepareRunner();
        if (runner == RunnerReadiness::e_Waiting)
        {
            Disable(IDC_StartStop);
            return;
        }
        if (runner == RunnerReadiness::e_Failed)
        {
            // No retry loop: the operator's next start tries again.
            m_Flags.m_StartPending = false;
            m_Flags.m_ManuallyStopped = true;
            m_IdleStatus = m_StatusText;
            return;
        }
        if (m_Flags.m_ScriptPending)
        {
            m_Flags.m_ScriptPending = false;
            m_Flags.m_ScriptRunning = true;
            const StartupCommand command = SplitStartupCommand(GetText(IDC_ScriptPath));
            // RunProgramAndWait blocks; a SupervisorStep entered meanwhile returns at the top
            // because m_ScriptRunning is set.
            if (!cv::RunProgramAndWait(command.m_Program, command.m_Parameters))
            {
                m_Flags.m_StartPending = false;
                m_Flags.m_ScriptRunning = false;
                m_Flags.m_ManuallyStopped = true;
                SetStatus("Failed starting the startup script");
                cv::ShowMessageBox(cv::MSGBOX_IconInformation,
                                   "Failed starting the startup script '%s' with parameters '%s'", command.m_Program,
                                   command.m_Parameters);
                return;
            }
            m_Flags.m_ScriptRunning = false;
        }
        // Cleared before the mod list and the launch, so a failure there is not retried by the
        // next step.
        m_Flags.m_StartPending = false;
        // Under Wine the mod list needs Windows-style paths; otherwise it uses Unix ones.
        const bool underWine = ChooseRunner(GetRunnerSetting(), IsWindowsExecutable(m_Paths.m_StarterExecutable)) == RunnerKind::e_Wine;
        if (!GenerateModList(GetSettings().m_ModList, m_Paths.m_WorkshopContentFolder, m_Paths.m_ModListFile,
                             underWine ? ModPathStyle::e_WindowsZDrive : ModPathStyle::e_Unix))
        {
            m_Flags.m_ManuallyStopped = true;
            return;
        }
        if (!LaunchStarter())
        {
            m_Flags.m_ManuallyStopped = true;
            SetStatus("Failed starting the server");
            cv::ShowMessageBox(cv::MSGBOX_IconInformation, "Failed starting the game server located at %s",
                               m_Paths.m_StarterExecutable);
        }
        Disable(IDC_StartStop);
        return;
    }

    // Covers the time between the launch and the server's process appearing.
    if (StarterStillStarting())
    {
        SetStatus("Game server is starting");
        Disable(IDC_StartStop);
        return;
    }

    // A failure kept in m_IdleStatus (backup or runner) replaces the usual idle text.
    if (!m_IdleStatus.empty())
    {
        SetStatus(m_IdleStatus.c_str());
        SetButtonIcon(IDC_StartStop, m_ServerInstalled ? IDI_NotRunning : IDI_NotInstalled);
    }
    else if (m_ServerInstalled)
    {
        SetStatus("Server is not running");
        SetButtonIcon(IDC_StartStop, IDI_NotRunning);
    }
    else
    {
        SetStatus("The game server executable could not be located");
        SetButtonIcon(IDC_StartStop, IDI_NotInstalled);
    }
    SetEnabled(IDC_StartStop, true);
    // A missing server is started the same way: the start sequence installs it first.
    // Without that a launcher with no window could never install its server.
    if (GetSettings().m_StartIfNotRunning && !m_Flags.m_ManuallyStopped && !AutoStartHeldBack())
    {
        // Reached only when auto-start is on, AutoStartHeldBack allows it, and m_ManuallyStopped
        // is clear; manual stops and failed starts set that flag.
        LauncherLog(cv::e_Important, "Server is not running, auto-start is enabled, the server was not manually "
                                     "stopped: Launching the startup procedure");
        StartGameServer();
    }
}

// Sets up a start from scratch: the update, then the script if checked, then the mod list and the
// launch. It polls and steps at once, so the sequence begins without waiting for the next tick.
void DedicatedServerLauncher::StartGameServer()
{
    LauncherLog(cv::e_Important, "Starting the game server");
    m_IdleStatus.clear();
    m_WinePrefix.Reset();
    m_Flags.m_UpdatePending = true;
    m_Flags.m_ManuallyStopped = false;
    m_ServerParameters.clear();
    // The saved address alone decides, not the "Multihome" box.
    if (IsDottedIpv4(GetSettings().m_MultihomeIp))
        m_ServerParameters = " -MULTIHOME=" + GetSettings().m_MultihomeIp;
    m_Flags.m_StartPending = true;
    m_Flags.m_ScriptPending = IsChecked(IDC_ScriptEnabled);
    PollServerProcesses();
    SupervisorStep();
}

void DedicatedServerLauncher::StopGameServer()
{
    LauncherLog(cv::e_Important, "Shutting down the game server");
    // Without a main window nothing is sent and the state stays as it is: no shutting-down and no
    // escalation clock.
    const uint32_t window = cv::FindProcessMainWindow(m_ServerProcessId);
    if (window == 0)
        return;
    // Wine answers SIGTERM by ending the process at once; SIGINT becomes a console Ctrl+C.
    cv::PostCloseRequest(window, m_ServerUnderWine ? cv::CloseRequest::e_Interrupt : cv::CloseRequest::e_Terminate);
    // The escalation clock starts at the first request; m_ManuallyStopped keeps auto-start from
    // undoing the stop.
    m_StopEscalation.OnStopRequested(m_Clock());
    m_ForcedStop = false;
    m_Flags.m_ShuttingDown = true;
    m_Flags.m_ManuallyStopped = true;
}

// StopGameServer only posts the request, so the steps run in turn: shutting down, then, once the
// server is gone, the backup, the update and the launch.
void DedicatedServerLauncher::RestartGameServer()
{
    LauncherLog(cv::e_Important, "Restarting the game server");
    StopGameServer();
    StartGameServer();
}

// Reads Revision and Snapshot from the engine library's exported records; a Windows library is
// read under Wine instead. Returns true whenever both exports were found, even when a key is
// missing.
bool DedicatedServerLauncher::ReadServerVersion()
{
    m_Revision.clear();
    m_Snapshot.clear();
    if (IsWindowsExecutable(m_Paths.m_EngineLibrary))
        return ReadServerVersionUnderWine();
    void* library = ::dlopen(m_Paths.m_EngineLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return false;
    auto getVersion = reinterpret_cast<GetVersionFunction>(::dlsym(library, "GetDebugVersionInformation"));
    auto freeVersion = reinterpret_cast<FreeVersionFunction>(::dlsym(library, "FreeDebugVersionInformation"));
    if (getVersion == nullptr || freeVersion == nullptr)
    {
        ::dlclose(library);
        return false;
    }
    DebugVersionRecord* records = nullptr;
    const int count = getVersion(&records);
    std::map<std::string, std::string> values;
    // The strings are copied into the map before the records go back to freeVersion; a null array
    // or a count of 0 gives empty values.
    for (int i = 0; records != nullptr && i < count; ++i)
    {
        if (records[i].m_Key != nullptr && records[i].m_Value != nullptr)
            values[records[i].m_Key] = records[i].m_Value;
    }
    freeVersion(records);
    // operator[] gives an empty string for a missing key.
    m_Revision = values["Revision"];
    m_Snapshot = values["Snapshot"];
    UpdateVersionLabel();
    ::dlclose(library);
    return true;
}

void DedicatedServerLauncher::UpdateVersionLabel()
{
    const std::string text = m_ServerInstalled ? "Server " + m_Revision + "/" + m_Snapshot + " (" +
                                                     m_Paths.m_ServerExecutable + ")"
                                               : std::string("<could not find server executable>");
    if (GetText(IDC_VersionLabel) != text)
        SetText(IDC_VersionLabel, text);
}

// Backs up the saved folder with the dialog's settings; success clears a failure kept in
// m_IdleStatus.
void DedicatedServerLauncher::RunBackupNow()
{
    BackupRequest request;
    request.m_BackupFolderText = GetText(IDC_BackupFolder);
    request.m_SavedFolder = m_Paths.m_SavedFolder;
    request.m_LimitEnabled = IsChecked(IDC_LimitBackups);
    request.m_LimitText = GetText(IDC_BackupDays);
    if (RunBackup(request, cv::PreciseNow()))
    {
        m_IdleStatus.clear();
        return;
    }
    // Shown while the server is stopped, until a backup succeeds or the server starts.
    m_IdleStatus = "Backup failed";
    SetStatus("Backup failed");
    RaiseAlert("backup-failed", "The backup after the server's stop failed: see the launcher's log");
}
}  // namespace dsl
