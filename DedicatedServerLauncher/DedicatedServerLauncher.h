#pragma once
// The launcher: the engine application that is also the main window's dialog.

#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>

#include "Application.h"
#include "Control/ControlService.h"
#include "Control/ServiceNotifier.h"
#include "Debug/LogTypes.h"
#include "LauncherOptions.h"
#include "LauncherPaths.h"
#include "NetworkDiagnostics.h"
#include "RestartSchedule.h"
#include "SettingsFiles.h"
#include "Runner/ServerRunner.h"
#include "Runner/WinePrefix.h"
#include "Supervision/AlertSender.h"
#include "Supervision/CrashLoopPolicy.h"
#include "Supervision/SteamCmdWatchdog.h"
#include "Supervision/StopEscalation.h"
#include "Win32Toolbox/ProcessInfo.h"
#include "Win32Toolbox/DialogTools.h"
#include "Win32Toolbox/InstanceLock.h"

namespace dsl
{
// The server log view keeps the newest bytes of the log, at most this many.
constexpr size_t LOGVIEW_MaxBytes = 4u << 20;

// Which window the launcher opens.
enum class WindowKind
{
    e_Memory,   // nothing drawn: -headless, or no display
    e_Desktop,  // the real window
};

class DedicatedServerLauncher : public cv::Application, public cv::FriendlyDialog, public ControlTarget
{
public:
    DedicatedServerLauncher();
    ~DedicatedServerLauncher() override;

    // cv::Application
    int Run(int argc, char** argv, const char** extraLines) override;
    void RequestShutdown() override;
    int GetApplicationType() const override { return cv::e_ApplicationTool; }
    const char* GetProductName() const override { return "TarvosDriftlands"; }
    const char* GetApplicationName() const override { return "DedicatedServerLauncher"; }
    const char* GetVersion() const override { return "1.0.16"; }
    uint32_t GetLogOutputs() const override { return cv::LOGOUTPUT_File; }
    std::string GetLogFolder() const override;
    bool StartServer() override;

    // cv::FriendlyDialog
    intptr_t HandleMessage(const cv::DialogMessage& message) override;

    // The window's 5-second work; also run after a start or stop and when an update begins.
    void RefreshWindow();
    // Validates the controls, sets the check icons and tells whether something
    // differs from the saved settings while nothing is invalid.
    bool CheckForChanges();
    void UpdateControlStates();
    // "Save Changes": writes the settings and starts SteamCMD when needed. adjust, when
    // given, changes the launcher's own settings (which no control shows) before the write.
    bool SaveSettings(const std::function<void(ServerSettings&)>& adjust = {});
    // Starts SteamCMD with the saved settings; false when it could not be started.
    bool RunSteamCmd();

    const LauncherOptions& GetOptions() const { return m_Options; }
    LauncherOptions& GetOptions() { return m_Options; }
    const LauncherPaths& GetPaths() const { return m_Paths; }
    SettingsFiles& GetSettingsFiles() { return m_Settings; }
    const ServerSettings& GetSettings() const { return m_Settings.Get(); }

    // Derives the paths from the options (the first step of StartServer); tests
    // that drive the window without StartServer call it themselves.
    void DerivePathsFromOptions();
    // Creates the main window with the given backend (creation steps run inside).
    bool CreateMainWindow(std::unique_ptr<cv::DialogBackend> backend);

    // The flags the supervisor keeps, as far as the window reads and sets them.
    struct SupervisorFlags
    {
        bool m_ShuttingDown = false;
        bool m_ManuallyStopped = false;
        bool m_UpdatePending = false;
        bool m_Updating = false;
        bool m_StartPending = false;
        bool m_ScriptPending = false;
        bool m_ScriptRunning = false;
    };
    const SupervisorFlags& GetSupervisorFlags() const { return m_Flags; }

    // The supervisor.
    bool PollServerProcesses();
    void SupervisorStep();
    void StartGameServer();
    void StopGameServer();
    void RestartGameServer();
    bool ReadServerVersion();
    void UpdateVersionLabel();
    void LogViewStep();
    void RefreshStatusBar();
    void ComputeRestartSchedule();
    void CheckRestartSchedule();
    bool BroadcastRconMessage(const std::string& message);
    std::string ServerSummary() const;

