#pragma once
// dslctl's command line: [-basefolder DIR] COMMAND [ARGUMENTS], read into what to do.
// Nothing is looked up here, so a wrong command line is answered before any launcher is
// searched for.

#include <cstdint>
#include <string>
#include <vector>

namespace dslctl
{
enum class CtlCommand
{
    e_Help,
    e_Status,
    e_Start,
    e_Stop,
    e_Restart,
    e_Update,
    e_Broadcast,
    e_SettingsGet,
    e_SettingsSet,
    e_Log,
    e_PanelUrl,
};

// The process's exit status: what a script can tell apart.
enum class CtlExit : int
{
    e_Done = 0,
    e_Failed = 1,      // the launcher refused, or the operation failed
    e_Usage = 2,       // the command line is wrong
    e_NoLauncher = 3,  // no launcher runs for that installation
};

constexpr uint32_t CTL_DefaultLogLines = 20;

struct CtlArguments
{
    std::string m_BaseFolder;  // as given; empty: the launcher's default beside the executable
    CtlCommand m_Command = CtlCommand::e_Help;
    bool m_Json = false;                      // status --json
    std::string m_Message;                    // broadcast
    std::string m_Key;                        // settings get KEY; empty: all of them
    std::vector<std::string> m_Assignments;   // settings set KEY=VALUE...
    uint32_t m_LogLines = CTL_DefaultLogLines;  // log -n
    bool m_Follow = false;                    // log -f
};

// Reads argv[1..]; false with a one-line reason when the command line is wrong.
bool ParseCtlArguments(const std::vector<std::string>& arguments, CtlArguments& parsed, std::string& problem);

// "KEY=VALUE" split at the first '='; false when there is none or the key is empty.
bool SplitAssignment(const std::string& assignment, std::string& key, std::string& value);

// The short usage text, for --help and after a wrong command line.
const char* UsageText();
}  // namespace dslctl
