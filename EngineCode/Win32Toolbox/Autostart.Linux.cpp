/*
 * Reads and writes XDG autostart entries, one ".desktop" file per name in AutostartFolder. Writing
 * runs two layers in order: DesktopExecLine quotes the arguments and doubles '%', then
 * EscapeDesktopString escapes the whole value for the file. GetAutostartCommand undoes only the
 * second layer and returns the Exec value; ParseDesktopExecLine turns that value back into
 * arguments. CurrentCommandLine supplies this process's arguments with the executable's full path
 * first.
 */
#ifndef __linux__
#error "Autostart.Linux.cpp is built on Linux only"
#endif

#include "Win32Toolbox/Autostart.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "Debug/Logger.h"
#include "IO/FileSystem.h"

namespace cv
{
namespace
{
// Characters that make the Desktop Entry format want an argument in quotes.
constexpr const char* c_Reserved = " \t\n\"'\\><~|&;$*?#()`";

// An empty argument is quoted so it stays an argument ("") instead of vanishing between spaces.
bool NeedsQuotes(const std::string& argument)
{
    return argument.empty() || argument.find_first_of(c_Reserved) != std::string::npos;
}

// The Desktop Entry format allows any program path, quoted and escaped. Yet GLib-based
// sessions and systemd's autostart generator look for the program before undoing "%%"
// and some escapes, find none, and silently start nothing. Such a path goes to env as
// its first argument: the program they look for is then env.
constexpr const char* c_Env = "/usr/bin/env";

// Any byte outside printable ASCII counts, so a path with UTF-8 letters such as "é" also goes
// through env.
bool DesktopLaunchersMishandle(const std::string& program)
{
    for (const char c : program)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '%' || c == '\\' || byte < 0x20 || byte > 0x7E)
            return true;
    }
    return false;
}

std::string EntryPath(const std::string& name)
{
    return AutostartFolder() + "/" + name + ".desktop";
}

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened yields an empty text, which callers take as no entry or no
    // arguments.
    text << in.rdbuf();
    return text.str();
}
}  // namespace

std::string AutostartFolder()
{
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty XDG_CONFIG_HOME is ignored, as the XDG base directory rules require.
    if (configHome != nullptr && configHome[0] == '/')
        return std::string(configHome) + "/autostart";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.config/autostart";
}

// Only these four are written; "\s" is understood when reading but never produced, so spaces stay
// as they are.
std::string EscapeDesktopString(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        switch (c)
        {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string UnescapeDesktopString(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // A lone trailing backslash is kept. An unknown escape keeps its second character; for
        // example "\q" gives "q" and "a\sb" gives "a b".
        if (text[i] != '\\' || i + 1 == text.size())
        {
            out += text[i];
            continue;
        }
        switch (text[++i])
        {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        default: out += text[i]; break;
        }
    }
    return out;
}

// '%' is doubled first, then quoted text escapes " ` $ and \. For example, "100%" becomes 100%%,
// "50% off" becomes "50%% off" in quotes, and a"b becomes "a\"b".
std::string DesktopExecLine(const std::vector<std::string>& arguments)
{
    std::string exec;
    for (const std::string& argument : arguments)
    {
        if (!exec.empty())
            exec += ' ';
        // '%' starts a field code in any argument; "%%" is a literal percent.
        std::string text;
        for (char c : argument)
        {
            if (c == '%')
                text += "%%";
            else
                text += c;
        }
        if (!NeedsQuotes(argument))
        {
            exec += text;
            continue;
        }
        exec += '"';
        for (char c : text)
        {
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                exec += '\\';
            exec += c;
        }
        exec += '"';
    }
    return exec;
}

// Splits on unquoted spaces and tabs. A quote may open inside an argument, a backslash inside
// quotes takes the next character as it is, and "%%" becomes "%"; other field codes such as "%f"
// stay as text. A bare "" still yields one empty argument, because the quote marks an argument as
// started.
std::vector<std::string> ParseDesktopExecLine(const std::string& exec)
{
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (size_t i = 0; i < exec.size(); ++i)
    {
        const char c = exec[i];
        if (quoted)
        {
            if (c == '\\' && i + 1 < exec.size())
                current += exec[++i];
            else if (c == '"')
                quoted = false;
            else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%')
                current += exec[++i];
            else
                current += c;
            continue;
        }
        if (c == ' ' || c == '\t')
        {
            if (inArgument)
                arguments.push_back(current);
            current.clear();
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c == '"')
            quoted = true;
        else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%')
            current += exec[++i];
        else
            current += c;
    }
    if (inArgument)
        arguments.push_back(current);
    return arguments;
}

std::string GetAutostartCommand(const std::string& name)
{
    std::istringstream lines(ReadWhole(EntryPath(name)));
    std::string line;
    while (std::getline(lines, line))
    {
        // The first line starting with "Exec=" wins, whatever group it is in.
        if (line.rfind("Exec=", 0) == 0)
            return UnescapeDesktopString(line.substr(5));
    }
    return {};
}

bool SetAutostartCommand(const std::string& name, const std::vector<std::string>& arguments,
                         const std::string& workingFolder)
{
    // A '/' in the name is refused, so the file stays directly in the autostart folder.
    if (name.empty() || name.find('/') != std::string::npos || arguments.empty())
        return false;
    if (!CreateDirectory(AutostartFolder()))
        return false;
    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=Dedicated Server Launcher\n"
                        "Comment=Runs and watches the game's dedicated server\n";
    std::vector<std::string> command;
    if (DesktopLaunchersMishandle(arguments.front()))
        command.push_back(c_Env);
    command.insert(command.end(), arguments.begin(), arguments.end());
    // Both layers apply in order. For example, the argument a"b becomes "a\"b" in Exec and "a\\"b"
    // in the file.
    entry += "Exec=" + EscapeDesktopString(DesktopExecLine(command)) + "\n";
    if (!workingFolder.empty())
        entry += "Path=" + EscapeDesktopString(workingFolder) + "\n";
    entry += "Terminal=false\n"
             "X-GNOME-Autostart-enabled=true\n";
    return SaveFile(EntryPath(name), entry.data(), entry.size());
}

bool DeleteAutostartCommand(const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos)
        return false;
    const std::string path = EntryPath(name);
    // A missing entry (ENOENT) counts as success; any other unlink failure gives false.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::vector<std::string> CurrentCommandLine()
{
    std::vector<std::string> arguments;
    // Arguments end in NUL bytes, so "a\0\0b\0" gives "a", "" and "b". The final NUL ends the loop
    // without adding an empty argument.
    const std::string cmdline = ReadWhole("/proc/self/cmdline");
    size_t start = 0;
    while (start < cmdline.size())
    {
        size_t end = cmdline.find('\0', start);
        if (end == std::string::npos)
            end = cmdline.size();
        arguments.push_back(cmdline.substr(start, end - start));
        start = end + 1;
    }
    // The desktop starts it from elsewhere: the executable by its full path.
    const std::string executable = GetModuleFileName();
    if (!executable.empty())
    {
        if (arguments.empty())
            arguments.push_back(executable);
        else
            arguments[0] = executable;
    }
    return arguments;
}
}  // namespace cv
