#pragma once
// Starting other programs: the shell's "open" of a program with a parameter text,
// the same with a wait for the program's exit, and web addresses in the user's browser.
//
// A program is started directly, never through a command interpreter: its arguments come
// from the parameter text by the Windows command-line rules, so quotes group and blanks
// separate, and nothing else in the text (';', '|', '$', '(', ...) has any meaning.

#include <cstdint>
#include <string>
#include <vector>

namespace cv
{
// The arguments of a parameter text by the Windows command-line rules: blanks and tabs
// separate arguments; double quotes group and are removed; 2n backslashes before a
// quote give n backslashes and the quote groups, 2n+1 give n backslashes and a literal
// quote; other backslashes are literal. Inside quotes "" gives a literal quote and the
// group goes on (the rule of the newer C runtimes). An empty pair of quotes is an empty
// argument.
std::vector<std::string> SplitCommandLine(const std::string& parameters);

// Starts the program with the arguments of the parameter text and does not wait. The
// program runs in a session of its own, so it outlives this process, and it is never
// left behind as a zombie. A program name without '/' is searched in PATH. True when the
// program was started; a missing or non-executable program gives false (logged).
bool OpenProgram(const std::string& program, const std::string& parameters);

// How a program is started beyond its arguments.
struct ProgramStart
{
    // Standard output and error are appended to this file (its folders created);
    // empty: /dev/null.
    std::string m_OutputFile;
    // "NAME=value" entries added to (or replacing those of) this process's environment.
    std::vector<std::string> m_Environment;
};
// outGroup, when given, receives the id of the program's process group (and session):
// the group stays while the program or anything it started in the group runs.
bool OpenProgram(const std::string& program, const std::string& parameters, const ProgramStart& how,
                 uint32_t* outGroup = nullptr);

// Starts the program as OpenProgram does and waits for its exit, without a time limit.
// The exit code goes to exitCode (128 + the signal's number for a program ended by a
// signal). False when the program could not be started.
bool RunProgramAndWait(const std::string& program, const std::string& parameters, int* exitCode = nullptr);
bool RunProgramAndWait(const std::string& program, const std::string& parameters, const ProgramStart& how,
                       int* exitCode = nullptr);

// Opens an http:// or https:// address with the desktop's handler (xdg-open); any other
// kind of address is refused.
bool OpenWebAddress(const std::string& address);
}  // namespace cv
