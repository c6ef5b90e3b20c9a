/*
 * Builds the launcher's paths. DerivePaths puts together every server path from the base folder,
 * the game folder and the client app id. The helpers give the default base folder next to the
 * executable, the name of the instance lock, and absolute or resolved folders that always end in
 * '/'.
 */
#include "LauncherPaths.h"

#include <unistd.h>

#include <filesystem>

#include "GameLayout.h"
#include "IO/FileSystem.h"
#include "String/StringUtils.h"

namespace dsl
{
LauncherPaths DerivePaths(const std::string& baseFolder, const std::string& gameFolder, int32_t clientAppId)
{
    LauncherPaths paths;
    paths.m_SteamCmd = baseFolder + STEAMCMD_FileName;
    // Named as the kernel names the server's executable, whatever the folders' spelling:
    // a server not recognised as ours would be started again and again.
    paths.m_ServerFolder = ResolveFolder(baseFolder + gameFolder, false);
    paths.m_StarterExecutable = paths.m_ServerFolder + GAME_StarterExecutable;
    paths.m_ServerExecutable = paths.m_ServerFolder + GAME_BinariesFolder + GAME_ServerExecutableName;
    paths.m_EngineLibrary = paths.m_ServerFolder + GAME_BinariesFolder + GAME_EngineLibraryName;
    paths.m_SavedFolder = paths.m_ServerFolder + GAME_SavedFolder;
    paths.m_ServerLogFile = paths.m_SavedFolder + GAME_LogFile;
    paths.m_EngineIni = paths.m_SavedFolder + GAME_EngineIni;
    paths.m_ServerSettingsIni = paths.m_SavedFolder + GAME_ServerSettingsIni;
    paths.m_GameIni = paths.m_SavedFolder + GAME_GameIni;
    paths.m_ModsFolder = paths.m_ServerFolder + GAME_ModsFolder;
    paths.m_ModListFile = paths.m_ModsFolder + GAME_ModListFile;
    // For example, a client app id of 440 gives the folder ".../steamapps/workshop/content/440/".
    paths.m_WorkshopContentFolder =
        paths.m_ServerFolder + STEAMCMD_WorkshopContentFolder + std::to_string(clientAppId) + "/";
    return paths;
}

std::string DefaultBaseFolder(const std::string& executablePath)
{
    std::string folder = cv::GetDirectoryPart(executablePath);
    // An empty directory part also gets a '/', which turns the default into
    // "/DedicatedServerLauncher/".
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\'))
        folder += '/';
    return folder + LAUNCHER_BaseFolderName;
}

std::string InstanceLockName(const std::string& baseFolder)
{
    std::string name = "DedicatedServerLauncher-" + baseFolder;
    cv::ReplaceChar(name, '\\', '_');
    return name;
}

std::string MakeAbsoluteFolder(const std::string& folder)
{
    // Absolute and empty folders are returned unchanged, and if getcwd fails the relative folder
    // is returned as it is. For example, "data" with a working directory of /srv becomes
    // "/srv/data".
    if (folder.empty() || folder[0] == '/')
        return folder;
    char current[4096];
    if (::getcwd(current, sizeof(current)) == nullptr)
        return folder;
    std::string absolute = current;
    if (absolute.back() != '/')
        absolute += '/';
    return absolute + folder;
}

std::string ResolveFolder(const std::string& folder, bool createWhenMissing)
{
    const std::string absolute = MakeAbsoluteFolder(folder);
    if (absolute.empty())
        return absolute;
    if (createWhenMissing)
        cv::CreateDirectory(absolute);
    std::error_code error;
    // weakly_canonical resolves the part of the path that exists and keeps the rest. If it fails,
    // only lexical normalisation is applied.
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    if (error)
        resolved = std::filesystem::path(absolute).lexically_normal();
    return cv::EnsureTrailingSeparator(resolved.string(), '/');
}
}  // namespace dsl
