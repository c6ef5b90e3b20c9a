/*
 * Starts and stops the launcher. Run applies the launcher's own options and resolves the base
 * folder before handing over to cv::Application::Run. StartServer derives every path, takes the
 * per-installation lock, checks that any running server lives under this installation, then opens
 * a desktop or memory-backed window and the optional control interface and runs the message loop.
 * After the loop, the steps are undone in reverse: control interface, window, desktop session,
 * then the lock. RunSteamCmd builds a SteamCMD request from the options and saved settings, and
 * ReloadSettings reads the settings again when SIGHUP asks.
 */
#include "DedicatedServerLauncher.h"

#include <csignal>
#include <cstdio>

#include "Debug/JournalAppender.h"
#include "Debug/Logger.h"
#include "GameLayout.h"
#include "MainWindowTemplate.h"
#include "ShutdownSignals.h"
#include "SteamCmd.h"
#include "ResourceIds.h"
#include "Win32Toolbox/Autostart.h"
#include "Win32Toolbox/DesktopSession.h"
#include "Win32Toolbox/MemoryDialog.h"
#include "IO/FileSystem.h"
#include "String/StringUtils.h"
#include "Threads/Thread.h"
#include "Win32Toolbox/MessageBox.h"
#include "Win32Toolbox/ProcessList.h"

