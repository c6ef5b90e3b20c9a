/*
 * Loads the server's settings from three INI files into one ServerSettings, then logs the values
 * in effect. Each key is read into a field that already holds its default, and a read changes the
 * field only on success. Text settings are taken as written. Numbers must parse within their
 * range, and flags go through ParseFlag. Passwords are logged only as set or empty.
 */
#include "StandInServer/ServerSettings.h"

#include "Common/IniReader.h"
#include "Common/LogFile.h"
#include "Common/TextUtils.h"

namespace standin
{
namespace
{
// Returns the reader even when the file could not be loaded. The lookups that follow then find
// nothing and leave the defaults in place.
IniReader LoadIni(const std::string& path, LogFile& log)
{
    IniReader ini;
    std::string error;
    if (ini.LoadFile(path, error))
        log.Printf("Read configuration %s", path.c_str());
    else
        log.Printf("Configuration not read, defaults used: %s", error.c_str());
    return ini;
}

void ReadText(const IniReader& ini, const char* section, const char* key, std::string& value)
{
    ini.Find(section, key, value);
}

// A key that is missing leaves `value` unchanged without a log line. A key that is present but out
// of range or not a number leaves it unchanged too, and the log names the value kept.
void ReadNumber(const IniReader& ini, const char* section, const char* key, int minimum, int maximum, int& value, LogFile& log)
{
    std::string text;
    if (!ini.Find(section, key, text))
        return;
    int64_t parsed = 0;
    if (ParseInt(text, minimum, maximum, parsed))
        value = static_cast<int>(parsed);
    else
        log.Printf("Setting %s=%s is not a number from %d to %d; using %d", key, EscapeForLog(text).c_str(), minimum, maximum, value);
}

// A key that is present is always applied, even when ParseFlag reads it as false.
void ReadFlag(const IniReader& ini, const char* section, const char* key, bool& value)
{
    std::string text;
    if (ini.Find(section, key, text))
        value = ParseFlag(text);
}

const char* SetOrEmpty(const std::string& secret)
{
    // Only whether a secret is empty is logged, never its text.
    return secret.empty() ? "<empty>" : "<set>";
}
}  // namespace

ServerSettings LoadServerSettings(const std::string& configFolder, LogFile& log)
{
    ServerSettings settings;

    const IniReader engine = LoadIni(configFolder + "Engine.ini", log);
    ReadText(engine, "OnlineSubsystem", "ServerName", settings.m_ServerName);
    ReadText(engine, "OnlineSubsystem", "ServerPassword", settings.m_ServerPassword);
    // The game port and query port must be from 1 to 65535. The tick rate must be from 1 to 1000,
    // MaxPlayers from 1 to 70 and serverRegion from 0 to 5.
    ReadNumber(engine, "URL", "Port", 1, 65535, settings.m_Port, log);
    ReadNumber(engine, "OnlineSubsystemSteam", "GameServerQueryPort", 1, 65535, settings.m_QueryPort, log);
    ReadNumber(engine, "/Script/OnlineSubsystemUtils.IpNetDriver", "NetServerMaxTickRate", 1, 1000, settings.m_MaxTickRate, log);

    const IniReader server = LoadIni(configFolder + "ServerSettings.ini", log);
    ReadText(server, "ServerSettings", "AdminPassword", settings.m_AdminPassword);
    ReadNumber(server, "ServerSettings", "serverRegion", 0, 5, settings.m_Region, log);
    ReadFlag(server, "ServerSettings", "IsBattlEyeEnabled", settings.m_BattlEyeEnabled);
    ReadFlag(server, "ServerSettings", "IsVACEnabled", settings.m_VacEnabled);

    const IniReader game = LoadIni(configFolder + "Game.ini", log);
    ReadNumber(game, "/Script/Engine.GameSession", "MaxPlayers", 1, 70, settings.m_MaxPlayers, log);
    ReadFlag(game, "RconPlugin", "RconEnabled", settings.m_RconEnabled);
    ReadNumber(game, "RconPlugin", "RconPort", 1, 65535, settings.m_RconPort, log);
    ReadText(game, "RconPlugin", "RconPassword", settings.m_RconPassword);
    ReadNumber(game, "RconPlugin", "RconMaxKarma", 0, 1000000, settings.m_RconMaxKarma, log);

    log.Printf("Setting ServerName=%s", EscapeForLog(settings.m_ServerName).c_str());
    log.Printf("Setting ServerPassword=%s", SetOrEmpty(settings.m_ServerPassword));
    // The raw UDP port is logged as one above the game port, so the default 7777 shows 7778.
    log.Printf("Setting Port=%d (raw UDP port %d)", settings.m_Port, settings.m_Port + 1);
    log.Printf("Setting GameServerQueryPort=%d", settings.m_QueryPort);
    log.Printf("Setting NetServerMaxTickRate=%d", settings.m_MaxTickRate);
    log.Printf("Setting AdminPassword=%s", SetOrEmpty(settings.m_AdminPassword));
    log.Printf("Setting serverRegion=%d", settings.m_Region);
    log.Printf("Setting IsBattlEyeEnabled=%s", settings.m_BattlEyeEnabled ? "True" : "False");
    log.Printf("Setting IsVACEnabled=%s", settings.m_VacEnabled ? "True" : "False");
    log.Printf("Setting MaxPlayers=%d", settings.m_MaxPlayers);
    log.Printf("Setting RconEnabled=%s", settings.m_RconEnabled ? "True" : "False");
    log.Printf("Setting RconPort=%d", settings.m_RconPort);
    log.Printf("Setting RconPassword=%s", SetOrEmpty(settings.m_RconPassword));
    log.Printf("Setting RconMaxKarma=%d", settings.m_RconMaxKarma);
    return settings;
}
}  // namespace standin
