#pragma once
// Programs started when the user logs in: one entry per name, holding the command
// line that starts the program. On Linux these are XDG autostart entries.

#include <string>
#include <vector>

namespace cv
{
// The folder of the entries: $XDG_CONFIG_HOME/autostart (default ~/.config/autostart).
std::string AutostartFolder();

// The command line of the entry (empty when there is none). Any length.
std::string GetAutostartCommand(const std::string& name);
// Writes the entry so that logging in runs the arguments as given, from the
// working folder given (a program path that desktop launchers mishandle, with '%', '\'
// or a byte outside printable ASCII, is started through /usr/bin/env). False when it
// cannot be written.
bool SetAutostartCommand(const std::string& name, const std::vector<std::string>& arguments,
                         const std::string& workingFolder);
// True when no entry of that name is left.
bool DeleteAutostartCommand(const std::string& name);

// The Exec value of a desktop entry for these arguments: each quoted and escaped
// as the Desktop Entry format requires, so the desktop starts exactly them.
std::string DesktopExecLine(const std::vector<std::string>& arguments);
// The arguments a desktop would start for an Exec value.
std::vector<std::string> ParseDesktopExecLine(const std::string& exec);
// The escapes of a desktop entry's string values (\s \n \t \r \\).
std::string EscapeDesktopString(const std::string& text);
std::string UnescapeDesktopString(const std::string& text);

// This process's own command line: the executable's full path, then the arguments.
std::vector<std::string> CurrentCommandLine();
}  // namespace cv
