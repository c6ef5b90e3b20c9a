#pragma once
// What the stand-in server is told at start: its command line (-MULTIHOME=) and the
// fault switches that tests use. Switches come from Saved/StandInServer.cfg, then the
// environment, then the command line; a later source wins.

#include <string>
#include <vector>

namespace standin
{
class LogFile;

struct ServerSwitches
{
    std::string m_MultihomeAddress;  // dotted IPv4, empty when not given
    int m_CrashAfterSeconds = 0;     // 0: never
    int m_CrashRuns = 0;             // how many runs of this installation crash in all; 0: every run
    bool m_IgnoreStopRequest = false;
    bool m_RefuseRcon = false;
    bool m_StandardRconAuth = false;
};

// `arguments` excludes the program name. Problems (unknown arguments, bad values) are
// logged and otherwise ignored, as a game server ignores options it does not know.
ServerSwitches LoadServerSwitches(const std::string& configFile, const std::vector<std::string>& arguments, LogFile& log);
}  // namespace standin
