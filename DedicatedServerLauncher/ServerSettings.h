#pragma once
// The operator's settings as last loaded from or saved to the server's INI files.

#include <array>
#include <cstdint>
#include <string>

#include "Supervision/SupervisionSettings.h"
#include "Time.h"

namespace dsl
{
constexpr int32_t SETTINGS_DefaultGamePort = 7777;
constexpr int32_t SETTINGS_DefaultQueryPort = 27015;
constexpr int32_t SETTINGS_DefaultTickRate = 30;
constexpr int32_t SETTINGS_DefaultMaxPlayers = 30;
constexpr int32_t SETTINGS_MinPlayers = 1;
constexpr int32_t SETTINGS_MaxPlayers = 70;
constexpr int32_t SETTINGS_RegionCount = 6;
constexpr int32_t SETTINGS_DefaultRconPort = 25575;
constexpr int32_t SETTINGS_DefaultRconKarma = 60;
constexpr int32_t SETTINGS_DefaultBackupDays = 7;
constexpr uint64_t SETTINGS_DefaultRestartSeconds = 21600;
constexpr uint64_t SETTINGS_DefaultMinimumUptimeSeconds = 7200;
constexpr uint64_t SETTINGS_DefaultWarningSeconds[3] = {600, 300, 120};
constexpr const char* SETTINGS_TestBranch = "testlive";

// The six regions of the region list, in the order of their stored numbers.
extern const char* const g_RegionNames[SETTINGS_RegionCount];

struct ServerSettings
{
    // Engine.ini
    std::string m_ServerName;
    std::string m_ServerPassword;
    int32_t m_GamePort = SETTINGS_DefaultGamePort;
    int32_t m_QueryPort = SETTINGS_DefaultQueryPort;
    bool m_MultihomeEnabled = false;
    std::string m_MultihomeIp;
    int32_t m_MaxTickRate = SETTINGS_DefaultTickRate;

    // ServerSettings.ini
    std::string m_AdminPassword;
    std::string m_Branch;  // empty: the default branch
    std::string m_ModList;
    int32_t m_Region = 0;
    bool m_RestartDaily = false;
    bool m_StartIfNotRunning = false;
    cv::Duration m_RestartTime = 0;      // 0 until the first load
    cv::Duration m_MinimumUptime = 0;    // 0 until the first load
    std::array<std::string, 3> m_WarningMessages;
    std::array<cv::Duration, 3> m_WarningDelays = {0, 0, 0};  // 0 until the first load
    bool m_BackupEnabled = false;
    std::string m_BackupPath;  // as shown
    bool m_LimitBackups = false;
    int32_t m_BackupDays = 10;  // until a load sets it
    bool m_ScriptEnabled = false;
    std::string m_ScriptPath;  // as shown
    bool m_NoAutoUpdate = false;
    bool m_BattlEye = false;
    bool m_Vac = false;
    // The launcher's own limits; no control in the window, edited in the file.
    SupervisionSettings m_Supervision;
    // How the server runs (auto, native, wine or a Wine loader's path), the Wine prefix
    // (empty: WinePrefix/ in the base folder; relative: below it) and the SteamCMD to run
    // (empty: steamcmd.exe in the base folder, written out by the launcher).
    std::string m_ServerRunner;
    std::string m_WinePrefix;
    std::string m_SteamCmdPath;

    // Game.ini
    int32_t m_MaxPlayers = SETTINGS_DefaultMaxPlayers;
    bool m_RconEnabled = false;
    int32_t m_RconPort = SETTINGS_DefaultRconPort;
    std::string m_RconPassword;
    int32_t m_RconMaxKarma = SETTINGS_DefaultRconKarma;

    // Kept in memory only: "Validate Server Installation At Launch" at the last save.
    bool m_Validate = false;
};

// True for a dotted IPv4 address (a.b.c.d, each 0-255).
bool IsDottedIpv4(const std::string& text);
}  // namespace dsl