    // The limits on supervision (crash loop, stop time-out, SteamCMD watchdog, alerts).
    const CrashLoopPolicy& GetCrashLoop() const { return m_CrashLoop; }
    // An operator's action (Start, a save, a control command) ends a pause of auto-start.
    void ResumeAutoStart();
    // Sends an alert to the webhook, when one is set.
    void RaiseAlert(const char* event, const std::string& text);
    AlertSender& GetAlerts() { return m_Alerts; }

    // How the server runs (natively or under Wine) and the SteamCMD to run.
    RunnerSetting GetRunnerSetting() const;
    std::string GetSteamCmdPath() const;
    std::string GetWinePrefixFolder() const;
    bool IsServerUnderWine() const { return m_ServerUnderWine; }

    // The control interface (ControlTarget), on the launcher's thread.
    nlohmann::json ControlStatus() override;
    CommandResult ControlCommand(const std::string& command, const nlohmann::json& body) override;
    nlohmann::json ControlSettings() override;
    CommandResult ControlPatchSettings(const nlohmann::json& patch) override;
    nlohmann::json ControlCheckSettings(const nlohmann::json& proposed) override;
    bool PostToLauncher(std::function<void()> task) override;
    // one of not-installed, stopped, starting, updating, running, stopping, paused, waiting
    std::string ControlState() const;
    ControlService* GetControlService() { return m_Control.get(); }

    // Launch on login: an autostart entry named after the server folder.
    std::string LaunchOnLoginName() const;
    bool IsLaunchOnLogin() const;
    bool SetLaunchOnLogin(bool on);
    // The command line a login start repeats; the process's own by default.
    void SetCommandLine(std::vector<std::string> commandLine) { m_CommandLine = std::move(commandLine); }

    // Network diagnostics.
    void RefreshNetworkInfo();
    void ShowNetworkLabels();
    void SelectAdapterAddress();
    void SelectAdapterByAddress(const std::string& address);
    void TestPortAccessibility();
    const std::vector<AdapterRecord>& GetAdapters() const { return m_Adapters; }
    const std::string& GetExternalAddress() const { return m_ExternalAddress; }
    const std::string& GetSelectedAddress() const { return m_SelectedAddress; }

    uint32_t GetServerProcessId() const { return m_ServerProcessId; }
    uint32_t GetSteamCmdProcessId() const { return m_SteamCmdProcessId; }
    const std::string& GetFoundServerPath() const { return m_FoundServerPath; }
    bool IsServerInstalled() const { return m_ServerInstalled; }
    cv::Duration GetServerUptime() const { return m_ServerUptime; }
    const std::string& GetStatusText() const { return m_StatusText; }
    const std::string& GetRevision() const { return m_Revision; }
    const std::string& GetSnapshot() const { return m_Snapshot; }
    const std::string& GetServerParameters() const { return m_ServerParameters; }
    const RestartSchedule& GetSchedule() const { return m_Schedule; }
    // The clock of the daily restart: UTC now, replaceable by tests.
    void SetClock(std::function<cv::PreciseTime()> clock) { m_Clock = std::move(clock); }

private:
    bool TakeInstanceLock();
    bool StartControlInterface();
    bool RefuseControl(const std::string& reason);
    // SIGHUP: the settings are read again now, as the service manager's reload asks.
    void ReloadSettings();
    bool CheckServerLocation();
    void OnInitDialog();
    intptr_t OnCommand(int id, int code);
    void OnTimer(int timerId);
    void OnClose();
    bool OnMenuCommand(int commandId);
    // Side effects of the change check.
    void SetStatus(const char* text);
    void RunBackupNow();
    // The supervision limits' side of the step.
    void ApplySupervisionSettings();
    void OnServerGone();
    bool AutoStartHeldBack();
    void ShuttingDownStep();
    bool SteamCmdStalled();
    void OnSteamCmdEnded();
    uint64_t SteamCmdProgressMark();
    // The runner's side of a start: Wine found and its prefix made before the launch.
    enum class RunnerReadiness
    {
        e_Ready,
        e_Waiting,
        e_Failed,
    };
    RunnerReadiness PrepareRunner();
    bool LaunchStarter();
    bool StarterStillStarting();
    bool ReadServerVersionUnderWine();
    void OnStartStopButton();
    void OnRestartButton();
    RestartScheduleInputs ScheduleInputs() const;
    void OnGamePortEdited();
    void OnQueryPortEdited();
    void OnRconPortEdited();
    void OnChangeCheckDone();
    void UpdatePortIcons();

