/*
 * Moves the operator's settings between three INI files, the in-memory ServerSettings and the
 * window's controls. Load reads each file that loads and fills both memory and the matching
 * controls, with numbers read strictly, leniently or clamped depending on the key, and defaults
 * used where a value is unusable. Save copies the controls into memory, reloads the files, lets
 * the caller adjust the result, writes every key back through WriteDocuments and saves all three
 * files, restoring the earlier memory when any file fails. Values are converted on the way out:
 * backslashes in paths become '/' and picker values are cut down to a time of day.
 */
#include "SettingsFiles.h"

#include <algorithm>
#include <charconv>
#include <arpa/inet.h>

#include "ResourceIds.h"
#include "String/StringUtils.h"

namespace dsl
{
// The index of each name is the number stored as serverRegion; ReadServerSettingsIni clamps that
// number to 0 through 5 before using it as a list selection.
const char* const g_RegionNames[SETTINGS_RegionCount] = {
    "0 - Europe", "1 - North America", "2 - Asia", "3 - Australia", "4 - South America", "5 - Japan",
};

namespace
{
// Section names are kept with their brackets, in the form the INI document's getters and setters
// receive them.
constexpr const char* SECTION_OnlineSubsystem = "[OnlineSubsystem]";
constexpr const char* SECTION_Url = "[URL]";
constexpr const char* SECTION_OnlineSubsystemSteam = "[OnlineSubsystemSteam]";
constexpr const char* SECTION_IpNetDriver = "[/Script/OnlineSubsystemUtils.IpNetDriver]";
constexpr const char* SECTION_ServerSettings = "[ServerSettings]";
constexpr const char* SECTION_GameSession = "[/Script/Engine.GameSession]";
constexpr const char* SECTION_Rcon = "[RconPlugin]";

// These four arrays run in parallel: index i of each belongs to the same warning, and the same i
// indexes m_WarningMessages and m_WarningDelays.
constexpr const char* KEY_WarningMessages[3] = {
    "DedicatedServerLauncherAutoRestartWarningMessage1",
    "DedicatedServerLauncherAutoRestartWarningMessage2",
    "DedicatedServerLauncherAutoRestartWarningMessage3",
};
constexpr const char* KEY_WarningDelays[3] = {
    "DedicatedServerLauncherAutoRestartWarningDelay1",
    "DedicatedServerLauncherAutoRestartWarningDelay2",
    "DedicatedServerLauncherAutoRestartWarningDelay3",
};
// Keys of the launcher's own settings, all kept in the [ServerSettings] section of
// ServerSettings.ini; most have no control in the window and are only carried through loads and
// saves.
constexpr const char* KEY_EarlyExitSeconds = "DedicatedServerLauncherEarlyExitSeconds";
constexpr const char* KEY_CrashLoopLimit = "DedicatedServerLauncherCrashLoopLimit";
constexpr const char* KEY_CrashLoopWindowMinutes = "DedicatedServerLauncherCrashLoopWindowMinutes";
constexpr const char* KEY_StopTimeoutSeconds = "DedicatedServerLauncherStopTimeoutSeconds";
constexpr const char* KEY_SteamCmdStallMinutes = "DedicatedServerLauncherSteamCmdStallMinutes";
constexpr const char* KEY_WebhookUrl = "DedicatedServerLauncherWebhookUrl";
constexpr const char* KEY_ServerRunner = "DedicatedServerLauncherServerRunner";
constexpr const char* KEY_WinePrefix = "DedicatedServerLauncherWinePrefix";
constexpr const char* KEY_SteamCmdPath = "DedicatedServerLauncherSteamCmdPath";
constexpr int CONTROL_WarningMessages[3] = {IDC_WarningMessage1, IDC_WarningMessage2, IDC_WarningMessage3};
constexpr int CONTROL_WarningDelays[3] = {IDC_WarningDelay1, IDC_WarningDelay2, IDC_WarningDelay3};

// Strict: a whole decimal number and nothing else, or the default.
int32_t ReadStrictNumber(const cv::IniDocument& document, const char* section, const char* key, int32_t fallback)
{
    // Any text ParseUInt32 refuses gives the fallback; an accepted value is cast to the signed
    // type stored in ServerSettings.
    uint32_t value = 0;
    if (!cv::ParseUInt32(document.GetString(section, key), value))
        return fallback;
    return static_cast<int32_t>(value);
}

// A whole number of at least 0 (0 switches the limit off); anything else gives the default.
uint32_t ReadLimit(const cv::IniDocument& document, const char* section, const char* key, uint32_t fallback)
{
    // Both checks must pass: only decimal digits, and from_chars consuming the whole text without
    // error. Example: "15" gives 15 and "0" gives 0, while "", " 5", "+5", "5m", "-3" and a number
    // above 4294967295 (out of range for from_chars) all give the fallback.
    const std::string text = document.GetString(section, key);
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    const bool digitsOnly = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    return digitsOnly && error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

// A number of seconds; nothing usable (0, negative, no number) gives the default.
cv::Duration ReadSeconds(const cv::IniDocument& document, const char* section, const char* key, uint64_t fallbackSeconds)
{
    // Example: "3600" gives one hour; "0", "-5" or text ToInt turns into 0 give fallbackSeconds,
    // such as the 21600 s (six hours) of the restart time.
    const int32_t seconds = cv::ToInt(document.GetString(section, key));
    return cv::DurationFromSeconds(seconds > 0 ? static_cast<uint64_t>(seconds) : fallbackSeconds);
}

std::string Decimal(int32_t value)
{
    return std::to_string(value);
}

// A picker shows a time of day, yet hands back the whole stored moment, day included;
// written as it is, every save of the same setting would add another day.
uint64_t TimeOfDay(cv::Duration pickerValue)
{
    // Example: a picker value of one day plus 21600 s in ticks leaves 21600 s, so the stored time
    // stays 6 hours however often the setting is saved.
    return pickerValue % cv::TICKS_PerDay;
}
}  // namespace

// inet_pton with AF_INET returns 1 only for text it parses as a dotted IPv4 address; empty text,
// host names and IPv6 addresses give false.
bool IsDottedIpv4(const std::string& text)
{
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// Example: C:\Backups\Server is stored as C:/Backups/Server.
std::string ToStoredPath(std::string path)
{
    cv::ReplaceChar(path, '\\', '/');
    return path;
}

std::string ToShownPath(std::string path)
{
    // '/' is this system's own separator: shown as stored.
    return path;
}

// Only points each document at its file; nothing is read until Load.
void SettingsFiles::SetPaths(const std::string& engineIni, const std::string& serverSettingsIni, const std::string& gameIni)
{
    m_EngineIni.SetPath(engineIni);
    m_ServerSettingsIni.SetPath(serverSettingsIni);
    m_GameIni.SetPath(gameIni);
}

// A file is read only when its document loads; for a file that does not, memory and controls keep
// their earlier values for its keys. The three files touch separate fields, so their order does
// not matter.
void SettingsFiles::Load(cv::FriendlyDialog& window)
{
    if (m_EngineIni.Load())
        ReadEngineIni(window);
    if (m_ServerSettingsIni.Load())
        ReadServerSettingsIni(window);
    if (m_GameIni.Load())
        ReadGameIni(window);
}

void SettingsFiles::ReadEngineIni(cv::FriendlyDialog& window)
{
    const cv::IniDocument& ini = m_EngineIni;
    ServerSettings& s = m_Settings;
    s.m_ServerName = ini.GetString(SECTION_OnlineSubsystem, "ServerName");
    window.SetText(IDC_ServerName, s.m_ServerName);
    s.m_ServerPassword = ini.GetString(SECTION_OnlineSubsystem, "ServerPassword");
    window.SetText(IDC_ServerPassword, s.m_ServerPassword);
    s.m_GamePort = ReadStrictNumber(ini, SECTION_Url, "Port", SETTINGS_DefaultGamePort);
    s.m_QueryPort = ReadStrictNumber(ini, SECTION_OnlineSubsystemSteam, "GameServerQueryPort", SETTINGS_DefaultQueryPort);
    window.SetText(IDC_GamePort, Decimal(s.m_GamePort));
    // The raw UDP port is always shown as the game port plus one and is never stored.
    window.SetText(IDC_RawUdpPort, Decimal(s.m_GamePort + 1));
    window.SetText(IDC_QueryPort, Decimal(s.m_QueryPort));
    s.m_MultihomeEnabled = ini.GetBool(SECTION_OnlineSubsystem, "DedicatedServerLauncherMultihomeEnabled");
    s.m_MultihomeIp = ini.GetString(SECTION_OnlineSubsystem, "DedicatedServerLauncherMultihomeIP");
    // An address that is not dotted IPv4 clears the box and switches multihome off in memory; the
    // m_MultihomeAddressLoaded callback, when set, hears only of a valid address.
    if (IsDottedIpv4(s.m_MultihomeIp))
    {
        window.SetText(IDC_MultihomeAddress, s.m_MultihomeIp);
        if (m_MultihomeAddressLoaded)
            m_MultihomeAddressLoaded(s.m_MultihomeIp);
    }
    else
    {
        window.SetText(IDC_MultihomeAddress, "");
        s.m_MultihomeEnabled = false;
    }
    window.SetChecked(IDC_Multihome, s.m_MultihomeEnabled);
    s.m_MaxTickRate = ReadStrictNumber(ini, SECTION_IpNetDriver, "NetServerMaxTickRate", SETTINGS_DefaultTickRate);
    window.SetText(IDC_TickRate, Decimal(s.m_MaxTickRate));
}

void SettingsFiles::ReadServerSettingsIni(cv::FriendlyDialog& window)
{
    const cv::IniDocument& ini = m_ServerSettingsIni;
    ServerSettings& s = m_Settings;
    const char* section = SECTION_ServerSettings;

    s.m_AdminPassword = ini.GetString(section, "AdminPassword");
    window.SetText(IDC_AdminPassword, s.m_AdminPassword);
    s.m_Branch = ini.GetString(section, "DedicatedServerLauncherSteamBranch");
    // Any non-empty branch text selects the test-live button, and an empty one the default button.
    window.CheckRadioButton(IDC_BranchDefault, IDC_BranchTestLive,
                            s.m_Branch.empty() ? IDC_BranchDefault : IDC_BranchTestLive);
    s.m_ModList = ini.GetString(section, "DedicatedServerLauncherModList");
    window.SetText(IDC_ModList, s.m_ModList);
    // Example: a stored 9 becomes 5 and -2 becomes 0, keeping the selection within the six
    // regions.
    s.m_Region = std::clamp(cv::ToInt(ini.GetString(section, "serverRegion")), 0, SETTINGS_RegionCount - 1);
    window.SetSelection(IDC_Region, s.m_Region);
    s.m_RestartDaily = ini.GetBool(section, "DedicatedServerLauncherAutoRestartEnabled");
    window.SetChecked(IDC_RestartDaily, s.m_RestartDaily);
    s.m_StartIfNotRunning = ini.GetBool(section, "DedicatedServerLauncherStartIfNotRunningEnabled");
    window.SetChecked(IDC_StartIfNotRunning, s.m_StartIfNotRunning);
    s.m_RestartTime = ReadSeconds(ini, section, "DedicatedServerLauncherAutoRestartTime", SETTINGS_DefaultRestartSeconds);
    window.SetDateTime(IDC_RestartTime, s.m_RestartTime);
    s.m_MinimumUptime = ReadSeconds(ini, section, "DedicatedServerLauncherAutoRestartMinimumUpTime",
                                    SETTINGS_DefaultMinimumUptimeSeconds);
    window.SetDateTime(IDC_MinimumUptime, s.m_MinimumUptime);
    for (int i = 0; i < 3; ++i)
    {
        s.m_WarningMessages[i] = ini.GetString(section, KEY_WarningMessages[i]);
        window.SetText(CONTROL_WarningMessages[i], s.m_WarningMessages[i]);
    }
    for (int i = 0; i < 3; ++i)
    {
        s.m_WarningDelays[i] = ReadSeconds(ini, section, KEY_WarningDelays[i], SETTINGS_DefaultWarningSeconds[i]);
        window.SetDateTime(CONTROL_WarningDelays[i], s.m_WarningDelays[i]);
    }
    s.m_BackupEnabled = ini.GetBool(section, "DedicatedServerLauncherBackupEnabled");
    window.SetChecked(IDC_BackupEnabled, s.m_BackupEnabled);
    s.m_BackupPath = ToShownPath(ini.GetString(section, "DedicatedServerLauncherBackupPath"));
    window.SetText(IDC_BackupFolder, s.m_BackupPath);
    s.m_LimitBackups = ini.GetBool(section, "DedicatedServerLauncherBackupTrimmingEnabled");
    window.SetChecked(IDC_LimitBackups, s.m_LimitBackups);
    // A value below 1, including text ToInt turns into 0, gives SETTINGS_DefaultBackupDays (7)
    // rather than the field's in-class 10.
    s.m_BackupDays = cv::ToInt(ini.GetString(section, "DedicatedServerLauncherBackupTrimmingLimit"));
    if (s.m_BackupDays < 1)
        s.m_BackupDays = SETTINGS_DefaultBackupDays;
    window.SetText(IDC_BackupDays, Decimal(s.m_BackupDays));
    s.m_ScriptEnabled = ini.GetBool(section, "DedicatedServerLauncherScriptEnabled");
    window.SetChecked(IDC_ScriptEnabled, s.m_ScriptEnabled);
    s.m_ScriptPath = ToShownPath(ini.GetString(section, "DedicatedServerLauncherScriptPath"));
    window.SetText(IDC_ScriptPath, s.m_ScriptPath);
    s.m_NoAutoUpdate = ini.GetBool(section, "DedicatedServerLauncherSteamCMDDisabled");
    window.SetChecked(IDC_NoAutoUpdate, s.m_NoAutoUpdate);
    s.m_BattlEye = ini.GetBool(section, "IsBattlEyeEnabled");
    window.SetChecked(IDC_BattlEye, s.m_BattlEye);
    s.m_Vac = ini.GetBool(section, "IsVACEnabled");
    window.SetChecked(IDC_Vac, s.m_Vac);

    // A default-constructed SupervisionSettings supplies the fallback for each limit that
    // ReadLimit rejects; the webhook text is taken as written.
    const SupervisionSettings defaults;
    SupervisionSettings& limits = s.m_Supervision;
    limits.m_EarlyExitSeconds = ReadLimit(ini, section, KEY_EarlyExitSeconds, defaults.m_EarlyExitSeconds);
    limits.m_CrashLoopLimit = ReadLimit(ini, section, KEY_CrashLoopLimit, defaults.m_CrashLoopLimit);
    limits.m_CrashLoopWindowMinutes = ReadLimit(ini, section, KEY_CrashLoopWindowMinutes, defaults.m_CrashLoopWindowMinutes);
    limits.m_StopTimeoutSeconds = ReadLimit(ini, section, KEY_StopTimeoutSeconds, defaults.m_StopTimeoutSeconds);
    limits.m_SteamCmdStallMinutes = ReadLimit(ini, section, KEY_SteamCmdStallMinutes, defaults.m_SteamCmdStallMinutes);
    limits.m_WebhookUrl = ini.GetString(section, KEY_WebhookUrl);
    s.m_ServerRunner = ini.GetString(section, KEY_ServerRunner);
    // An empty runner is held as "auto", the same text WriteDocuments stores for an empty runner.
    if (s.m_ServerRunner.empty())
        s.m_ServerRunner = "auto";
    s.m_WinePrefix = ini.GetString(section, KEY_WinePrefix);
    s.m_SteamCmdPath = ini.GetString(section, KEY_SteamCmdPath);
}

void SettingsFiles::ReadGameIni(cv::FriendlyDialog& window)
{
    const cv::IniDocument& ini = m_GameIni;
    ServerSettings& s = m_Settings;
    std::string maxPlayers = ini.GetString(SECTION_GameSession, "MaxPlayers");
    if (maxPlayers.empty())
        maxPlayers = Decimal(SETTINGS_DefaultMaxPlayers);
    // The box shows what the file says; memory holds a usable number.
    window.SetText(IDC_MaxPlayers, maxPlayers);
    // The box keeps the file's text, but memory holds it clamped to 1 through 70. Example: "100"
    // shows 100 while memory holds 70, and text ToInt turns into 0 becomes 1.
    s.m_MaxPlayers = std::clamp(cv::ToInt(maxPlayers), SETTINGS_MinPlayers, SETTINGS_MaxPlayers);
    s.m_RconEnabled = ini.GetBool(SECTION_Rcon, "RconEnabled");
    window.SetChecked(IDC_RconEnabled, s.m_RconEnabled);
    s.m_RconPort = ReadStrictNumber(ini, SECTION_Rcon, "RconPort", SETTINGS_DefaultRconPort);
    window.SetText(IDC_RconPort, Decimal(s.m_RconPort));
    s.m_RconPassword = ini.GetString(SECTION_Rcon, "RconPassword");
    window.SetText(IDC_RconPassword, s.m_RconPassword);
    s.m_RconMaxKarma = ReadStrictNumber(ini, SECTION_Rcon, "RconMaxKarma", SETTINGS_DefaultRconKarma);
    window.SetText(IDC_RconMaxKarma, Decimal(s.m_RconMaxKarma));
}

// Numbers are converted with ToInt without any range check or fallback, and paths are taken as
// shown. The branch, the validate flag, the supervision limits and the runner, prefix and SteamCMD
// texts are not touched here: Save sets the first two, and the rest have no control.
void SettingsFiles::CopyWindowIntoMemory(const cv::FriendlyDialog& window)
{
    ServerSettings& s = m_Settings;
    s.m_ServerName = window.GetText(IDC_ServerName);
    s.m_ServerPassword = window.GetText(IDC_ServerPassword);
    s.m_GamePort = cv::ToInt(window.GetText(IDC_GamePort));
    s.m_QueryPort = cv::ToInt(window.GetText(IDC_QueryPort));
    s.m_MultihomeEnabled = window.IsChecked(IDC_Multihome);
    s.m_MultihomeIp = window.GetText(IDC_MultihomeAddress);
    s.m_MaxTickRate = cv::ToInt(window.GetText(IDC_TickRate));
    s.m_AdminPassword = window.GetText(IDC_AdminPassword);
    s.m_ModList = window.GetText(IDC_ModList);
    // The region is the list's selected index, which matches the stored number through
    // g_RegionNames' order.
    s.m_Region = window.GetSelection(IDC_Region);
    s.m_RestartDaily = window.IsChecked(IDC_RestartDaily);
    s.m_StartIfNotRunning = window.IsChecked(IDC_StartIfNotRunning);
    s.m_RestartTime = window.GetDateTime(IDC_RestartTime);
    s.m_MinimumUptime = window.GetDateTime(IDC_MinimumUptime);
    for (int i = 0; i < 3; ++i)
    {
        s.m_WarningMessages[i] = window.GetText(CONTROL_WarningMessages[i]);
        s.m_WarningDelays[i] = window.GetDateTime(CONTROL_WarningDelays[i]);
    }
    s.m_BackupEnabled = window.IsChecked(IDC_BackupEnabled);
    s.m_BackupPath = window.GetText(IDC_BackupFolder);
    s.m_LimitBackups = window.IsChecked(IDC_LimitBackups);
    s.m_BackupDays = cv::ToInt(window.GetText(IDC_BackupDays));
    s.m_ScriptEnabled = window.IsChecked(IDC_ScriptEnabled);
    s.m_ScriptPath = window.GetText(IDC_ScriptPath);
    s.m_NoAutoUpdate = window.IsChecked(IDC_NoAutoUpdate);
    s.m_BattlEye = window.IsChecked(IDC_BattlEye);
    s.m_Vac = window.IsChecked(IDC_Vac);
    s.m_MaxPlayers = cv::ToInt(window.GetText(IDC_MaxPlayers));
    s.m_RconEnabled = window.IsChecked(IDC_RconEnabled);
    s.m_RconPort = cv::ToInt(window.GetText(IDC_RconPort));
    s.m_RconPassword = window.GetText(IDC_RconPassword);
    s.m_RconMaxKarma = cv::ToInt(window.GetText(IDC_RconMaxKarma));
}

// Writes every key into the in-memory documents only; nothing reaches the disk until Save calls
// each document's Save.
void SettingsFiles::WriteDocuments()
{
    const ServerSettings& s = m_Settings;

    cv::IniDocument& engine = m_EngineIni;
    engine.SetString(SECTION_OnlineSubsystem, "ServerName", s.m_ServerName);
    engine.SetString(SECTION_OnlineSubsystem, "ServerPassword", s.m_ServerPassword);
    engine.SetInt(SECTION_Url, "Port", s.m_GamePort);
    engine.SetInt(SECTION_OnlineSubsystemSteam, "GameServerQueryPort", s.m_QueryPort);
    engine.SetBool(SECTION_OnlineSubsystem, "DedicatedServerLauncherMultihomeEnabled", s.m_MultihomeEnabled);
    engine.SetString(SECTION_OnlineSubsystem, "DedicatedServerLauncherMultihomeIP", s.m_MultihomeIp);
    engine.SetInt(SECTION_IpNetDriver, "NetServerMaxTickRate", s.m_MaxTickRate);

    cv::IniDocument& server = m_ServerSettingsIni;
    const char* section = SECTION_ServerSettings;
    server.SetString(section, "AdminPassword", s.m_AdminPassword);
    server.SetString(section, "DedicatedServerLauncherSteamBranch", s.m_Branch);
    server.SetInt(section, "serverRegion", s.m_Region);
    server.SetString(section, "DedicatedServerLauncherModList", s.m_ModList);
    server.SetBool(section, "DedicatedServerLauncherAutoRestartEnabled", s.m_RestartDaily);
    server.SetBool(section, "DedicatedServerLauncherStartIfNotRunningEnabled", s.m_StartIfNotRunning);
    // Durations are written as a time of day, dropping the day a picker carries along.
    server.SetDuration(section, "DedicatedServerLauncherAutoRestartTime", TimeOfDay(s.m_RestartTime));
    server.SetDuration(section, "DedicatedServerLauncherAutoRestartMinimumUpTime", TimeOfDay(s.m_MinimumUptime));
    server.SetBool(section, "DedicatedServerLauncherBackupEnabled", s.m_BackupEnabled);
    server.SetString(section, "DedicatedServerLauncherBackupPath", ToStoredPath(s.m_BackupPath));
    server.SetBool(section, "DedicatedServerLauncherBackupTrimmingEnabled", s.m_LimitBackups);
    server.SetInt(section, "DedicatedServerLauncherBackupTrimmingLimit", s.m_BackupDays);
    server.SetBool(section, "DedicatedServerLauncherScriptEnabled", s.m_ScriptEnabled);
    server.SetString(section, "DedicatedServerLauncherScriptPath", ToStoredPath(s.m_ScriptPath));
    for (int i = 0; i < 3; ++i)
        server.SetString(section, KEY_WarningMessages[i], s.m_WarningMessages[i]);
    for (int i = 0; i < 3; ++i)
        server.SetDuration(section, KEY_WarningDelays[i], TimeOfDay(s.m_WarningDelays[i]));
    server.SetBool(section, "DedicatedServerLauncherSteamCMDDisabled", s.m_NoAutoUpdate);
    server.SetBool(section, "IsBattlEyeEnabled", s.m_BattlEye);
    server.SetBool(section, "IsVACEnabled", s.m_Vac);
    const SupervisionSettings& limits = s.m_Supervision;
    // Limits are written as plain decimal text, the only form ReadLimit accepts on the next load.
    server.SetString(section, KEY_EarlyExitSeconds, std::to_string(limits.m_EarlyExitSeconds));
    server.SetString(section, KEY_CrashLoopLimit, std::to_string(limits.m_CrashLoopLimit));
    server.SetString(section, KEY_CrashLoopWindowMinutes, std::to_string(limits.m_CrashLoopWindowMinutes));
    server.SetString(section, KEY_StopTimeoutSeconds, std::to_string(limits.m_StopTimeoutSeconds));
    server.SetString(section, KEY_SteamCmdStallMinutes, std::to_string(limits.m_SteamCmdStallMinutes));
    server.SetString(section, KEY_WebhookUrl, limits.m_WebhookUrl);
    // An empty runner is stored as "auto" so the key never holds empty text.
    server.SetString(section, KEY_ServerRunner, s.m_ServerRunner.empty() ? std::string("auto") : s.m_ServerRunner);
    server.SetString(section, KEY_WinePrefix, s.m_WinePrefix);
    server.SetString(section, KEY_SteamCmdPath, s.m_SteamCmdPath);

    cv::IniDocument& game = m_GameIni;
    game.SetInt(SECTION_GameSession, "MaxPlayers", s.m_MaxPlayers);
    game.SetBool(SECTION_Rcon, "RconEnabled", s.m_RconEnabled);
    game.SetInt(SECTION_Rcon, "RconPort", s.m_RconPort);
    game.SetString(SECTION_Rcon, "RconPassword", s.m_RconPassword);
    game.SetInt(SECTION_Rcon, "RconMaxKarma", s.m_RconMaxKarma);
}

SettingsFiles::SaveResult SettingsFiles::Save(cv::FriendlyDialog& window, const std::function<void(ServerSettings&)>& adjust)
{
    // Kept to restore memory when any file fails to save.
    const ServerSettings beforeSave = m_Settings;
    CopyWindowIntoMemory(window);

    // The default button gives an empty branch, any other choice the test branch; the comparison
    // is made against the branch held since the last load or save.
    const std::string branch = window.IsChecked(IDC_BranchDefault) ? std::string() : std::string(SETTINGS_TestBranch);
    const bool branchChanged = branch != m_Settings.m_Branch;
    m_Settings.m_Branch = branch;
    m_Settings.m_Validate = window.IsChecked(IDC_Validate);

    SaveResult result;
    // A changed branch or a checked validate box asks the caller for a SteamCMD update.
    result.m_UpdateNeeded = branchChanged || m_Settings.m_Validate;

    // A file someone else changed since the last load is read now; its settings
    // replace the operator's edits before anything is written.
    Load(window);
    // The adjustment runs after the reload and before writing, so its changes are not overwritten
    // by the reload and do reach the files.
    if (adjust)
        adjust(m_Settings);
    WriteDocuments();

    // Each file's Save is its own statement, so a failure in one does not skip saving the others.
    const bool engineSaved = m_EngineIni.Save();
    const bool serverSaved = m_ServerSettingsIni.Save();
    const bool gameSaved = m_GameIni.Save();
    result.m_AllSaved = engineSaved && serverSaved && gameSaved;
    // Memory says what the files hold: a file that could not be written still holds the
    // old values, so the window's values stay a change that can be saved again.
    if (!result.m_AllSaved)
        m_Settings = beforeSave;
    // Read our own writes back now rather than at the next refresh: otherwise a second
    // save within the refresh period would take them for someone else's change and
    // throw away the operator's edits made in between.
    Load(window);
    return result;
}
}  // namespace dsl