namespace dsl
{
namespace
{
template <typename... Args>
void LauncherLog(cv::DebugLevel level, const char* format, const Args&... args)
{
    CV_LOG(level, cv::e_DedicatedServerLauncher, format, args...);
}
}  // namespace

DedicatedServerLauncher::DedicatedServerLauncher()
{
    m_Options.m_BaseFolder = DefaultBaseFolder(cv::GetModuleFileName());
    m_Options.m_GameFolder = cv::TrimChars(LAUNCHER_DefaultGameFolder, LAUNCHER_GameFolderTrimSet);
    m_CommandLine = cv::CurrentCommandLine();
    // When the settings load a multihome address, the adapter with that address is selected, so
    // the network view follows the saved value.
    m_Settings.SetMultihomeAddressLoaded([this](const std::string& address) { SelectAdapterByAddress(address); });
}

DedicatedServerLauncher::~DedicatedServerLauncher() = default;

int DedicatedServerLauncher::Run(int argc, char** argv, const char** extraLines)
{
    m_Argc = argc;
    m_Argv = argv;
    ParseLauncherOptions(argc, argv, m_Options);
    // Resolved once, before the log folder, the lock and every path are derived from it.
    const std::string given =
        cv::EnsureTrailingSeparator(m_Options.m_GivenBaseFolder.empty() ? m_Options.m_BaseFolder : m_Options.m_GivenBaseFolder, '/');
    // ResolveFolder creates the folder when it is missing and resolves links and dot parts.
    // Because 'given' is the folder as supplied, with a trailing '/', the message only appears
    // when resolution changed it, for example when a symlinked folder resolves to its target.
    m_Options.m_BaseFolder = ResolveFolder(m_Options.m_BaseFolder, true);
    if (m_Options.m_BaseFolder != given)
        LauncherLog(cv::e_Important, "The base folder %s is %s", given, m_Options.m_BaseFolder);
    return cv::Application::Run(argc, argv, extraLines);
}

void DedicatedServerLauncher::RequestShutdown()
{
    LauncherLog(cv::e_Important, "DedicatedServerLauncher shutdown initiated");
}

std::string DedicatedServerLauncher::GetLogFolder() const
{
    return m_Options.m_BaseFolder + LAUNCHER_LogFolderName;
}

void DedicatedServerLauncher::DerivePathsFromOptions()
{
    m_Paths = DerivePaths(m_Options.m_BaseFolder, m_Options.m_GameFolder, m_Options.m_ClientAppId);
    m_Settings.SetPaths(m_Paths.m_EngineIni, m_Paths.m_ServerSettingsIni, m_Paths.m_GameIni);
}

bool DedicatedServerLauncher::StartServer()
{
    // Under a service manager the journal gets every line as well, without the time stamp
    // it keeps itself.
    if (cv::JournalAppender::StandardErrorIsJournal())
        cv::LogContext::Get().AddAppender(std::make_unique<cv::JournalAppender>());
    LauncherLog(cv::e_Important, "DedicatedServerLauncher Started");
    DerivePathsFromOptions();

    // The lock comes first, so a second launcher quits before inspecting processes. A -control or
    // -controltls problem found while parsing is only reported once this launcher holds the lock.
    if (!TakeInstanceLock() || !CheckServerLocation())
        return false;
    if (!m_Options.m_ControlProblem.empty())
        return RefuseControl(m_Options.m_ControlProblem);

    std::unique_ptr<cv::DialogBackend> window;
    bool desktop = false;
    if (!m_Options.m_Headless)
    {
        // A desktop session is only attempted when a display is available. If either step fails,
        // desktop stays false and the memory dialog below is used instead.
        desktop = cv::DesktopAvailable() && cv::StartDesktopSession(m_Argc, m_Argv);
        if (desktop)
            window = cv::CreateDesktopDialog();
        else
        {
            LauncherLog(cv::e_Important, "No display could be reached: running without a window, as with -headless");
            std::fputs("No display could be reached: the launcher runs without a window, as with -headless "
                       "(SIGTERM or Ctrl+C ends it).\n",
                       stderr);
        }
    }
    // headless covers both -headless and a display that could not be reached. A MemoryDialog then
    // runs the same dialog code without drawing anything.
    const bool headless = window == nullptr;
    if (headless)
        window = std::make_unique<cv::MemoryDialog>();
    if (!CreateMainWindow(std::move(window)))
    {
        LauncherLog(cv::e_CodeError, "The main window could not be created");
        if (desktop)
            cv::EndDesktopSession();
        return false;
    }
    Show();
    // If the control interface fails, the window is destroyed before the desktop session ends,
    // which is the same order as the normal shutdown below.
    if (!StartControlInterface())
    {
        Destroy();
        if (desktop)
            cv::EndDesktopSession();
        return false;
    }
    // The first poll has run (the window's creation made it), the interface is up.
    m_Notifier.Ready();
    m_Notifier.Status(m_StatusText);
    // The reload runs as a task posted to the message loop, not at the point where the handler is
    // called.
    SetReloadHandler([this] { PostTask([this] { ReloadSettings(); }); });
    // Without a window the signals are the only way to end; with one, the interrupt
    // signal only logs and the termination signal ends the launcher in order.
    SetLoopQuitter([this, headless](int signalNumber) {
        if (headless || signalNumber == SIGTERM)
            QuitMessageLoop(0);
    });
    RunMessageLoop();
    // Both handlers are cleared once the loop returns, so a late signal cannot quit or reload a
    // launcher that is being taken down.
    SetLoopQuitter(nullptr);
    SetReloadHandler(nullptr);
    m_Notifier.Stopping();

    // The interface goes before the window it posts to.
    if (m_Control)
        m_Control->Stop();
    m_Control.reset();
    Destroy();
    if (desktop)
        cv::EndDesktopSession();
    m_InstanceLock.Release();
    LauncherLog(cv::e_Important, "DedicatedServerLauncher Stopped");
    cv::ThreadSleep(1000);
    return true;
}

bool DedicatedServerLauncher::RunSteamCmd()
{
    SteamCmdRequest request;
    request.m_BaseFolder = m_Options.m_BaseFolder;
    request.m_GameFolder = m_Options.m_GameFolder;
    request.m_SteamCmdPath = GetSteamCmdPath();
    request.m_OperatorsSteamCmd = !GetSettings().m_SteamCmdPath.empty();
    // The platform choice gets the runner setting, whether the server is installed (seen by the
    // last poll, or its starter exists on disk), and whether the starter is a Windows executable.
    request.m_WindowsPlatform = WantsWindowsBuild(GetRunnerSetting(), m_ServerInstalled || cv::FileExists(m_Paths.m_StarterExecutable),
                                                  IsWindowsExecutable(m_Paths.m_StarterExecutable));
    request.m_ServerAppId = m_Options.m_ServerAppId;
    request.m_ClientAppId = m_Options.m_ClientAppId;
    request.m_Branch = GetSettings().m_Branch;
    request.m_ModList = GetSettings().m_ModList;
    request.m_Validate = GetSettings().m_Validate;
    request.m_OutputFile = m_Options.m_BaseFolder + LAUNCHER_LogFolderName + STEAMCMD_OutputFile;
    // The output file's current size marks where this run's lines will begin, because the file is
    // appended to across runs.
    m_SteamCmdOutputStart = cv::GetFileSize(request.m_OutputFile);
    const bool started = dsl::RunSteamCmd(request, &m_SteamCmdGroup);
    if (started)
        m_SteamCmdWatchdog.OnStarted(m_Clock(), SteamCmdProgressMark());
    // Validation is asked for once: the request used it up, even when the start failed.
    if (GetSettings().m_Validate && !request.m_Validate)
    {
        // Both the saved setting and its checkbox are cleared, so later runs do not validate
        // again.
        m_Settings.Get().m_Validate = false;
        SetChecked(IDC_Validate, false);
    }
    if (started)
        RefreshWindow();
    return started;
}

void DedicatedServerLauncher::ReloadSettings()
{
    m_Notifier.Reloading();
    LauncherLog(cv::e_Important, "Reading the settings again (SIGHUP)");
    // The notifier brackets the reload. The new supervision limits are applied before the window
    // is refreshed, so the window shows them.
    m_Settings.Load(*this);
    ApplySupervisionSettings();
    RefreshWindow();
    m_Notifier.Reloaded();
}

bool DedicatedServerLauncher::RefuseControl(const std::string& reason)
{
    LauncherLog(cv::e_DataError, "The control interface cannot start: %s", reason);
    std::fprintf(stderr, "The control interface cannot start: %s\n", reason.c_str());
    return false;
}

bool DedicatedServerLauncher::StartControlInterface()
{
    const ControlOptions& options = m_Options.m_Control;
    if (!options.m_Enabled)
        return true;
    m_Control = std::make_unique<ControlService>(*this);
    std::string error;
    // Start gets the control file path under the base folder and the server's log file. On
    // success, one Step runs at once. On failure, the service is dropped before the error is
    // reported.
    if (m_Control->Start(options, ControlFilePath(m_Options.m_BaseFolder), m_Paths.m_ServerLogFile, error))
    {
        m_Control->Step();
        return true;
    }
    m_Control.reset();
    return RefuseControl(error);
}

bool DedicatedServerLauncher::TakeInstanceLock()
{
    // The name comes from the resolved base folder, so two launchers for the same folder, however
    // they spelled it, compete for one lock.
    const std::string name = InstanceLockName(m_Options.m_BaseFolder);
    if (m_InstanceLock.Acquire(name))
        return true;
    LauncherLog(cv::e_CodeError, "%s already exists (another DedicatedServerLauncher is already running for this installation)",
                name);
    cv::ShowMessageBox(cv::MSGBOX_IconError,
                       "There's already a Dedicated Server Launcher running for this Game Server Installation location.\r\n"
                       "The program will now quit.");
    return false;
}

bool DedicatedServerLauncher::CheckServerLocation()
{
    std::vector<cv::FoundProcess> found;
    cv::FindProcesses({{m_Paths.m_ServerExecutable, true}}, found);
    const std::string foundPath = found.empty() ? std::string() : found[0].m_Path;
    // An empty result or a process id of 0 means no server is running, so there is nothing to
    // compare.
    if (found.empty() || found[0].m_ProcessId == 0)
        return true;
    // The comparison is a case-insensitive prefix match: a server whose path begins with
    // m_ServerFolder counts as this installation's own.
    if (cv::StartsWithNoCase(foundPath, m_Paths.m_ServerFolder))
        return true;
    cv::ShowMessageBox(cv::MSGBOX_IconWarning,
                       "A dedicated server is running from an unexpected location.\r\n\r\nExpected:\r\n%s...\r\n\r\n"
                       "But found instead:\r\n%s\r\n\r\n"
                       "You cannot use the dedicated server launcher to manage a separate server installation.",
                       m_Paths.m_ServerFolder, foundPath);
    return false;
}
}  // namespace dsl
