#pragma once
// Fixtures for running the Windows stand-ins under real Wine: the environment of the one
// prefix every wine test shares (made by the CTest fixture WinePrefix), why the tests
// cannot run here, and finding a Windows program's Linux process.

#include <sys/types.h>

#include <string>
#include <vector>

namespace test
{
// Empty when Wine, the prefix and the Windows build are all there; otherwise the reason
// to skip, for the test's message.
std::string WineUnavailableReason();

// The Wine loader, as /proc/<pid>/exe names it for every Windows program.
std::string WineLoader();

// Where the Windows stand-ins were built (build/bin/windows).
std::string WindowsBinDir();

// "NAME=value" entries for the programs a test starts under Wine.
std::vector<std::string> WineEnvironment();

// `path` ("/srv/a.exe") as Wine's Z: drive shows it ("Z:\srv\a.exe").
std::string ZDrivePath(const std::string& path);

// Linux processes of the Windows program at `path`: their executable is the Wine loader
// and the first element of their command line is `path`, in its Unix or its Z: form.
std::vector<pid_t> WindowsProcessesRunning(const std::string& path);
}  // namespace test
