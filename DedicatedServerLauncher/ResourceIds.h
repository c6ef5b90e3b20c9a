/*
 * Gives fixed numbers to the launcher's dialog template, menu, controls, menu commands, icons, raw
 * data and timers. LauncherResources.cpp registers the two raw data resources under their numbers.
 * Single resources are plain int constants, while the three groups of ids are unscoped enums over
 * int, so every name converts to int without a cast.
 */
#pragma once
// The numbers of the launcher's window resources: dialog, menu, controls, menu
// commands, icons and raw data.

namespace dsl
{
constexpr int IDD_MainWindow = 150;
constexpr int IDR_MainMenu = 103;
// This and the next number are the ids under which LauncherResources.cpp registers the bytes
// linked into the program; the version probe's bytes may be empty.
constexpr int IDR_SteamCmdBootstrapper = 123;
// The Windows helper that reads a Windows engine library's version under Wine.
constexpr int IDR_CorvaneVersionProbe = 124;

// No two controls share a number, so each id names exactly one control of the window; no control
// here uses 1044 or 1074.
enum ControlId : int
{
    IDC_VersionLabel = 1004,
    IDC_ShowServerLog = 1005,
    IDC_StartStop = 1006,
    IDC_ShowConfiguration = 1007,
    IDC_SaveChanges = 1008,
    IDC_ExternalIpLabel = 1009,
    IDC_MultihomeAddress = 1010,
    IDC_HardwareAddressLabel = 1011,
    IDC_ServerName = 1012,
    IDC_ServerPassword = 1013,
    IDC_AdminPassword = 1014,
    IDC_SelectAdapter = 1015,
    IDC_GamePort = 1016,
    IDC_RawUdpPort = 1017,
    IDC_QueryPort = 1018,
    IDC_Restart = 1019,
    IDC_BackupFolder = 1020,
    IDC_BrowseBackupFolder = 1021,
    IDC_ServerLog = 1022,
    IDC_StatusBar = 1023,
    IDC_ServerNameCheck = 1024,
    IDC_ServerPasswordCheck = 1025,
    IDC_AdminPasswordCheck = 1026,
    IDC_TestPorts = 1027,
    IDC_Adapters = 1028,
    IDC_GamePortResult = 1029,
    IDC_RawUdpPortResult = 1030,
    IDC_QueryPortResult = 1031,
    IDC_CopyExternalIp = 1032,
    IDC_RefreshNetwork = 1033,
    IDC_CopyServerName = 1034,
    IDC_CopyServerPassword = 1035,
    IDC_CopyAdminPassword = 1036,
    IDC_CopyHardwareAddress = 1037,
    IDC_Region = 1038,
    IDC_MaxPlayers = 1039,
    IDC_MaxPlayersCheck = 1040,
    IDC_RconPort = 1041,
    IDC_BranchDefault = 1042,
    IDC_BranchTestLive = 1043,
    IDC_CopySummary = 1045,
    IDC_Validate = 1046,
    IDC_CopyAdapterAddress = 1047,
    IDC_CopyModList = 1048,
    IDC_ModList = 1049,
    IDC_ModListCheck = 1050,
    IDC_MultihomeCheck = 1051,
    IDC_Multihome = 1052,
    IDC_TickRate = 1053,
    IDC_RestartDaily = 1054,
    IDC_TickRateCheck = 1055,
    IDC_RestartTime = 1056,
    IDC_ScriptPath = 1057,
    IDC_MinimumUptimeLabel = 1058,
    IDC_MinimumUptime = 1059,
    IDC_RconPortResult = 1060,
    IDC_BrowseScript = 1061,
    IDC_RconMaxKarma = 1062,
    IDC_RconEnabled = 1063,
    IDC_RconPassword = 1064,
    IDC_CopyRconPassword = 1065,
    IDC_BroadcastMessage = 1066,
    IDC_Broadcast = 1067,
    IDC_WarningMessage1 = 1068,
    IDC_BackupDays = 1069,
    IDC_WarningMessage2 = 1070,
    IDC_WarningMessage3 = 1071,
    IDC_WarningDelay1 = 1072,
    IDC_LimitBackups = 1073,
    IDC_BackupEnabled = 1075,
    IDC_ScriptEnabled = 1076,
    IDC_WarningDelay2 = 1077,
    IDC_WarningDelay3 = 1078,
    IDC_StartIfNotRunning = 1079,
    IDC_NoAutoUpdate = 1080,
    IDC_BattlEye = 1081,
    IDC_Vac = 1082,
};

// The command numbers start at 40001, above every control number (1004..1082), so an id alone
// tells a menu command from a control.
enum MenuCommandId : int
{
    IDM_Exit = 40001,
    IDM_Documentation = 40002,
    IDM_About = 40003,
    IDM_LaunchOnLogin = 40005,
    IDM_SupportForum = 40006,
};

// IDI_Updating1..IDI_Updating4 are consecutive (127..130), so the i-th frame is IDI_Updating1 + i
// for i from 0 to 3.
enum IconId : int
{
    IDI_Window = 101,
    IDI_StartStopInitial = 107,
    IDI_ShuttingDown = 109,
    IDI_StatusLoad = 110,
    IDI_StatusUptime = 111,
    IDI_StatusInfo = 112,
    IDI_Passed = 113,
    IDI_Failed = 114,
    IDI_Warning = 115,
    IDI_ServerLog = 116,
    IDI_NotRunning = 120,
    IDI_Running = 121,
    IDI_Copy = 122,
    IDI_Configuration = 124,
    IDI_Updating1 = 127,
    IDI_Updating2 = 128,
    IDI_Updating3 = 129,
    IDI_Updating4 = 130,
    IDI_NotInstalled = 131,
    IDI_Untested = 132,
    IDI_Summary = 133,
};

// The main window's smallest client area at 96 DPI: the template's 702 × 342 dialog units.
constexpr int MAINWINDOW_MinClientWidth = 1052;
// Both are for 96 DPI; at 192 DPI the same area would be 2104 × 1110 pixels.
constexpr int MAINWINDOW_MinClientHeight = 555;

// Timers of the main window.
constexpr int TIMER_Refresh = 0;
constexpr int TIMER_Supervisor = 1;
// Timer ids only need to differ from each other; with these periods the supervisor timer fires
// five times per refresh (5000 / 1000).
constexpr unsigned TIMER_RefreshMs = 5000;
constexpr unsigned TIMER_SupervisorMs = 1000;
}  // namespace dsl
