/*
 * Reads dslctl's words in a fixed order: any leading -basefolder DIR pairs, then the command,
 * whose remaining words go to a parser for that command. A help word as the command, or as the
 * first word after it, ends parsing with e_Help whatever follows. Each parser either fills its
 * fields of CtlArguments and returns true, or leaves a one-line reason in problem and returns
 * false; parsed is reset first, so no field survives an earlier call. SplitAssignment only checks
 * the settings set operands here; they are kept as written.
 */
#include "dslctl/CtlArguments.h"

#include <charconv>

namespace dslctl
{
namespace
{
bool IsHelp(const std::string& word)
{
    return word == "--help" || word == "-h";
}

// Only the first extra word is named: "stop now please" gives "stop takes no argument 'now'".
bool NoMoreArguments(const std::vector<std::string>& rest, const std::string& command, std::string& problem)
{
    if (rest.empty())
        return true;
    problem = command + " takes no argument '" + rest.front() + "'";
    return false;
}

bool ParseStatus(const std::vector<std::string>& rest, CtlArguments& parsed, std::string& problem)
{
    // --json may repeat or be left out; any other word fails.
    for (const std::string& word : rest)
    {
        if (word != "--json")
        {
            problem = "status takes only --json, not '" + word + "'";
            return false;
        }
        parsed.m_Json = true;
    }
    return true;
}

// The words of the message are joined as echo joins them, so an unquoted message works.
bool ParseBroadcast(const std::vector<std::string>& rest, CtlArguments& parsed, std::string& problem)
{
    if (rest.empty())
    {
        problem = "broadcast needs a MESSAGE";
        return false;
    }
    // Words join with one blank: "hello" "all" gives "hello all", while blanks inside a quoted
    // word stay as they are.
    for (const std::string& word : rest)
        parsed.m_Message += (parsed.m_Message.empty() ? "" : " ") + word;
    return true;
}

bool ParseSettings(const std::vector<std::string>& rest, CtlArguments& parsed, std::string& problem)
{
    const std::string action = rest.empty() ? std::string() : rest.front();
    // The rest.empty() test keeps begin() + 1 from passing end() when "settings" comes alone; the
    // empty action then gets the generic reason below.
    const std::vector<std::string> operands(rest.begin() + (rest.empty() ? 0 : 1), rest.end());
    if (action == "get")
    {
        if (operands.size() > 1)
        {
            problem = "settings get takes at most one KEY";
            return false;
        }
        parsed.m_Command = CtlCommand::e_SettingsGet;
        parsed.m_Key = operands.empty() ? std::string() : operands.front();
        return true;
    }
    if (action != "set")
    {
        problem = "settings takes get [KEY] or set KEY=VALUE...";
        return false;
    }
    if (operands.empty())
    {
        problem = "settings set needs at least one KEY=VALUE";
        return false;
    }
    // Every operand is checked before any is stored, so one bad KEY=VALUE leaves m_Assignments
    // empty.
    for (const std::string& assignment : operands)
    {
        std::string key;
        std::string value;
        if (!SplitAssignment(assignment, key, value))
        {
            problem = "'" + assignment + "' is not KEY=VALUE";
            return false;
        }
    }
    parsed.m_Command = CtlCommand::e_SettingsSet;
    parsed.m_Assignments = operands;
    return true;
}

bool ParseLineCount(const std::string& text, uint32_t& count)
{
    const char* end = text.data() + text.size();
    // std::from_chars into uint32_t takes plain decimal digits only: "20" passes, "20x" stops
    // short of end, "-5" and "+5" fail, and "4294967296" is out of range; "0" is accepted.
    const auto [stop, error] = std::from_chars(text.data(), end, count);
    return !text.empty() && error == std::errc() && stop == end;
}

bool ParseLog(const std::vector<std::string>& rest, CtlArguments& parsed, std::string& problem)
{
    for (size_t i = 0; i < rest.size(); ++i)
    {
        // -n takes its number from the next word, which ++i then skips; "-n5" is an unknown word,
        // a repeated -n keeps the last count, and without -n m_LogLines stays CTL_DefaultLogLines.
        if (rest[i] == "-f")
            parsed.m_Follow = true;
        else if (rest[i] == "-n" && i + 1 < rest.size() && ParseLineCount(rest[i + 1], parsed.m_LogLines))
            ++i;
        else
        {
            // A -n without a valid number after it falls through to here and gets the -n reason.
            problem = rest[i] == "-n" ? "log -n needs a number of LINES" : "log takes -f and -n LINES, not '" + rest[i] + "'";
            return false;
        }
    }
    return true;
}

bool ParseCommand(const std::string& command, const std::vector<std::string>& rest, CtlArguments& parsed, std::string& problem)
{
    struct Simple
    {
        const char* m_Name;
        CtlCommand m_Command;
    };
    static const Simple simple[] = {
        {"start", CtlCommand::e_Start},     {"stop", CtlCommand::e_Stop},          {"restart", CtlCommand::e_Restart},
        {"update", CtlCommand::e_Update},   {"panel-url", CtlCommand::e_PanelUrl},
    };
    // The commands in this table take no further words.
    for (const Simple& entry : simple)
    {
        if (command == entry.m_Name)
        {
            parsed.m_Command = entry.m_Command;
            return NoMoreArguments(rest, command, problem);
        }
    }
    if (command == "status")
    {
        parsed.m_Command = CtlCommand::e_Status;
        return ParseStatus(rest, parsed, problem);
    }
    if (command == "broadcast")
    {
        parsed.m_Command = CtlCommand::e_Broadcast;
        return ParseBroadcast(rest, parsed, problem);
    }
    // ParseSettings picks e_SettingsGet or e_SettingsSet itself from its first word.
    if (command == "settings")
        return ParseSettings(rest, parsed, problem);
    if (command == "log")
    {
        parsed.m_Command = CtlCommand::e_Log;
        return ParseLog(rest, parsed, problem);
    }
    problem = "unknown command '" + command + "'";
    return false;
}
}  // namespace

bool ParseCtlArguments(const std::vector<std::string>& arguments, CtlArguments& parsed, std::string& problem)
{
    parsed = CtlArguments();
    size_t next = 0;
    // -basefolder may repeat before the command and the last one wins; after the command it is an
    // ordinary word for the command's parser.
    while (next < arguments.size() && (arguments[next] == "-basefolder" || arguments[next] == "--basefolder"))
    {
        // A missing or empty folder fails rather than falling back to the default beside the
        // executable.
        if (next + 1 >= arguments.size() || arguments[next + 1].empty())
        {
            problem = "-basefolder needs a folder";
            return false;
        }
        parsed.m_BaseFolder = arguments[next + 1];
        next += 2;
    }
    if (next >= arguments.size())
    {
        problem = "a COMMAND is needed";
        return false;
    }
    const std::string& command = arguments[next];
    // help ends parsing even with words after it: "dslctl help log" gives the usage.
    if (IsHelp(command) || command == "help")
    {
        parsed.m_Command = CtlCommand::e_Help;
        return true;
    }
    const std::vector<std::string> rest(arguments.begin() + static_cast<std::ptrdiff_t>(next + 1), arguments.end());
    // "dslctl log --help" asks for the usage, not for a log.
    if (!rest.empty() && IsHelp(rest.front()))
    {
        parsed.m_Command = CtlCommand::e_Help;
        return true;
    }
    return ParseCommand(command, rest, parsed, problem);
}

bool SplitAssignment(const std::string& assignment, std::string& key, std::string& value)
{
    // Split at the first '=': "a=b=c" gives key "a" and value "b=c", "a=" an empty value, while
    // "=x" and "ab" fail.
    const size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0)
        return false;
    key = assignment.substr(0, equals);
    value = assignment.substr(equals + 1);
    return true;
}

const char* UsageText()
{
    return "Usage: dslctl [-basefolder DIR] COMMAND\n"
           "Controls the Dedicated Server Launcher that runs for the installation in DIR\n"
           "(default: DedicatedServerLauncher/ beside this program).\n"
           "\n"
           "Commands:\n"
           "  status [--json]              the server's state at a glance (--json: as the launcher gives it)\n"
           "  start | update               start the server, or update it while it is stopped\n"
           "  stop | restart               stop or restart the server and wait until it has\n"
           "  broadcast MESSAGE            send MESSAGE to the players over RCON\n"
           "  settings get [KEY]           every setting as KEY=VALUE, or the value of one\n"
           "  settings set KEY=VALUE...    change settings (all or none)\n"
           "  log [-f] [-n LINES]          the last LINES lines of the server log (20); -f follows it\n"
           "  panel-url                    the address of the browser panel, with its token\n"
           "  help, --help, -h             this text\n"
           "\n"
           "Exit status: 0 done, 1 refused or failed, 2 wrong usage, 3 no launcher runs there.\n";
}
}  // namespace dslctl
