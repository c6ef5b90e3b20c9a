#pragma once
// The processes running a given executable, seen from /proc as the tests see them.

#include <string>
#include <sys/types.h>
#include <vector>

namespace test
{
// Processes whose executable is exactly this path (also when the file was replaced
// while they run).
std::vector<pid_t> ProcessesRunning(const std::string& executable);
void KillProcessesRunning(const std::string& executable);
}  // namespace test
