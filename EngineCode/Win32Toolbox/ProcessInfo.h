#pragma once
// Facts about one running process (when it started, how much memory it holds) and
// the orderly request that asks it to stop.

#include <cstdint>
#include <string>
#include <string_view>

#include "Time.h"

namespace cv
{
// The fields of a process's stat line that the launcher uses.
struct ProcStat
{
    std::string m_Name;        // the command name, between the first '(' and the last ')'
    char m_State = 0;          // 'R', 'S', 'D', 'Z', ...
    uint64_t m_StartTicks = 0; // start time in clock ticks since the system started
};

// Parses the one-line text of /proc/<pid>/stat. False when the line is malformed:
// no parenthesised name, a state that is not one character, or fewer fields than
// the start time's.
bool ParseProcStat(std::string_view line, ProcStat& stat);

// The process's memory: resident bytes now and at most so far.
struct ProcessMemoryCounters
{
    uint64_t m_WorkingSetSize = 0;
    uint64_t m_PeakWorkingSetSize = 0;
};

// Parses the text of /proc/<pid>/status: VmRSS and VmHWM (in kB) as bytes. False
// when either is missing or malformed (kernel threads and zombies have neither).
bool ParseProcStatus(std::string_view text, ProcessMemoryCounters& counters);

// When the process was created, as an instant. False for id 0 and for a process
// that is gone or cannot be read; a process that ended is no error and is not logged.
bool GetProcessCreationTime(uint32_t processId, PreciseTime& creation);

// The process's current and peak resident memory. False for id 0, a process that is
// gone or cannot be read, and one that has no memory of its own (kernel thread, zombie).
bool GetProcessMemoryCounters(uint32_t processId, ProcessMemoryCounters& counters);

// The handle to which the stop request goes: the process id itself when the process
// exists, has not ended (no zombie) and may be signalled by us; 0 ("no window to
// close") otherwise.
uint32_t FindProcessMainWindow(uint32_t processId);

// How a program is asked to stop in order.
enum class CloseRequest
{
    e_Terminate,  // SIGTERM: a native program saves and exits
    e_Interrupt,  // SIGINT: Wine turns it into a console Ctrl+C event (SIGTERM would end the process at once)
};

// The orderly stop request (SIGTERM unless told otherwise), which the server answers by
// saving and exiting, as a window answers its close message. Never a forced end. False
// when the signal could not be sent (the process is gone, not ours, or the id is out of
// range).
bool PostCloseRequest(uint32_t window, CloseRequest request = CloseRequest::e_Terminate);

// Ends the process at once (SIGKILL), for a process that ignored the stop request.
// False when it could not be signalled.
bool EndProcessByForce(uint32_t processId);
// Ends the process and everything in its process group at once (SIGKILL): a program and
// the helpers it started. Never this process's own group. False when nothing could be
// signalled.
bool EndProcessGroupByForce(uint32_t processId);
// The same for a process group known by its id (a program started in a session of its
// own: the group outlives the process that made it).
bool EndGroupByForce(uint32_t groupId);
// Whether any process of the group still runs; false for ids this process may not use.
bool IsGroupAlive(uint32_t groupId);
}  // namespace cv
