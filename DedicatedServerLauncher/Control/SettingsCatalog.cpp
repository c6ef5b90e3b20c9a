/*
 * Maps each launcher setting, by its INI key, to a catalog entry and converts its value between
 * four forms: the window's controls, the saved ServerSettings, one common text form
 * ("True"/"False", "default" or the test branch, "HH:MM", decimal numbers) and JSON. Every path
 * goes through the text form. A JSON value or a control becomes text, the text is judged by a rule
 * that may read other fields' text through a callback, and only then is it applied to a control or
 * to the launcher's own settings. Fields whose control is 0 live only in ServerSettings and are
 * reached through OwnText and OwnNumber.
 */
#include "Control/SettingsCatalog.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include "ResourceIds.h"
#include "Supervision/AlertSender.h"
#include "Time.h"

namespace dsl
{
namespace
{
// Target INI file names, copied into each entry's m_File and reported as "file" by SettingsJson;
// nothing here reads or writes these files.
constexpr const char* FILE_Engine = "Engine.ini";
constexpr const char* FILE_Server = "ServerSettings.ini";
constexpr const char* FILE_Game = "Game.ini";

// Group titles, reported as "group"; GROUP_Launcher holds only the control-0 entries kept in
// ServerSettings.
constexpr const char* GROUP_Server = "Server Settings";
constexpr const char* GROUP_Network = "Network Configuration";
constexpr const char* GROUP_Restart = "Automatic Restart";
constexpr const char* GROUP_Warnings = "Warning Messages";
constexpr const char* GROUP_Rcon = "Remote Console (RCon)";
constexpr const char* GROUP_Backup = "Backup and Automation";
constexpr const char* GROUP_AntiCheat = "Anti-Cheat";
constexpr const char* GROUP_Launcher = "Launcher";

// Flags are written as "True"/"False" because every reader here compares against the exact text
// "True" (JsonOfText, ApplyFieldText, the multihome check); any other text counts as false.
std::string Flag(bool value)
{
    return value ? "True" : "False";
}

// Keeps the duration within one day and drops leftover seconds: whole days go in the modulo, so
// 27000 s gives "07:30" and 90000 s (one day plus 3600 s) gives "01:00". The 8-byte buffer holds
// the five characters and the terminator.
std::string TimeOfDayText(cv::Duration duration)
{
    const uint64_t seconds = (duration / cv::TICKS_PerSecond) % 86400;
    char text[8];
    std::snprintf(text, sizeof(text), "%02u:%02u", static_cast<unsigned>(seconds / 3600), static_cast<unsigned>(seconds / 60 % 60));
    return text;
}

// Accepts exactly "HH:MM" with hours 0 to 23 and minutes 0 to 59, and writes duration only on
// success. The size check, together with the rule that sscanf must fill exactly two fields,
// rejects trailing text. "7:300" is five characters, but %c then reads the final '0', sscanf
// returns 3 and the text is refused. "07:30" gives 7*3600 + 30*60 = 27000 seconds.
bool ParseTimeOfDay(const std::string& text, cv::Duration& duration)
{
    unsigned hours = 0;
    unsigned minutes = 0;
    char end = 0;
    if (text.size() != 5 || std::sscanf(text.c_str(), "%2u:%2u%c", &hours, &minutes, &end) != 2 || hours > 23 || minutes > 59)
        return false;
    duration = cv::DurationFromSeconds(hours * 3600ULL + minutes * 60ULL);
    return true;
}

// The launcher's own settings, which no control shows.
std::string* OwnText(const std::string& key, ServerSettings& s)
{
    // Returns a pointer into s for the four text settings the launcher keeps itself, or null
    // otherwise. Callers try this before OwnNumber, and these keys must match the control-0 text
    // and secret entries of SettingFields; any other such entry would read as empty.
    if (key == "DedicatedServerLauncherWebhookUrl")
        return &s.m_Supervision.m_WebhookUrl;
    if (key == "DedicatedServerLauncherServerRunner")
        return &s.m_ServerRunner;
    if (key == "DedicatedServerLauncherWinePrefix")
        return &s.m_WinePrefix;
    if (key == "DedicatedServerLauncherSteamCmdPath")
        return &s.m_SteamCmdPath;
    return nullptr;
}

// The same lookup for the five numeric supervision limits; it returns null for any other key,
// including the control-0 text keys that OwnText handles.
uint32_t* OwnNumber(const std::string& key, ServerSettings& s)
{
    SupervisionSettings& limits = s.m_Supervision;
    if (key == "DedicatedServerLauncherEarlyExitSeconds")
        return &limits.m_EarlyExitSeconds;
    if (key == "DedicatedServerLauncherCrashLoopLimit")
        return &limits.m_CrashLoopLimit;
    if (key == "DedicatedServerLauncherCrashLoopWindowMinutes")
        return &limits.m_CrashLoopWindowMinutes;
    if (key == "DedicatedServerLauncherStopTimeoutSeconds")
        return &limits.m_StopTimeoutSeconds;
    if (key == "DedicatedServerLauncherSteamCmdStallMinutes")
        return &limits.m_SteamCmdStallMinutes;
    return nullptr;
}

// Reads a control-0 field from settings as text, with numbers in decimal; a key known to neither
// lookup gives empty text.
std::string OwnFieldText(const SettingField& field, const ServerSettings& settings)
{
    // The lookups return non-const pointers so that ApplyFieldText can write through them. Here
    // they are only read, so the cast lets one pair of lookups serve both paths.
    ServerSettings& s = const_cast<ServerSettings&>(settings);
    if (const std::string* text = OwnText(field.m_Key, s))
        return *text;
    if (const uint32_t* number = OwnNumber(field.m_Key, s))
        return std::to_string(*number);
    return {};
}

// Turns the text form into the JSON value that SettingsJson reports. A secret never leaves as
// text: it becomes only {"set": bool}, true when the text is non-empty. Numbers and regions go
// through WindowNumber. A flag is true only for exactly "True". Text, branch and time values stay
// strings.
nlohmann::json JsonOfText(const SettingField& field, const std::string& text)
{
    switch (field.m_Kind)
    {
    case FieldKind::e_Secret:
        return nlohmann::json::object({{"set", !text.empty()}});
    case FieldKind::e_Number:
    case FieldKind::e_Region:
        return WindowNumber(text);
    case FieldKind::e_Flag:
        return text == "True";
    case FieldKind::e_Text:
    case FieldKind::e_Branch:
    case FieldKind::e_TimeOfDay:
        break;
    }
    return text;
}

// The JSON shape of one verdict, the icon's name and the reason text, shared by SettingsJson and
// ProposedChecksJson.
nlohmann::json CheckJson(const FieldCheck& check)
{
    return {{"icon", CheckIconName(check.m_Icon)}, {"reason", check.m_Reason}};
}

// Names reported as "kind"; the return after the switch covers a value outside the enumeration.
const char* KindName(FieldKind kind)
{
    switch (kind)
    {
    case FieldKind::e_Text: return "text";
    case FieldKind::e_Secret: return "secret";
    case FieldKind::e_Number: return "number";
    case FieldKind::e_Flag: return "flag";
    case FieldKind::e_Branch: return "branch";
    case FieldKind::e_Region: return "region";
    case FieldKind::e_TimeOfDay: return "time";
    }
    return "text";
}
}  // namespace

// Built once on first call and never changed afterwards, so the pointers FindSettingField returns
// into it stay valid for the rest of the program. This order is the order of SettingsJson's array,
// and the order in which ControlPatchSettings checks fields and stops at the first invalid one.
const std::vector<SettingField>& SettingFields()
{
    // Each entry holds key, file, group, label, kind and control id. A control id of 0 marks a
    // value kept only in ServerSettings, with no window control.
    static const std::vector<SettingField> s_Fields = {
        {"DedicatedServerLauncherSteamBranch", FILE_Server, GROUP_Server, "Branch", FieldKind::e_Branch, IDC_BranchDefault},
        {"DedicatedServerLauncherSteamCMDDisabled", FILE_Server, GROUP_Server, "Don't auto-update Server and Mods", FieldKind::e_Flag, IDC_NoAutoUpdate},
        {"ServerName", FILE_Engine, GROUP_Server, "Server name", FieldKind::e_Text, IDC_ServerName},
        {"ServerPassword", FILE_Engine, GROUP_Server, "Server password", FieldKind::e_Secret, IDC_ServerPassword},
        {"AdminPassword", FILE_Server, GROUP_Server, "Admin password", FieldKind::e_Secret, IDC_AdminPassword},
        {"DedicatedServerLauncherModList", FILE_Server, GROUP_Server, "Mod list", FieldKind::e_Text, IDC_ModList},
        {"serverRegion", FILE_Server, GROUP_Server, "Region", FieldKind::e_Region, IDC_Region},
        {"MaxPlayers", FILE_Game, GROUP_Server, "Maximum player count", FieldKind::e_Number, IDC_MaxPlayers},
        {"NetServerMaxTickRate", FILE_Engine, GROUP_Server, "Maximum tick rate", FieldKind::e_Number, IDC_TickRate},
        {"Port", FILE_Engine, GROUP_Network, "Game port", FieldKind::e_Number, IDC_GamePort},
        {"GameServerQueryPort", FILE_Engine, GROUP_Network, "Steam query port", FieldKind::e_Number, IDC_QueryPort},
        {"RconPort", FILE_Game, GROUP_Network, "Rcon port", FieldKind::e_Number, IDC_RconPort},
        {"DedicatedServerLauncherMultihomeEnabled", FILE_Engine, GROUP_Network, "Multihome", FieldKind::e_Flag, IDC_Multihome},
        {"DedicatedServerLauncherMultihomeIP", FILE_Engine, GROUP_Network, "Multihome address", FieldKind::e_Text, IDC_MultihomeAddress},
        {"DedicatedServerLauncherAutoRestartEnabled", FILE_Server, GROUP_Restart, "Restart daily", FieldKind::e_Flag, IDC_RestartDaily},
        {"DedicatedServerLauncherAutoRestartTime", FILE_Server, GROUP_Restart, "Restart daily at", FieldKind::e_TimeOfDay, IDC_RestartTime},
        {"DedicatedServerLauncherAutoRestartMinimumUpTime", FILE_Server, GROUP_Restart, "Minimum uptime", FieldKind::e_TimeOfDay, IDC_MinimumUptime},
        {"DedicatedServerLauncherStartIfNotRunningEnabled", FILE_Server, GROUP_Restart, "Start server if not running", FieldKind::e_Flag, IDC_StartIfNotRunning},
        {"DedicatedServerLauncherAutoRestartWarningDelay1", FILE_Server, GROUP_Warnings, "First warning before", FieldKind::e_TimeOfDay, IDC_WarningDelay1},
        {"DedicatedServerLauncherAutoRestartWarningMessage1", FILE_Server, GROUP_Warnings, "First warning", FieldKind::e_Text, IDC_WarningMessage1},
        {"DedicatedServerLauncherAutoRestartWarningDelay2", FILE_Server, GROUP_Warnings, "Second warning before", FieldKind::e_TimeOfDay, IDC_WarningDelay2},
        {"DedicatedServerLauncherAutoRestartWarningMessage2", FILE_Server, GROUP_Warnings, "Second warning", FieldKind::e_Text, IDC_WarningMessage2},
        {"DedicatedServerLauncherAutoRestartWarningDelay3", FILE_Server, GROUP_Warnings, "Third warning before", FieldKind::e_TimeOfDay, IDC_WarningDelay3},
        {"DedicatedServerLauncherAutoRestartWarningMessage3", FILE_Server, GROUP_Warnings, "Third warning", FieldKind::e_Text, IDC_WarningMessage3},
        {"RconEnabled", FILE_Game, GROUP_Rcon, "Enable Rcon", FieldKind::e_Flag, IDC_RconEnabled},
        {"RconPassword", FILE_Game, GROUP_Rcon, "Rcon password", FieldKind::e_Secret, IDC_RconPassword},
        {"RconMaxKarma", FILE_Game, GROUP_Rcon, "Maximum karma", FieldKind::e_Number, IDC_RconMaxKarma},
        {"DedicatedServerLauncherBackupEnabled", FILE_Server, GROUP_Backup, "On shutdown backup to", FieldKind::e_Flag, IDC_BackupEnabled},
        {"DedicatedServerLauncherBackupPath", FILE_Server, GROUP_Backup, "Backup folder", FieldKind::e_Text, IDC_BackupFolder},
        {"DedicatedServerLauncherBackupTrimmingEnabled", FILE_Server, GROUP_Backup, "Limit backups", FieldKind::e_Flag, IDC_LimitBackups},
        {"DedicatedServerLauncherBackupTrimmingLimit", FILE_Server, GROUP_Backup, "Days of backups kept", FieldKind::e_Number, IDC_BackupDays},
        {"DedicatedServerLauncherScriptEnabled", FILE_Server, GROUP_Backup, "On startup execute", FieldKind::e_Flag, IDC_ScriptEnabled},
        {"DedicatedServerLauncherScriptPath", FILE_Server, GROUP_Backup, "Startup program", FieldKind::e_Text, IDC_ScriptPath},
        {"IsBattlEyeEnabled", FILE_Server, GROUP_AntiCheat, "BattlEye", FieldKind::e_Flag, IDC_BattlEye},
        {"IsVACEnabled", FILE_Server, GROUP_AntiCheat, "VAC", FieldKind::e_Flag, IDC_Vac},
        {"DedicatedServerLauncherEarlyExitSeconds", FILE_Server, GROUP_Launcher, "Early exit below (seconds)", FieldKind::e_Number, 0},
        {"DedicatedServerLauncherCrashLoopLimit", FILE_Server, GROUP_Launcher, "Early exits that pause auto-start", FieldKind::e_Number, 0},
        {"DedicatedServerLauncherCrashLoopWindowMinutes", FILE_Server, GROUP_Launcher, "Within (minutes)", FieldKind::e_Number, 0},
        {"DedicatedServerLauncherStopTimeoutSeconds", FILE_Server, GROUP_Launcher, "Stop time-out (seconds)", FieldKind::e_Number, 0},
        {"DedicatedServerLauncherSteamCmdStallMinutes", FILE_Server, GROUP_Launcher, "SteamCMD stall limit (minutes)", FieldKind::e_Number, 0},
        {"DedicatedServerLauncherWebhookUrl", FILE_Server, GROUP_Launcher, "Alert webhook", FieldKind::e_Secret, 0},
        {"DedicatedServerLauncherServerRunner", FILE_Server, GROUP_Launcher, "Server runner", FieldKind::e_Text, 0},
        {"DedicatedServerLauncherWinePrefix", FILE_Server, GROUP_Launcher, "Wine prefix", FieldKind::e_Text, 0},
        {"DedicatedServerLauncherSteamCmdPath", FILE_Server, GROUP_Launcher, "SteamCMD program", FieldKind::e_Text, 0},
    };
    return s_Fields;
}

// A linear search by exact, case-sensitive key that returns the first match, or null for an
// unknown key.
const SettingField* FindSettingField(const std::string& key)
{
    for (const SettingField& field : SettingFields())
    {
        if (key == field.m_Key)
            return &field;
    }
    return nullptr;
}

// Reads the window's current value, not the saved one; control-0 fields have no control, so they
// come from settings.
std::string FieldText(const SettingField& field, const cv::FriendlyDialog& window, const ServerSettings& settings)
{
    if (field.m_Control == 0)
        return OwnFieldText(field, settings);
    switch (field.m_Kind)
    {
    case FieldKind::e_Flag:
        return Flag(window.IsChecked(field.m_Control));
    case FieldKind::e_Branch:
        // The branch is read from the test-live radio button whatever m_Control holds. Checked
        // gives SETTINGS_TestBranch; anything else gives "default".
        return window.IsChecked(IDC_BranchTestLive) ? SETTINGS_TestBranch : "default";
    case FieldKind::e_Region:
        // The region is the selection index, written in decimal.
        return std::to_string(window.GetSelection(field.m_Control));
    case FieldKind::e_TimeOfDay:
        return TimeOfDayText(window.GetDateTime(field.m_Control));
    case FieldKind::e_Text:
    case FieldKind::e_Secret:
    case FieldKind::e_Number:
        break;
    }
    // Text, secret and number fields are the control's text as typed, with no conversion.
    return window.GetText(field.m_Control);
}

// The text form of what is saved, in the same forms FieldText gives, so window and saved values
// are checked alike. Control-0 fields use the same lookups as FieldText.
std::string SavedFieldText(const SettingField& field, const ServerSettings& s)
{
    if (field.m_Control == 0)
        return OwnFieldText(field, s);
    const std::string key = field.m_Key;
    // Pairs every windowed key with its converted saved value. The whole table is built on each
    // call and then searched by key, so a key absent from it reads as empty text. An empty saved
    // branch reads as "default", the same form the radio buttons give.
    const std::pair<const char*, std::string> texts[] = {
        {"ServerName", s.m_ServerName},
        {"ServerPassword", s.m_ServerPassword},
        {"AdminPassword", s.m_AdminPassword},
        {"DedicatedServerLauncherModList", s.m_ModList},
        {"DedicatedServerLauncherMultihomeIP", s.m_MultihomeIp},
        {"RconPassword", s.m_RconPassword},
        {"DedicatedServerLauncherBackupPath", s.m_BackupPath},
        {"DedicatedServerLauncherScriptPath", s.m_ScriptPath},
        {"DedicatedServerLauncherAutoRestartWarningMessage1", s.m_WarningMessages[0]},
        {"DedicatedServerLauncherAutoRestartWarningMessage2", s.m_WarningMessages[1]},
        {"DedicatedServerLauncherAutoRestartWarningMessage3", s.m_WarningMessages[2]},
        {"DedicatedServerLauncherSteamBranch", s.m_Branch.empty() ? std::string("default") : s.m_Branch},
        {"serverRegion", std::to_string(s.m_Region)},
        {"MaxPlayers", std::to_string(s.m_MaxPlayers)},
        {"NetServerMaxTickRate", std::to_string(s.m_MaxTickRate)},
        {"Port", std::to_string(s.m_GamePort)},
        {"GameServerQueryPort", std::to_string(s.m_QueryPort)},
        {"RconPort", std::to_string(s.m_RconPort)},
        {"RconMaxKarma", std::to_string(s.m_RconMaxKarma)},
        {"DedicatedServerLauncherBackupTrimmingLimit", std::to_string(s.m_BackupDays)},
        {"DedicatedServerLauncherAutoRestartTime", TimeOfDayText(s.m_RestartTime)},
        {"DedicatedServerLauncherAutoRestartMinimumUpTime", TimeOfDayText(s.m_MinimumUptime)},
        {"DedicatedServerLauncherAutoRestartWarningDelay1", TimeOfDayText(s.m_WarningDelays[0])},
        {"DedicatedServerLauncherAutoRestartWarningDelay2", TimeOfDayText(s.m_WarningDelays[1])},
        {"DedicatedServerLauncherAutoRestartWarningDelay3", TimeOfDayText(s.m_WarningDelays[2])},
        {"DedicatedServerLauncherSteamCMDDisabled", Flag(s.m_NoAutoUpdate)},
        {"DedicatedServerLauncherMultihomeEnabled", Flag(s.m_MultihomeEnabled)},
        {"DedicatedServerLauncherAutoRestartEnabled", Flag(s.m_RestartDaily)},
        {"DedicatedServerLauncherStartIfNotRunningEnabled", Flag(s.m_StartIfNotRunning)},
        {"RconEnabled", Flag(s.m_RconEnabled)},
        {"DedicatedServerLauncherBackupEnabled", Flag(s.m_BackupEnabled)},
        {"DedicatedServerLauncherBackupTrimmingEnabled", Flag(s.m_LimitBackups)},
        {"DedicatedServerLauncherScriptEnabled", Flag(s.m_ScriptEnabled)},
        {"IsBattlEyeEnabled", Flag(s.m_BattlEye)},
        {"IsVACEnabled", Flag(s.m_Vac)},
    };
    for (const auto& [name, text] : texts)
    {
        if (key == name)
            return text;
    }
    return {};
}

// Converts a JSON value to the field's text form, checking only its type and shape; whether the
// value is acceptable is decided later by CheckFieldText. When it returns false, reason says what
// was expected and text is not to be used.
bool FieldTextOfJson(const SettingField& field, const nlohmann::json& value, std::string& text, std::string& reason)
{
    switch (field.m_Kind)
    {
    case FieldKind::e_Flag:
        if (!value.is_boolean())
        {
            reason = "expects true or false";
            return false;
        }
        text = Flag(value.get<bool>());
        return true;
    case FieldKind::e_Number:
    case FieldKind::e_Region:
        // A JSON integer becomes its decimal text and a string is taken as it is, leaving its
        // digits to the field's rule; a float, a bool or null is refused.
        if (value.is_number_integer())
            text = std::to_string(value.get<int64_t>());
        else if (value.is_string())
            text = value.get<std::string>();
        else
        {
            reason = "expects a whole number";
            return false;
        }
        // A region must also be non-empty, digits only and below SETTINGS_RegionCount. The integer
        // -1 becomes "-1" and fails the digit test, and "2a" fails it too.
        if (field.m_Kind == FieldKind::e_Region && (WindowNumber(text) < 0 || WindowNumber(text) >= SETTINGS_RegionCount ||
                                                    text.find_first_not_of("0123456789") != std::string::npos || text.empty()))
        {
            reason = "expects a region from 0 to 5";
            return false;
        }
        return true;
    case FieldKind::e_Branch:
        // Only the two texts the radio buttons can produce are accepted. Short-circuiting means
        // get<std::string> runs only after is_string has passed.
        if (!value.is_string() || (value.get<std::string>() != "default" && value.get<std::string>() != SETTINGS_TestBranch))
        {
            reason = "expects \"default\" or \"testlive\"";
            return false;
        }
        text = value.get<std::string>();
        return true;
    case FieldKind::e_TimeOfDay:
    {
        // The parse only validates: the duration is thrown away and the original text is kept,
        // which ParseTimeOfDay has just shown to be exactly "HH:MM".
        cv::Duration ignored = 0;
        if (!value.is_string() || !ParseTimeOfDay(value.get<std::string>(), ignored))
        {
            reason = "expects a time of day as HH:MM";
            return false;
        }
        text = value.get<std::string>();
        return true;
    }
    case FieldKind::e_Text:
    case FieldKind::e_Secret:
        break;
    }
    if (!value.is_string())
    {
        reason = "expects text";
        return false;
    }
    // Text and secret fields take any string except one holding \r, \n or NUL. The explicit length
    // 3 keeps NUL in the search set; a plain "\r\n\0" literal would stop at two characters.
    text = value.get<std::string>();
    // A line break would make lines of its own in the INI file.
    if (text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    {
        reason = "must stay on one line";
        return false;
    }
    return true;
}

// Picks the rule by key, and the first matching key decides. otherText returns another field's
// current text form, so a rule sees whichever values the caller has in hand: saved, proposed or
// from the window. The query port is judged against the game port's text, and the multihome
// address against whether the multihome flag reads exactly "True". Launcher-own numbers without a
// rule of their own fall to CheckLimit, and every other field gets a default-constructed
// FieldCheck.
FieldCheck CheckFieldText(const SettingField& field, const std::string& text,
                          const std::function<std::string(const char* key)>& otherText)
{
    const std::string key = field.m_Key;
    if (key == "ServerName")
        return CheckServerName(text);
    if (key == "ServerPassword")
        return CheckServerPassword(text);
    if (key == "AdminPassword")
        return CheckAdminPassword(text);
    if (key == "MaxPlayers")
        return CheckMaxPlayers(text);
    if (key == "NetServerMaxTickRate")
        return CheckTickRate(text);
    if (key == "DedicatedServerLauncherModList")
        return CheckModList(text);
    if (key == "Port")
        return CheckGamePort(text);
    if (key == "GameServerQueryPort")
        return CheckQueryPort(text, otherText("Port"));
    if (key == "RconPort")
        return CheckRconPort(text);
    if (key == "DedicatedServerLauncherMultihomeIP")
        return CheckMultihome(otherText("DedicatedServerLauncherMultihomeEnabled") == "True", text);
    if (key == "DedicatedServerLauncherBackupTrimmingLimit")
        return CheckBackupDays(text);
    if (key == "DedicatedServerLauncherWebhookUrl")
        return CheckWebhookUrl(text);
    if (key == "DedicatedServerLauncherServerRunner")
        return CheckServerRunner(text);
    if (key == "DedicatedServerLauncherSteamCmdPath")
        return CheckOptionalAbsolutePath(text);
    if (field.m_Control == 0 && field.m_Kind == FieldKind::e_Number)
        return CheckLimit(text);
    return {};
}

// Writes a text form to where the field lives. Control-0 fields go into ownSettings: text first,
// then numbers through strtoul, where text with no leading digits gives 0. Windowed fields go only
// into the window's controls, never into ownSettings.
void ApplyFieldText(const SettingField& field, const std::string& text, cv::FriendlyDialog& window, ServerSettings& ownSettings)
{
    if (field.m_Control == 0)
    {
        if (std::string* own = OwnText(field.m_Key, ownSettings))
            *own = text;
        else if (uint32_t* number = OwnNumber(field.m_Key, ownSettings))
            *number = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
        return;
    }
    switch (field.m_Kind)
    {
    case FieldKind::e_Flag:
        window.SetChecked(field.m_Control, text == "True");
        return;
    case FieldKind::e_Branch:
        // Any text other than SETTINGS_TestBranch selects the default button of the branch pair.
        window.CheckRadioButton(IDC_BranchDefault, IDC_BranchTestLive, text == SETTINGS_TestBranch ? IDC_BranchTestLive : IDC_BranchDefault);
        return;
    case FieldKind::e_Region:
        window.SetSelection(field.m_Control, WindowNumber(text));
        return;
    case FieldKind::e_TimeOfDay:
    {
        cv::Duration duration = 0;
        // An unparseable time leaves the control as it was, since there is no duration to set.
        if (ParseTimeOfDay(text, duration))
            window.SetDateTime(field.m_Control, duration);
        return;
    }
    case FieldKind::e_Text:
    case FieldKind::e_Secret:
    case FieldKind::e_Number:
        break;
    }
    window.SetText(field.m_Control, text);
}

// Reports every field's saved text, its verdict and its JSON value. The saved lambda gives each
// rule the other fields' saved text, so here the query-port check compares against the saved game
// port. A key not in the catalog reads as empty.
nlohmann::json SettingsJson(const ServerSettings& settings)
{
    nlohmann::json fields = nlohmann::json::array();
    const auto saved = [&](const char* key) {
        const SettingField* other = FindSettingField(key);
        return other != nullptr ? SavedFieldText(*other, settings) : std::string();
    };
    for (const SettingField& field : SettingFields())
    {
        const std::string text = SavedFieldText(field, settings);
        const FieldCheck check = CheckFieldText(field, text, saved);
        nlohmann::json entry = {
            {"key", field.m_Key},   {"file", field.m_File},       {"group", field.m_Group},
            {"label", field.m_Label}, {"kind", KindName(field.m_Kind)},
            {"value", JsonOfText(field, text)},
            {"check", CheckJson(check)},
        };
        // Among the catalog entries only the webhook URL is a control-0 secret. It also gets
        // WebhookHost's result, while its value stays {"set": true}.
        if (field.m_Kind == FieldKind::e_Secret && field.m_Control == 0 && !text.empty())
            entry["host"] = WebhookHost(text);
        fields.push_back(std::move(entry));
    }
    nlohmann::json regions = nlohmann::json::array();
    // The region names are sent alongside the fields, in g_RegionNames order.
    for (const char* name : g_RegionNames)
        regions.push_back(name);
    return {{"settings", fields}, {"regions", regions}};
}

// Judges proposed values without changing anything. The first pass turns each proposed value into
// text. An unknown key keeps the default reason "no such setting", because FieldTextOfJson is
// never called for it, and it stays in the result under its own key. A value that fails is
// recorded as failed at once.
nlohmann::json ProposedChecksJson(const ServerSettings& settings, const nlohmann::json& proposed)
{
    std::map<std::string, std::string> texts;
    nlohmann::json checks = nlohmann::json::object();
    for (const auto& [key, value] : proposed.items())
    {
        const SettingField* field = FindSettingField(key);
        std::string text;
        std::string reason = "no such setting";
        if (field != nullptr && FieldTextOfJson(*field, value, text, reason))
            texts[key] = text;
        else
            checks[key] = CheckJson({CheckIcon::e_Failed, reason});
    }
    // A value that could not be read leaves the saved one for the other fields' rules.
    const auto candidate = [&](const char* key) {
        const auto patched = texts.find(key);
        if (patched != texts.end())
            return patched->second;
        const SettingField* other = FindSettingField(key);
        return other != nullptr ? SavedFieldText(*other, settings) : std::string();
    };
    // The second pass checks every catalog field, proposed or not, because one change can alter
    // another field's verdict; a field whose proposed value already failed keeps that failure. For
    // example, proposing only Port still re-runs the query port's rule, and candidate("Port") now
    // gives that rule the proposed game port.
    for (const SettingField& field : SettingFields())
    {
        if (!checks.contains(field.m_Key))
            checks[field.m_Key] = CheckJson(CheckFieldText(field, candidate(field.m_Key), candidate));
    }
    return {{"checks", checks}};
}
}  // namespace dsl
