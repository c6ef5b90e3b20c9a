/*
 * Answers the Wine tests' practical questions: where the loader and the built Windows programs
 * are, whether everything needed to run them is present, and which Linux processes belong to a
 * given Windows program. WineUnavailableReason checks in a fixed order and returns the first
 * missing piece, so an empty string means every check passed. WindowsProcessesRunning filters
 * processes twice: first by their executable equalling the resolved loader path, then by the first
 * element of their command line, compared exactly with the Unix path or case-insensitively with
 * its Z: drive form.
 */
#include "Wine/WineSupport.h"

#include "Support/Processes.h"
#include "Support/TestSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <strings.h>

namespace test
{
namespace
{
// Resolves links and relative parts so the loader can be compared with the resolved names /proc
// gives. On any error the path comes back unchanged, not empty, so the comparison still has
// something to match.
std::string RealPath(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved.string();
}

// The first NUL-terminated element of /proc/<pid>/cmdline; empty when the process is gone.
std::string FirstCommandLineElement(const std::string& pid)
{
    const std::string text = ReadFile("/proc/" + pid + "/cmdline");
    // Without a NUL, find gives npos and substr keeps the whole text. An unreadable file gives an
    // empty string, which matches no path.
    return text.substr(0, text.find('\0'));
}
}  // namespace

std::string WineLoader()
{
    return WINE_TEST_LOADER;
}

std::string WindowsBinDir()
{
    return STANDIN_WINDOWS_BIN_DIR;
}

std::string WineUnavailableReason()
{
    // X_OK checks both that the loader exists and that this process may run it.
    if (::access(WineLoader().c_str(), X_OK) != 0)
        return "Wine is not installed: no loader at " + WineLoader() + " (Debian package wine64; scripts/setup.sh installs it)";
    if (WindowsBinDir().empty())
        return "the Windows stand-ins were not built: configure found no x86_64-w64-mingw32-g++-posix (package g++-mingw-w64-x86-64)";
    for (const char* file : {"TarvosSandboxServer.exe", "TarvosSandboxServer-Win64-Test.exe", "Corvane.dll", "CorvaneVersionProbe.exe"})
        if (!FileExists(WindowsBinDir() + "/" + file))
            return "the Windows stand-in " + WindowsBinDir() + "/" + file + " is missing: build the target StandInWindows";
    // system.reg is taken as the sign that wineboot has made the prefix.
    if (!FileExists(std::string(WINE_TEST_PREFIX) + "/system.reg"))
        return std::string("the Wine prefix ") + WINE_TEST_PREFIX +
               " is not prepared: run the wine tests through ctest (its fixture WinePrefix makes it), or make it with "
               "WINEPREFIX=" + WINE_TEST_PREFIX + " wineboot -i";
    return {};
}

std::vector<std::string> WineEnvironment()
{
    // mscoree and mshtml off: a prefix without Mono and Gecko must not offer to install them.
    return {std::string("WINEPREFIX=") + WINE_TEST_PREFIX, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree=;mshtml="};
}

std::string ZDrivePath(const std::string& path)
{
    std::string windows = "Z:" + path;
    for (char& c : windows)
        if (c == '/')
            c = '\\';
    return windows;
}

std::vector<pid_t> WindowsProcessesRunning(const std::string& path)
{
    // Resolved once here rather than inside the callback, which runs for each process.
    const std::string loader = RealPath(WineLoader());
    const std::string windowsPath = ZDrivePath(path);
    return ProcessesWhere([&](pid_t pid, const std::string& executable) {
        if (executable != loader)
            return false;
        // Windows file names ignore case; Wine keeps the Unix name's case, but need not.
        const std::string first = FirstCommandLineElement(std::to_string(pid));
        // The size test skips strcasecmp for strings that cannot be equal; an element matching
        // neither form rejects the process.
        return first == path || (first.size() == windowsPath.size() && ::strcasecmp(first.c_str(), windowsPath.c_str()) == 0);
    });
}
}  // namespace test
