// The runner as the supervisor meets it: which SteamCMD runs, whether the server starts
// natively or through Wine (with the launcher's own prefix, made on first need), and how
// the version of a Windows engine library is read.
#include <cstdlib>
#include <map>

#include "DedicatedServerLauncher.h"
#include "Debug/Logger.h"
#include "GameLayout.h"
#include "IO/FileSystem.h"
#include "IO/IOFile.h"
#include "ResourceIds.h"
#include "String/StringUtils.h"
#include "Win32Toolbox/MessageBox.h"
#include "Win32Toolbox/ProcessInfo.h"
#include "Win32Toolbox/RawResource.h"
#include "Win32Toolbox/Shell.h"

namespace dsl
{
namespace
{
// Sends a message to the launcher's own log channel, so callers in this file give only a level and
// a printf-style format with its arguments.
template <typename... Args>
void LauncherLog(cv::DebugLevel level, const char* format, const Args&... args)
{
    CV_LOG(level, cv::e_DedicatedServerLauncher, format, args...);
}

// The PATH of the launcher process, or a fixed list of common binary folders when PATH is unset;
// it is the search path handed to FindWineLoader.
std::string SearchPathOfThisProcess()
{
    const char* path = std::getenv("PATH");
    return path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
}

// Names joined below the base folder: Wine's output goes into the log folder, the default prefix
// already ends in '/', and the probe is written directly in the base folder.
constexpr const char* WINE_OutputFile = "Wine.txt";
constexpr const char* WINE_DefaultPrefix = "WinePrefix/";
constexpr const char* WINE_VersionProbe = "CorvaneVersionProbe.exe";
}  // namespace

// Parses the runner text on every call. When ParseRunnerSetting reports it as unknown, the error
// is logged only if the text differs from the last one reported. The static s_Reported is shared
// by every instance and is not cleared by a valid setting, so going back to a bad text reported
// before stays silent.
RunnerSetting DedicatedServerLauncher::GetRunnerSetting() const
{
    bool ok = true;
    const RunnerSetting setting = ParseRunnerSetting(GetSettings().m_ServerRunner, ok);
    if (!ok)
    {
        static std::string s_Reported;
        if (s_Reported != GetSettings().m_ServerRunner)
            LauncherLog(cv::e_DataError, "DedicatedServerLauncherServerRunner '%s' is not auto, native, wine or a path: using auto",
                        GetSettings().m_ServerRunner);
        s_Reported = GetSettings().m_ServerRunner;
    }
    return setting;
}

// An empty SteamCmdPath setting means the path held in m_Paths.m_SteamCmd; any other text is used
// as written.
std::string DedicatedServerLauncher::GetSteamCmdPath() const
{
    return GetSettings().m_SteamCmdPath.empty() ? m_Paths.m_SteamCmd : GetSettings().m_SteamCmdPath;
}

// Empty gives WinePrefix/ in the base folder, text starting with '/' is absolute, and anything
// else is joined onto the base folder; every result ends in '/'. Example: base folder /srv/dsl/
// and setting wine give /srv/dsl/wine/.
std::string DedicatedServerLauncher::GetWinePrefixFolder() const
{
    const std::string& setting = GetSettings().m_WinePrefix;
    if (setting.empty())
        return m_Options.m_BaseFolder + WINE_DefaultPrefix;
    return cv::EnsureTrailingSeparator(setting.front() == '/' ? setting : m_Options.m_BaseFolder + setting, '/');
}

// Called on each supervisor step before a start: native is ready at once, Wine needs a loader and
// a prepared prefix. The loader is looked up on each call and kept in m_WineLoader for
// LaunchStarter and the version probe. The first Prepare call starts wineboot and later calls only
// read its state, so the caller keeps asking while the answer is e_Waiting.
DedicatedServerLauncher::RunnerReadiness DedicatedServerLauncher::PrepareRunner()
{
    const RunnerSetting setting = GetRunnerSetting();
    if (ChooseRunner(setting, IsWindowsExecutable(m_Paths.m_StarterExecutable)) == RunnerKind::e_Native)
        return RunnerReadiness::e_Ready;

    m_WineLoader = FindWineLoader(setting, SearchPathOfThisProcess());
    if (m_WineLoader.empty())
    {
        SetStatus("Wine is not installed");
        LauncherLog(cv::e_DataError, "Install the wine64 package to run the Windows server build");
        cv::ShowMessageBox(cv::MSGBOX_IconError, "Install the wine64 package to run the Windows server build");
        return RunnerReadiness::e_Failed;
    }
    const std::string output = m_Options.m_BaseFolder + LAUNCHER_LogFolderName + WINE_OutputFile;
    // e_Missing and e_Preparing both mean the preparation has not ended, so they fall through to
    // the waiting status.
    switch (m_WinePrefix.Prepare(m_WineLoader, GetWinePrefixFolder(), output))
    {
    case WinePrefix::State::e_Ready:
        return RunnerReadiness::e_Ready;
    case WinePrefix::State::e_Failed:
        SetStatus("Wine could not be prepared");
        return RunnerReadiness::e_Failed;
    case WinePrefix::State::e_Missing:
    case WinePrefix::State::e_Preparing:
        break;
    }
    SetStatus("Preparing Wine");
    return RunnerReadiness::e_Waiting;
}

// The launch time is taken before any check, so the start window of StarterStillStarting counts
// from this attempt even when the start fails; both paths record the process group in
// m_StarterGroup.
bool DedicatedServerLauncher::LaunchStarter()
{
    m_StarterLaunchedAt = cv::PreciseNow();
    if (ChooseRunner(GetRunnerSetting(), IsWindowsExecutable(m_Paths.m_StarterExecutable)) == RunnerKind::e_Native)
        return cv::OpenProgram(m_Paths.m_StarterExecutable, m_ServerParameters, cv::ProgramStart{}, &m_StarterGroup);
    // WineParameters gives an empty text when the starter's path cannot be passed as one argument;
    // nothing is started then.
    const std::string parameters = WineParameters(m_Paths.m_StarterExecutable, m_ServerParameters);
    if (parameters.empty())
    {
        LauncherLog(cv::e_DataError, "Refusing to start '%s' under Wine: its path does not fit one argument",
                    m_Paths.m_StarterExecutable);
        return false;
    }
    LauncherLog(cv::e_Important, "Starting the Windows server build under Wine (%s)", m_WineLoader);
    cv::ProgramStart how;
    // The child gets the environment WineEnvironment builds for the same prefix folder that
    // PrepareRunner prepared.
    how.m_Environment = WineEnvironment(GetWinePrefixFolder());
    return cv::OpenProgram(m_WineLoader, parameters, how, &m_StarterGroup);
}

bool DedicatedServerLauncher::StarterStillStarting()
{
    // Wine takes seconds to bring a Windows program up: until the server shows, a start
    // whose starter still runs is under way, and must not be made a second time.
    constexpr uint64_t STARTER_LongestStartSeconds = 120;
    if (m_StarterGroup == 0)
        return false;
    const cv::PreciseTime now = cv::PreciseNow();
    // A start stops counting as under way once its group has ended or more than 120 seconds have
    // passed; the group is then forgotten, so later calls return false at once. Example: launched
    // at t and still alive at t+121 s, the call clears the group and returns false.
    if (!cv::IsGroupAlive(m_StarterGroup) || now - m_StarterLaunchedAt > STARTER_LongestStartSeconds * cv::TICKS_PerSecond)
    {
        m_StarterGroup = 0;
        return false;
    }
    return true;
}

bool DedicatedServerLauncher::ReadServerVersionUnderWine()
{
    // A run of Wine takes a moment: a version of the engine library's file that could not
    // be read is tried a few times, not every second.
    constexpr int VERSION_Tries = 3;
    // Failures are counted per write time of the engine library: a rewritten library resets the
    // count, and after three failed probes of the same file no Wine run is made until it changes.
    const uint64_t written = cv::GetFileWriteTime(m_Paths.m_EngineLibrary);
    if (written != m_VersionFailedFor)
        m_VersionFailures = 0;
    if (m_VersionFailures >= VERSION_Tries)
        return false;
    const RunnerSetting setting = GetRunnerSetting();
    // PrepareRunner returns before looking for a loader when the native runner is chosen, so the
    // loader may still be unknown here.
    if (m_WineLoader.empty())
        m_WineLoader = FindWineLoader(setting, SearchPathOfThisProcess());
    const std::string prefix = GetWinePrefixFolder();
    const cv::RawResource probeBytes = cv::LoadRawResource(IDR_CorvaneVersionProbe);
    // These early returns, and the failed write below, count no failure; only a probe that was
    // attempted and gave no usable answer does.
    if (m_WineLoader.empty() || !WinePrefix::Exists(prefix) || probeBytes.m_Data == nullptr || probeBytes.m_Size == 0)
        return false;

    const std::string probe = m_Options.m_BaseFolder + WINE_VersionProbe;
    // The probe is rewritten only when the file on disk differs in size from the embedded bytes.
    if (cv::GetFileSize(probe) != probeBytes.m_Size && !cv::SaveFile(probe, probeBytes.m_Data, probeBytes.m_Size))
        return false;
    const std::string output = m_Options.m_BaseFolder + LAUNCHER_LogFolderName + ".version-probe.txt";
    // Any older output is removed first, so a probe that writes nothing cannot leave the previous
    // run's text to be parsed.
    cv::DeleteFile(output);
    cv::ProgramStart how;
    how.m_OutputFile = output;
    how.m_Environment = WineEnvironment(prefix);
    int exitCode = -1;
    const bool ran = cv::RunProgramAndWait(m_WineLoader, "\"" + probe + "\" \"" + m_Paths.m_EngineLibrary + "\"", how, &exitCode);
    std::map<std::string, std::string> values;
    std::string text;
    cv::IOFile file;
    if (file.Open(output.c_str(), cv::IOFILEFLAG_Read | cv::IOFILEFLAG_ExactPath))
    {
        // At most 1 << 16 bytes (64 KiB) are read; the second resize trims the text to the count
        // Read returned.
        text.resize(static_cast<size_t>(std::min<uint64_t>(file.GetSize(), 1 << 16)));
        text.resize(static_cast<size_t>(file.Read(text.data(), text.size())));
        file.Close();
    }
    cv::DeleteFile(output);
    size_t lineStart = 0;
    // Each line is split at its first '=' into key and value, with carriage returns trimmed; lines
    // without '=' are skipped and a later duplicate key replaces an earlier one. Example:
    // Revision=1234 followed by CR LF gives key Revision and value 1234.
    while (lineStart < text.size())
    {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        const std::string line = cv::TrimChars(std::string_view(text).substr(lineStart, lineEnd - lineStart), "\r");
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
        lineStart = lineEnd + 1;
    }
    // The read fails unless the program ran, exited with 0 and printed a Revision line; the
    // failure is charged to the library's current write time.
    if (!ran || exitCode != 0 || values.find("Revision") == values.end())
    {
        LauncherLog(cv::e_DataError, "Could not read the version of %s under Wine (the probe ended with %d)",
                    m_Paths.m_EngineLibrary, exitCode);
        m_VersionFailedFor = written;
        ++m_VersionFailures;
        return false;
    }
    // operator[] yields an empty Snapshot when the probe printed none.
    m_Revision = values["Revision"];
    m_Snapshot = values["Snapshot"];
    UpdateVersionLabel();
    return true;
}
}  // namespace dsl
