#pragma once
// Minidumps: a file beside the executable from which a debugger, given the executable,
// shows the failing thread's call stack.

#include <string>

#include "Debug/Callstack.h"
#include "Time.h"

namespace cv
{
// Where dumps go and how they are named: the folder (ending with the separator) and
// the executable's name without its extension. Set once by the crash handling from
// the executable's own path; tests and tools may point it elsewhere.
void SetMinidumpLocation(const std::string& folder, const std::string& baseName);
std::string GetMinidumpFolder();

// folder + base name + "(version)" when an application exists + the UTC time as
// ".%04u.%02u.%02u %02u.%02u.%02u-%04u.dmp".
std::string MakeMinidumpName(PreciseTime instant);

// Writes the dump of the calling thread (stopped at the signal's context when there
// is one, else where it stands) and records its path in the context. On failure no
// dump exists and the path stays empty.
bool WriteMinidump(CallStackContext& context, const ExceptionContext* exception);

// The platform's part: the dump itself, written to path (created anew, readable by
// the owner only). False, with no file left behind, when it cannot be written.
bool WriteProcessDump(const std::string& path, const ExceptionContext* exception);
}  // namespace cv
