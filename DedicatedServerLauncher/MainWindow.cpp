// The main window's life: creation, timers, commands and the 5-second refresh.
#include <cstdlib>

#include "DedicatedServerLauncher.h"
#include "Debug/Logger.h"
#include "MainWindowTemplate.h"
#include "ModList.h"
#include "ResourceIds.h"
#include "String/StringUtils.h"
#include "Debug/CrashHandling.h"
#include "IO/FileSystem.h"
#include "Win32Toolbox/Clipboard.h"
#include "Win32Toolbox/ShellDialogs.h"
#include "Win32Toolbox/MessageBox.h"

namespace dsl
{
namespace
{
// Pairs a control id with the hint text that OnInitDialog hands to SetCueBanner for that control.
struct CueBanner
{
    int m_Id;
    const char* m_Text;
};
const CueBanner g_CueBanners[] = {
    {IDC_ServerName, "Name of your server, will appear in the server browser"},
    {IDC_ServerPassword, "This will be asked to anyone trying to join the server"},
    {IDC_AdminPassword, "Password to access the in-game admin settings page"},
    {IDC_ModList, "Comma separated list of mod id (from the Workshop), or local .pak path"},
    {IDC_GamePort, "Default: 7777"},
    {IDC_RawUdpPort, "Default: 7778"},
    {IDC_QueryPort, "Default: 27015"},
    {IDC_MultihomeAddress, "Multihome IP"},
    {IDC_RconPort, "Default: 25575"},
    {IDC_RconPassword, "Remote Console Password"},
    {IDC_BroadcastMessage, "Type here the message you wish to send to all players"},
    {IDC_WarningMessage1, "First Rcon message before shutdown"},
    {IDC_WarningMessage2, "Second Rcon message before shutdown"},
    {IDC_WarningMessage3, "Third Rcon message before shutdown"},
};

// Every button here gets the same copy icon in OnInitDialog; what each one copies is decided in
// OnCommand.
const int g_CopyButtons[] = {IDC_CopyExternalIp,     IDC_CopyAdapterAddress, IDC_CopyHardwareAddress,
                             IDC_CopyServerName,     IDC_CopyServerPassword, IDC_CopyAdminPassword,
                             IDC_CopyModList,        IDC_CopyRconPassword};

// Edits whose changes re-run the change check.
const int g_CheckedEdits[] = {IDC_ServerName,      IDC_ServerPassword, IDC_AdminPassword,  IDC_GamePort,
                              IDC_QueryPort,       IDC_BackupFolder,   IDC_MaxPlayers,     IDC_RconPort,
                              IDC_ModList,         IDC_TickRate,       IDC_ScriptPath,     IDC_RconMaxKarma,
                              IDC_RconPassword,    IDC_WarningMessage1, IDC_BackupDays,    IDC_WarningMessage2,
                              IDC_WarningMessage3};

// Buttons whose clicks re-run the change check; the click itself is left to the window.
const int g_CheckedButtons[] = {IDC_BranchDefault, IDC_BranchTestLive, IDC_Validate,        IDC_Multihome,
                                IDC_RestartDaily,  IDC_RconEnabled,    IDC_LimitBackups,    IDC_BackupEnabled,
                                IDC_ScriptEnabled, IDC_StartIfNotRunning, IDC_NoAutoUpdate, IDC_BattlEye,
                                IDC_Vac};

// Only these pickers' e_DateTimeChange messages re-run the change check in HandleMessage; other
// date-time changes are ignored there.
const int g_Pickers[] = {IDC_RestartTime, IDC_MinimumUptime, IDC_WarningDelay1, IDC_WarningDelay2, IDC_WarningDelay3};

// Linear search of a fixed id table; taking the array by reference lets N come from the table
// itself, so no table needs a separate count.
template <size_t N>
bool Contains(const int (&ids)[N], int id)
{
    for (int candidate : ids)
    {
        if (candidate == id)
            return true;
    }
    return false;
}
}  // namespace

// The window is built from the static template; OnInitDialog runs later, when the backend delivers
// e_InitDialog.
bool DedicatedServerLauncher::CreateMainWindow(std::unique_ptr<cv::DialogBackend> backend)
{
    return CreateWindow(std::move(backend), MainWindowTemplate());
}

// Sets up the controls, fills them from GetSettings and fixed defaults, then runs one refresh and
// supervisor pass at once, so the window is current before either timer first fires.
void DedicatedServerLauncher::OnInitDialog()
{
    // Pastes into the mod list box then reach HandleMessage as e_Paste, where the clipboard text
    // is checked and normalised before it is inserted.
    GetBackend()->InterceptPaste(IDC_ModList);
    // TIMER_Refresh drives RefreshWindow and TIMER_Supervisor drives process polling and
    // supervision; see OnTimer.
    SetTimer(TIMER_Refresh, TIMER_RefreshMs);
    SetTimer(TIMER_Supervisor, TIMER_SupervisorMs);
    SetTitle(GetWindowTitle());
    SetWindowIcon(IDI_Window);
    // ApplyLayout, run on each e_Size, uses these anchors: the log grows with the window height
    // and the status bar follows the bottom edge.
    AnchorControl(IDC_ServerLog, cv::ANCHOR_GrowHeight);
    AnchorControl(IDC_StatusBar, cv::ANCHOR_MoveDown);
    // Never smaller than the template; only the height may grow.
    LimitTrackSize(MAINWINDOW_MinClientWidth, MAINWINDOW_MinClientHeight, false, true);

    for (const CueBanner& banner : g_CueBanners)
        SetCueBanner(banner.m_Id, banner.m_Text);
    // Passwords are not shown in the clear while nobody edits them.
    SetConcealed(IDC_ServerPassword, true);
    SetConcealed(IDC_AdminPassword, true);
    SetConcealed(IDC_RconPassword, true);

    SetButtonIcon(IDC_ShowConfiguration, IDI_Configuration);
    SetButtonIcon(IDC_ShowServerLog, IDI_ServerLog);
    SetButtonIcon(IDC_StartStop, IDI_StartStopInitial);
    SetButtonIcon(IDC_CopySummary, IDI_Summary);
    for (int id : g_CopyButtons)
        SetButtonIcon(id, IDI_Copy);

    // The number boxes start from the values GetSettings returns at this point.
    const ServerSettings& settings = GetSettings();
    SetText(IDC_GamePort, std::to_string(settings.m_GamePort));
    // The raw UDP port is shown as the game port plus one: a game port of 7777 gives 7778,
    // matching that box's hint text.
    SetText(IDC_RawUdpPort, std::to_string(settings.m_GamePort + 1));
    SetText(IDC_QueryPort, std::to_string(settings.m_QueryPort));
    SetText(IDC_MaxPlayers, std::to_string(settings.m_MaxPlayers));
    SetText(IDC_TickRate, std::to_string(settings.m_MaxTickRate));
    SetText(IDC_RconPort, std::to_string(settings.m_RconPort));
    // Without it a first save before any Game.ini exists would write a karma of 0.
    SetText(IDC_RconMaxKarma, std::to_string(settings.m_RconMaxKarma));
    // Backup days, restart time, minimum uptime and the three warning delays take fixed defaults
    // here, not values from the settings.
    SetText(IDC_BackupDays, std::to_string(SETTINGS_DefaultBackupDays));

    // The regions are added in g_RegionNames order, so settings.m_Region selects by position in
    // that table.
    for (const char* region : g_RegionNames)
        AddItem(IDC_Region, region);
    SetSelection(IDC_Region, settings.m_Region);

    // The warning delays show hours and minutes only; the restart time and minimum uptime keep the
    // picker's own format.
    SetDateTimeFormat(IDC_WarningDelay1, "HH:mm");
    SetDateTimeFormat(IDC_WarningDelay2, "HH:mm");
    SetDateTimeFormat(IDC_WarningDelay3, "HH:mm");
    SetDateTime(IDC_RestartTime, cv::DurationFromSeconds(SETTINGS_DefaultRestartSeconds));
    SetDateTime(IDC_MinimumUptime, cv::DurationFromSeconds(SETTINGS_DefaultMinimumUptimeSeconds));
    SetDateTime(IDC_WarningDelay1, cv::DurationFromSeconds(SETTINGS_DefaultWarningSeconds[0]));
    SetDateTime(IDC_WarningDelay2, cv::DurationFromSeconds(SETTINGS_DefaultWarningSeconds[1]));
    SetDateTime(IDC_WarningDelay3, cv::DurationFromSeconds(SETTINGS_DefaultWarningSeconds[2]));
    CheckRadioButton(IDC_BranchDefault, IDC_BranchTestLive, IDC_BranchDefault);
    // The menu check mirrors whether an autostart entry exists for this installation's name.
    SetMenuCheck(IDM_LaunchOnLogin, IsLaunchOnLogin());

    // Network info is gathered first so the labels shown by RefreshWindow have data; polling,
    // supervision and the status bar then run in the same order as on the supervisor timer.
    RefreshNetworkInfo();
    RefreshWindow();
    PollServerProcesses();
    SupervisorStep();
    RefreshStatusBar();
    // Nothing has been edited yet, so saving starts disabled; later edits enable it again through
    // CheckForChanges.
    Disable(IDC_SaveChanges);
}

// Dispatches the backend's messages; it returns nonzero for most it handles itself, while
// e_Command passes on whatever OnCommand returns.
intptr_t DedicatedServerLauncher::HandleMessage(const cv::DialogMessage& message)
{
    switch (message.m_Type)
    {
    case cv::DialogMessageType::e_InitDialog:
        OnInitDialog();
        return 1;
    case cv::DialogMessageType::e_Timer:
        OnTimer(message.m_Id);
        return 1;
    case cv::DialogMessageType::e_Command:
        return OnCommand(message.m_Id, message.m_Code);
    case cv::DialogMessageType::e_DateTimeChange:
        if (Contains(g_Pickers, message.m_Id))
            SetEnabled(IDC_SaveChanges, CheckForChanges());
        return 0;
    case cv::DialogMessageType::e_Size:
        ApplyLayout(message.m_Width, message.m_Height);
        return 1;
    case cv::DialogMessageType::e_Close:
        OnClose();
        return 1;
    // Only pastes into the mod list box are taken over; when the clipboard cannot be read, 1 is
    // still returned, so nothing is pasted.
    case cv::DialogMessageType::e_Paste:
    {
        if (message.m_Id != IDC_ModList)
            return 0;
        std::string text;
        if (!cv::ReadClipboardText(text))
            return 1;
        // A pasted Workshop link is inserted as its numeric id; text that is no id, link or
        // existing path is refused with the warning and the box stays unchanged.
        if (NormalizePastedModText(text))
            ReplaceSelection(IDC_ModList, text);
        else
            cv::ShowMessageBox(cv::MSGBOX_IconWarning, "%s", MODLIST_PasteRefusedMessage);
        return 1;
    }
    }
    return 0;
}

// The refresh timer only re-reads files and controls; the supervisor timer polls the processes,
// advances supervision, updates the status bar, steps m_Control when present, then passes
// m_StatusText to m_Notifier and runs its watchdog.
void DedicatedServerLauncher::OnTimer(int timerId)
{
    if (timerId == TIMER_Refresh)
    {
        RefreshWindow();
    }
    else if (timerId == TIMER_Supervisor)
    {
        PollServerProcesses();
        SupervisorStep();
        RefreshStatusBar();
        // m_Control may be null and is stepped only when it exists.
        if (m_Control)
            m_Control->Step();
        m_Notifier.Status(m_StatusText);
        m_Notifier.WatchdogStep();
    }
}

// Ids in the change-check tables are handled first and never reach the switch; any id the switch
// does not name falls through to OnMenuCommand.
intptr_t DedicatedServerLauncher::OnCommand(int id, int code)
{
    if (Contains(g_CheckedEdits, id) || id == IDC_MultihomeAddress)
    {
        // Only EditChange notifications count for these edits; any other notification returns at
        // once without a check.
        if (code != cv::NOTIFY_EditChange)
            return 1;
        // Typing a multihome address selects the adapter that owns it, before the change check
        // runs.
        if (id == IDC_MultihomeAddress)
            SelectAdapterByAddress(GetText(IDC_MultihomeAddress));
        SetEnabled(IDC_SaveChanges, CheckForChanges());
        return 0;
    }
    if (Contains(g_CheckedButtons, id))
    {
        SetEnabled(IDC_SaveChanges, CheckForChanges());
        return 0;
    }
    switch (id)
    {
    case IDC_Region:
        if (code == cv::NOTIFY_SelectionChange)
            SetEnabled(IDC_SaveChanges, CheckForChanges());
        return 1;
    case IDC_Adapters:
        if (code == cv::NOTIFY_SelectionChange)
        {
            // m_SelectedEntry keeps the chosen adapter's index for ShowNetworkLabels.
            m_SelectedEntry = GetSelection(IDC_Adapters);
            ShowNetworkLabels();
        }
        return 1;
    case IDC_SelectAdapter:
        SelectAdapterAddress();
        return 1;
    case IDC_TestPorts:
        TestPortAccessibility();
        return 1;
    case IDC_RefreshNetwork:
        RefreshNetworkInfo();
        ShowNetworkLabels();
        return 1;
    case IDC_SaveChanges:
        // The save button is disabled only after a full success; after a failure it stays enabled
        // so the save can be tried again.
        if (SaveSettings())
            Disable(IDC_SaveChanges);
        else
            cv::ShowMessageBox(cv::MSGBOX_IconError, "Some problem occurred when trying to save the settings: Please "
                                                     "look at the log files and report the issue.");
        return 1;
    case IDC_StartStop:
        OnStartStopButton();
        return 1;
    case IDC_Restart:
        OnRestartButton();
        return 1;
    case IDC_Broadcast:
    {
        const std::string message = GetText(IDC_BroadcastMessage);
        // An empty broadcast text sends nothing.
        if (!message.empty())
            BroadcastRconMessage(message);
        return 1;
    }
    case IDC_BrowseBackupFolder:
    {
        const std::string folder = cv::BrowseForFolder("Select backup folder", GetSettings().m_BackupPath);
        // An empty result from the folder dialog leaves the box as it was.
        if (!folder.empty())
            SetText(IDC_BackupFolder, folder);
        return 1;
    }
    case IDC_BrowseScript:
    {
        const std::string file = cv::BrowseForFile(
            "", {{"All", "*.*"}, {"Batch scripts", "*.BAT"}, {"Executable Programs", "*.EXE"}, {"Python Scripts", "*.PY"}});
        // The chosen file must exist at its exact path before it is put into the script box.
        if (!file.empty() && cv::FileExists(file, cv::IOFILEFLAG_ExactPath))
            SetText(IDC_ScriptPath, file);
        return 1;
    }
    case IDC_ShowServerLog:
        cv::RevealInExplorer(m_Paths.m_ServerLogFile);
        return 1;
    case IDC_ShowConfiguration:
        cv::RevealInExplorer(m_Settings.EngineIni().GetPath());
        return 1;
    case IDC_VersionLabel:
        // Copies the revision and the snapshot joined by '/'.
        cv::CopyTextToClipboard(m_Revision + "/" + m_Snapshot);
        return 1;
    case IDC_CopySummary:
        cv::CopyTextToClipboard(ServerSummary());
        return 1;
    case IDC_CopyExternalIp:
        cv::CopyTextToClipboard(m_ExternalAddress);
        return 1;
    case IDC_CopyHardwareAddress:
        cv::CopyTextToClipboard(m_SelectedHardwareAddress);
        return 1;
    case IDC_CopyAdapterAddress:
        cv::CopyTextToClipboard(m_SelectedAddress);
        return 1;
    case IDC_CopyServerName:
    case IDC_CopyServerPassword:
    case IDC_CopyAdminPassword:
    case IDC_CopyModList:
    case IDC_CopyRconPassword:
    {
        // Maps each copy button to the edit whose current text it copies, so the box's contents
        // are copied, saved or not.
        static const std::pair<int, int> sources[] = {{IDC_CopyServerName, IDC_ServerName},
                                                      {IDC_CopyServerPassword, IDC_ServerPassword},
                                                      {IDC_CopyAdminPassword, IDC_AdminPassword},
                                                      {IDC_CopyModList, IDC_ModList},
                                                      {IDC_CopyRconPassword, IDC_RconPassword}};
        for (const auto& [button, edit] : sources)
        {
            if (button == id)
                cv::CopyTextToClipboard(GetText(edit));
        }
        return 1;
    }
    default:
        // Ids that OnMenuCommand does not know return 0.
        return OnMenuCommand(id) ? 1 : 0;
    }
}

// Nothing happens unless Yes is chosen; No leaves the window open.
void DedicatedServerLauncher::OnClose()
{
    const int answer =
        cv::ShowMessageBox(cv::MSGBOX_YesNo | cv::MSGBOX_IconQuestion, "Are you sure you want to close the Dedicated Server Launcher?");
    // The launcher ends at once; the server keeps running and a later launcher adopts it.
    if (answer == cv::MSGBOX_AnswerYes)
        cv::QuitProcess(0);
}

// Runs on each refresh tick. m_Settings.Load runs before UpdateControlStates, which reads
// GetSettings for the broadcast controls.
void DedicatedServerLauncher::RefreshWindow()
{
    CheckForChanges();
    UpdatePortIcons();
    ShowNetworkLabels();
    UpdateVersionLabel();
    LogViewStep();
    m_Settings.Load(*this);
    UpdateControlStates();
}

// Settings controls are locked while the server or SteamCmd runs or while an update or a start is
// pending; network controls are locked only while the server runs.
void DedicatedServerLauncher::UpdateControlStates()
{
    static const int settingsControls[] = {IDC_BranchDefault, IDC_BranchTestLive, IDC_Validate,     IDC_ServerName,
                                           IDC_ServerPassword, IDC_AdminPassword, IDC_MaxPlayers,   IDC_Region,
                                           IDC_ModList,        IDC_TickRate,      IDC_RconEnabled,  IDC_RconPort,
                                           IDC_RconPassword,   IDC_RconMaxKarma,  IDC_BattlEye,     IDC_Vac};
    static const int networkControls[] = {IDC_TestPorts, IDC_GamePort,        IDC_RawUdpPort,  IDC_QueryPort,
                                          IDC_Multihome, IDC_MultihomeAddress, IDC_SelectAdapter};
    // A process id of 0 means no server process is known.
    const bool serverRuns = m_ServerProcessId != 0;
    const bool busy = serverRuns || m_SteamCmdProcessId != 0 || m_Flags.m_UpdatePending || m_Flags.m_Updating ||
                      m_Flags.m_StartPending;
    for (int id : settingsControls)
        SetEnabled(id, !busy);
    for (int id : networkControls)
        SetEnabled(id, !serverRuns);
    // While a shutdown is in progress, Restart and broadcasting stay disabled even though the
    // server process still exists; broadcasting also needs RCON enabled.
    const bool canRestart = serverRuns && !m_Flags.m_ShuttingDown;
    SetEnabled(IDC_Restart, canRestart);
    SetEnabled(IDC_Broadcast, canRestart && GetSettings().m_RconEnabled);
    SetEnabled(IDC_BroadcastMessage, canRestart && GetSettings().m_RconEnabled);
}

// Saves through m_Settings.Save with the optional adjust callback. ResumeAutoStart runs whatever
// the save's outcome, and SteamCmd starts only when the save reports that an update is needed.
bool DedicatedServerLauncher::SaveSettings(const std::function<void(ServerSettings&)>& adjust)
{
    const SettingsFiles::SaveResult result = m_Settings.Save(*this, adjust);
    ResumeAutoStart();
    // Starts true so that a save needing no update is not counted as a failure.
    bool steamCmdStarted = true;
    if (result.m_UpdateNeeded)
        steamCmdStarted = RunSteamCmd();
    return result.m_AllSaved && steamCmdStarted;
}
}  // namespace dsl
