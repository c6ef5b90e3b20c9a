#pragma once
// log [-f] [-n LINES]: the end of the server log, then (with -f) what is written to it.
//
// Both read GET /api/v1/log by byte offset. Following polls it twice a second rather than
// holding the event stream: a poll reads the file itself, so nothing is lost between a
// catch-up read and a stream that opens, however slowly the reader takes its output, and
// a new run's log (shorter than the offset) is noticed by the launcher and sent whole.

#include <cstdint>
#include <string>

#include "dslctl/CtlArguments.h"
#include "dslctl/CtlSession.h"

namespace dslctl
{
// Runs until SIGINT or SIGTERM when following; those end it with e_Done.
CtlExit RunLog(CtlSession& session, uint32_t lines, bool follow);

// The last `count` lines of text (a final line without its line break counts).
std::string LastLines(const std::string& text, uint32_t count);
}  // namespace dslctl
