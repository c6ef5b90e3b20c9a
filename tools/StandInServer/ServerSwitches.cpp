/*
 * Builds the server's test switches from three sources, taken in order: a switch file, then
 * environment variables, then command-line arguments, all through one SwitchSet. Only the five
 * names in s_Switches, plus -MULTIHOME, are taken from arguments; anything else is logged and
 * ignored. At the end each switch is parsed into ServerSwitches and all the values are logged on
 * one line.
 */
#include "StandInServer/ServerSwitches.h"

#include "Common/FileUtils.h"
#include "Common/LogFile.h"
#include "Common/Socket.h"
#include "Common/SwitchSet.h"
#include "Common/TextUtils.h"

namespace standin
{
namespace
{
struct SwitchName
{
    const char* m_Key;
    const char* m_Environment;
};

// Each switch has a key, used in the file and in arguments, and an environment variable, which is
// read under that key.
const SwitchName s_Switches[] = {
    {"CrashAfterSeconds", "STANDIN_SERVER_CRASH_AFTER"},
    {"CrashRuns", "STANDIN_SERVER_CRASH_RUNS"},
    {"IgnoreStopRequest", "STANDIN_SERVER_IGNORE_STOP"},
    {"RefuseRcon", "STANDIN_SERVER_REFUSE_RCON"},
    {"StandardRconAuth", "STANDIN_SERVER_STANDARD_RCON_AUTH"},
};

bool IsKnownSwitch(std::string_view key)
{
    for (const SwitchName& name : s_Switches)
        if (EqualsNoCase(key, name.m_Key))
            return true;
    return false;
}

// "-Name=Value" or "-Name" (a flag given alone means 1).
void AddArgument(const std::string& argument, SwitchSet& switches, std::string& multihome, LogFile& log)
{
    std::string_view text = argument;
    // A leading '-' is optional, and names are matched without regard to case.
    if (!text.empty() && text.front() == '-')
        text.remove_prefix(1);
    const size_t equals = text.find('=');
    const std::string_view name = text.substr(0, equals);
    // A name with no '=' gets the value "1", so "-RefuseRcon" turns the flag on.
    const std::string_view value = equals == std::string_view::npos ? std::string_view("1") : text.substr(equals + 1);
    // MULTIHOME needs a value. A bare "-MULTIHOME" is not a known switch, so it is logged and
    // ignored.
    if (EqualsNoCase(name, "MULTIHOME") && equals != std::string_view::npos)
    {
        multihome = std::string(value);
        return;
    }
    if (IsKnownSwitch(name))
    {
        switches.Set(name, value);
        return;
    }
    log.Printf("Ignoring unknown argument '%s'", EscapeForLog(argument).c_str());
}
}  // namespace

ServerSwitches LoadServerSwitches(const std::string& configFile, const std::vector<std::string>& arguments, LogFile& log)
{
    SwitchSet switches;
    std::string text;
    std::string error;
    if (ReadWholeFile(configFile, text, error))
    {
        switches.AddLines(text);
        log.Printf("Read switches from %s", configFile.c_str());
    }
    // Environment variables are applied after the file, and arguments after both.
    for (const SwitchName& name : s_Switches)
        switches.AddEnvironment(name.m_Environment, name.m_Key);

    ServerSwitches result;
    std::string multihome;
    for (const std::string& argument : arguments)
        AddArgument(argument, switches, multihome, log);

    // The address is checked only after all arguments are read, so when MULTIHOME is given more
    // than once only the last one is checked and used.
    if (!multihome.empty())
    {
        if (IsDottedIpv4(multihome))
            result.m_MultihomeAddress = multihome;
        else
            log.Printf("Ignoring -MULTIHOME=%s: not a dotted IPv4 address", EscapeForLog(multihome).c_str());
    }

    const std::string crashAfter = switches.Get("CrashAfterSeconds");
    int64_t seconds = 0;
    // An empty value means the switch is off. Otherwise a value must be from 0 to 365 days in
    // seconds. A value that fails is logged and does not take effect.
    if (!crashAfter.empty() && !ParseInt(crashAfter, 0, 86400 * 365, seconds))
        log.Printf("Ignoring CrashAfterSeconds=%s: not a whole number of seconds", EscapeForLog(crashAfter).c_str());
    result.m_CrashAfterSeconds = static_cast<int>(seconds);
    const std::string crashRuns = switches.Get("CrashRuns");
    int64_t runs = 0;
    // The run count must be from 0 to 1,000,000.
    if (!crashRuns.empty() && !ParseInt(crashRuns, 0, 1000000, runs))
        log.Printf("Ignoring CrashRuns=%s: not a whole number of runs", EscapeForLog(crashRuns).c_str());
    result.m_CrashRuns = static_cast<int>(runs);
    // A flag that is missing gives ParseFlag an empty string.
    result.m_IgnoreStopRequest = ParseFlag(switches.Get("IgnoreStopRequest"));
    result.m_RefuseRcon = ParseFlag(switches.Get("RefuseRcon"));
    result.m_StandardRconAuth = ParseFlag(switches.Get("StandardRconAuth"));

    log.Printf("Switches: CrashAfterSeconds=%d CrashRuns=%d IgnoreStopRequest=%d RefuseRcon=%d StandardRconAuth=%d",
               result.m_CrashAfterSeconds, result.m_CrashRuns,
               result.m_IgnoreStopRequest ? 1 : 0, result.m_RefuseRcon ? 1 : 0, result.m_StandardRconAuth ? 1 : 0);
    return result;
}
}  // namespace standin
