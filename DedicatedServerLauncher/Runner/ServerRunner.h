#pragma once
// How the server runs: natively, or through Wine when it is a Windows build. The rules
// are plain functions of the setting and of what is installed, so they are tested as
// tables; finding Wine looks at the file system only.

#include <string>
#include <vector>

namespace dsl
{
enum class RunnerChoice
{
    e_Auto,    // Wine when the installed starter is a Windows program, else native
    e_Native,
    e_Wine,    // the Windows build, run through Wine
};

struct RunnerSetting
{
    RunnerChoice m_Choice = RunnerChoice::e_Auto;
    std::string m_WineLoader;  // the setting named a loader's path; else found on the system
};

// "auto", "native", "wine" (any letter case) or the absolute path of a Wine loader; a
// setting of no such form reads as "auto" and ok is false.
RunnerSetting ParseRunnerSetting(const std::string& text, bool& ok);

enum class RunnerKind
{
    e_Native,
    e_Wine,
};

// A Windows program begins with the bytes "MZ".
bool IsWindowsExecutable(const std::string& path);

// How the installed server is started.
RunnerKind ChooseRunner(const RunnerSetting& setting, bool installedIsWindows);
// Whether SteamCMD is asked for the Windows build: with "wine", and with "auto" once a
// Windows build is installed (an empty folder gets the native build).
bool WantsWindowsBuild(const RunnerSetting& setting, bool installed, bool installedIsWindows);

// Wine's loader: the setting's own path; else wine64 or wine in the PATH's folders; else
// Debian's /usr/lib/wine/wine64. Empty when none of them is an executable file.
std::string FindWineLoader(const RunnerSetting& setting, const std::string& searchPath,
                           const std::string& packagedLoader = "/usr/lib/wine/wine64");

// The environment a Windows program runs in: the launcher's own prefix, Wine quiet, and
// never a question to download Mono or Gecko.
std::vector<std::string> WineEnvironment(const std::string& prefix);

// The server's parameters for the loader: the starter first, then the design's parameter
// text unchanged. Empty when the starter's path cannot stand in one argument.
std::string WineParameters(const std::string& starter, const std::string& serverParameters);
}  // namespace dsl
