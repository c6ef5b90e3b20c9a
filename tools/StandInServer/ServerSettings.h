#pragma once
// The settings the stand-in server takes from its three INI files at start.

#include <string>

namespace standin
{
class LogFile;

struct ServerSettings
{
    // Engine.ini
    std::string m_ServerName;
    std::string m_ServerPassword;
    int m_Port = 7777;
    int m_QueryPort = 27015;
    int m_MaxTickRate = 30;
    // ServerSettings.ini
    std::string m_AdminPassword;
    int m_Region = 0;
    bool m_BattlEyeEnabled = false;
    bool m_VacEnabled = false;
    // Game.ini
    int m_MaxPlayers = 30;
    bool m_RconEnabled = false;
    int m_RconPort = 25575;
    std::string m_RconPassword;
    int m_RconMaxKarma = 60;
};

// Reads Engine.ini, ServerSettings.ini and Game.ini from `configFolder` (ending with '/').
// A missing file or key, or a value out of range, leaves the default; each is logged.
// Passwords are never logged, only whether one is set.
ServerSettings LoadServerSettings(const std::string& configFolder, LogFile& log);
}  // namespace standin
