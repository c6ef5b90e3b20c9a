#pragma once
// The stand-ins' own process: its arguments, its identity in logs, its sudden end, and
// starting a program that lives on by itself.

#include <string>
#include <vector>

namespace standin
{
// The command line as UTF-8 arguments, the program's name first. On Windows they are
// read from the wide command line, since argv holds them in the ANSI code page.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// How logs name this process: "pid 4242". Under Wine both numbers, "Windows pid 36,
// pid 4242": the second is the Linux process id, the one /proc and kill know.
std::string OwnProcessIdText();

// Ends the process at once, as a crash does: no handlers, no flushing, nothing saved.
[[noreturn]] void DieAtOnce();

// Starts `program` with `arguments` (its name not among them) as a process of its own
// that outlives the caller, and returns without waiting for it. False, with the reason,
// when the program is missing or cannot be started.
bool StartDetachedProgram(const std::string& program, const std::vector<std::string>& arguments, std::string& error);
}  // namespace standin
