#pragma once
// Every folder and file the launcher works with, derived from the base folder,
// the game folder and the client app id.

#include <cstdint>
#include <string>

namespace dsl
{
struct LauncherPaths
{
    std::string m_SteamCmd;
    std::string m_ServerFolder;  // ends with '/'
    std::string m_StarterExecutable;
    std::string m_ServerExecutable;
    std::string m_EngineLibrary;
    std::string m_SavedFolder;
    std::string m_ServerLogFile;
    std::string m_EngineIni;
    std::string m_ServerSettingsIni;
    std::string m_GameIni;
    std::string m_ModsFolder;
    std::string m_ModListFile;
    std::string m_WorkshopContentFolder;
};

// baseFolder ends with a separator; gameFolder is already trimmed.
LauncherPaths DerivePaths(const std::string& baseFolder, const std::string& gameFolder, int32_t clientAppId);

// The base folder used without -basefolder: the executable's folder followed by
// "DedicatedServerLauncher/"; "/DedicatedServerLauncher/" when the executable's
// path is unknown.
std::string DefaultBaseFolder(const std::string& executablePath);

// The name of the lock that allows one launcher per installation.
std::string InstanceLockName(const std::string& baseFolder);

// A relative base folder is taken from the current folder, so that the lock, the
// log folder and the comparison with running processes all see one absolute path.
std::string MakeAbsoluteFolder(const std::string& folder);

// The one spelling of a folder, ending with '/': the folder is created when missing
// (if asked to), then named by its canonical absolute path (links, "..", "." and doubled
// separators resolved), as the kernel names the executables that run from it. Where it
// cannot be created or resolved, what exists of it is resolved and the rest is only tidied.
std::string ResolveFolder(const std::string& folder, bool createWhenMissing);
}  // namespace dsl
