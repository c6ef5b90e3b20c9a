#pragma once
// log [-f] [-n LINES]: the end of the server log, then (with -f) what is written to it.
//
// Following reads the interface's event stream rather than asking for the log every
// second: the launcher pushes new text the moment its step sees it, over one connection,
// where polling would make the launcher read the file for every client every second and
// hold an idle request slot in between. Every stream that opens (the first, and each
// after a drop or a new launcher) is preceded by a catch-up read of /api/v1/log from the
// last byte shown, and a log event that starts beyond that byte is preceded by one too:
// so nothing is lost and, the events carrying their byte offsets, nothing shown twice.

#include <cstdint>

#include "dslctl/CtlArguments.h"
#include "dslctl/CtlSession.h"

namespace dslctl
{
CtlExit RunLog(CtlSession& session, uint32_t lines, bool follow);
}  // namespace dslctl
