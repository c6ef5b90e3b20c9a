#pragma once
// The processes running a given executable, seen from /proc as the tests see them.

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace test
{
// Processes for which `wanted` holds, given each one's pid and executable path (without the
// kernel's " (deleted)" mark of a file replaced while it runs).
std::vector<pid_t> ProcessesWhere(const std::function<bool(pid_t, const std::string&)>& wanted);
// Processes whose executable is exactly this path (also when the file was replaced
// while they run).
std::vector<pid_t> ProcessesRunning(const std::string& executable);
void KillProcessesRunning(const std::string& executable);
}  // namespace test