    int m_Argc = 0;
    char** m_Argv = nullptr;
    LauncherOptions m_Options;
    LauncherPaths m_Paths;
    cv::InstanceLock m_InstanceLock;
    SettingsFiles m_Settings;
    SupervisorFlags m_Flags;
    uint32_t m_ServerProcessId = 0;
    uint32_t m_SteamCmdProcessId = 0;

    // What the last poll saw.
    std::string m_FoundServerPath;
    bool m_ServerInstalled = false;
    cv::Duration m_ServerUptime = 0;
    cv::ProcessMemoryCounters m_MemoryCounters{};
    bool m_MemoryCountersValid = false;
    bool m_RunningAnnounced = false;
    std::string m_Revision;
    std::string m_Snapshot;

    std::string m_ServerParameters;
    std::string m_StatusText;
    // What went wrong last ("Backup failed", "SteamCMD stopped responding"), shown in place
    // of the idle status until the server is started again.
    std::string m_IdleStatus;
    uint32_t m_AnimationCounter = 0;
    uint32_t m_StatusBarCounter = 0;
    std::string m_OperatingSystemName;
    uint64_t m_LogSizeSeen = 0;
    uint64_t m_LogShownBytes = 0;  // how far into the log file the view has read
    std::vector<char> m_LogReadBuffer;

    // Supervision limits, all told the time by m_Clock.
    CrashLoopPolicy m_CrashLoop;
    StopEscalation m_StopEscalation;
    SteamCmdWatchdog m_SteamCmdWatchdog;
    SupervisionSettings m_AppliedSupervision;
    bool m_SupervisionApplied = false;
    cv::Duration m_LastRunTime = 0;      // how long the server had run at the last poll that saw it
    bool m_RestartAfterExit = false;     // the next automatic start follows an exit nobody asked for
    bool m_ForcedStop = false;           // the server was ended by force during this stop
    uint64_t m_SteamCmdOutputStart = 0;  // where this run's output begins in SteamCMD.txt
    uint64_t m_SteamCmdTreeMark = 0;
    cv::PreciseTime m_SteamCmdTreeScannedAt = 0;
    AlertSender m_Alerts;
    float m_CpuLoad = 0.0f;  // the system's load as the status bar showed it last
    std::unique_ptr<ControlService> m_Control;
    ServiceNotifier m_Notifier;

    // The runner: Wine's loader once found, the prefix, whether the server found runs
    // under Wine, SteamCMD's process group, and the engine library a version read failed for.
    std::string m_WineLoader;
    WinePrefix m_WinePrefix;
    bool m_ServerUnderWine = false;
    uint32_t m_SteamCmdGroup = 0;
    uint32_t m_StarterGroup = 0;  // the starter's process group while a start is under way
    cv::PreciseTime m_StarterLaunchedAt = 0;
    uint64_t m_VersionFailedFor = 0;
    int m_VersionFailures = 0;

    RestartSchedule m_Schedule;
    std::function<cv::PreciseTime()> m_Clock = [] { return cv::PreciseNow(); };

    std::vector<std::string> m_CommandLine;

    // Network information shown in the window.
    std::vector<AdapterRecord> m_Adapters;
    int m_SelectedEntry = 0;
    std::string m_SelectedAddress;
    std::string m_SelectedHardwareAddress;
    std::string m_ExternalAddress;

public:
    // Port test results: 0 untested, 1 reachable, 2 not reachable.
    enum PortIndex
    {
        e_PortGame,
        e_PortRawUdp,
        e_PortQuery,
        e_PortRcon,
        e_PortCount,
    };
    int GetPortResult(PortIndex port) const { return m_PortResults[port]; }
    void SetPortResult(PortIndex port, int result) { m_PortResults[port] = result; }

private:
    std::array<int, e_PortCount> m_PortResults = {0, 0, 0, 0};
};
}  // namespace dsl
