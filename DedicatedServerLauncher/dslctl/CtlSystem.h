#pragma once
// What dslctl asks of the system: whether the operator asked it to end (Ctrl+C, a
// service manager's SIGTERM), waiting that such a request cuts short, whether a process
// still exists, and whether standard error is a terminal for progress lines.

#include <chrono>
#include <cstdint>

namespace dslctl
{
// From now on SIGINT and SIGTERM only mark the request; the command that waits sees it
// and ends in order (standard output flushed, its exit status its own).
void CatchStopRequests();
bool StopRequested();
// Sleeps for the duration, or less when an end is asked for; false when it was asked.
bool SleepUnlessStopped(std::chrono::milliseconds duration);

bool ProcessExists(int64_t processId);
bool StandardErrorIsTerminal();
}  // namespace dslctl
