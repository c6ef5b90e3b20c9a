/*
 * Starts SteamCMD to install or update the server and download Workshop mods. RunSteamCmd first
 * makes sure the executable exists, writing it from an embedded resource unless
 * m_OperatorsSteamCmd is set. It then builds the argument string and splits it back, comparing the
 * result with the list IntendedArguments builds from the same request. Only an exact match starts
 * the program. Both builders share InstallFolder, BranchName and WorkshopItems, so the string and
 * the list describe the same command.
 */
#include "SteamCmd.h"

#include <sys/stat.h>
#include <vector>

#include <fmt/format.h>

#include "Debug/Logger.h"
#include "ModList.h"
#include "IO/FileSystem.h"
#include "IO/IOFile.h"
#include "Time.h"
#include "ResourceIds.h"
#include "String/StringUtils.h"
#include "Win32Toolbox/MessageBox.h"
#include "Win32Toolbox/RawResource.h"
#include "Win32Toolbox/Shell.h"

namespace dsl
{
namespace
{
std::string InstallFolder(const SteamCmdRequest& request)
{
    // Plain concatenation with no separator added between the two folders.
    return request.m_BaseFolder + request.m_GameFolder;
}

std::string BranchName(const SteamCmdRequest& request)
{
    // An empty branch is sent as "default".
    return request.m_Branch.empty() ? std::string("default") : request.m_Branch;
}

// The Workshop ids of the mod list, trimmed, in list order; local pak paths are not ours.
std::vector<std::string> WorkshopItems(const std::string& modList)
{
    std::vector<std::string> pieces;
    cv::Split(modList, ",", pieces);
    std::vector<std::string> items;
    for (const std::string& piece : pieces)
    {
        std::string item = cv::Trim(piece);
        // Entries that are not Workshop ids, such as local .pak paths, are dropped; blanks around
        // each id are trimmed first.
        if (IsWorkshopId(item))
            items.push_back(std::move(item));
    }
    return items;
}

// The arguments SteamCMD must receive, one by one.
std::vector<std::string> IntendedArguments(const SteamCmdRequest& request)
{
    std::vector<std::string> arguments;
    // The platform pair comes first, in the same order as in BuildSteamCmdArguments.
    if (request.m_WindowsPlatform)
        arguments = {"+@sSteamCmdForcePlatformType", "windows"};
    arguments.insert(arguments.end(), {"+force_install_dir", InstallFolder(request), "+login", "anonymous",
                                       "+app_update", std::to_string(request.m_ServerAppId), "-beta",
                                       BranchName(request)});
    if (request.m_Validate)
        arguments.push_back("validate");
    // Cast to uint32_t here and in BuildSteamCmdArguments, so both print the id the same way and
    // the comparison matches.
    const std::string clientAppId = std::to_string(static_cast<uint32_t>(request.m_ClientAppId));
    for (const std::string& item : WorkshopItems(request.m_ModList))
        arguments.insert(arguments.end(), {"+workshop_download_item", clientAppId, item});
    arguments.push_back("+quit");
    return arguments;
}

void AppendLine(const std::string& path, const std::string& line)
{
    cv::IOFile file;
    const std::string text = line + "\n";
    // The file is opened for each line. If it cannot be opened, the line is dropped without an
    // error.
    if (file.Open(path.c_str(), cv::IOFILEFLAG_Write | cv::IOFILEFLAG_Append | cv::IOFILEFLAG_ExactPath))
        file.Write(text.data(), text.size());
}

bool WriteExecutable(const std::string& path, const cv::RawResource& bytes)
{
    // An empty resource returns false without touching the disk.
    if (bytes.m_Data == nullptr || bytes.m_Size == 0)
        return false;
    // Mode 0755 lets everyone run the file and only the owner write it.
    if (cv::SaveFile(path, bytes.m_Data, bytes.m_Size) && ::chmod(path.c_str(), 0755) == 0)
        return true;
    // An existing file is always taken for SteamCMD: a half-written one must not stay.
    cv::DeleteFile(path);
    return false;
}
}  // namespace

std::string BuildSteamCmdArguments(const SteamCmdRequest& request)
{
    // The platform must be set before anything is installed; the folder comes before the
    // login, as SteamCMD asks (it warns otherwise).
    std::string arguments = request.m_WindowsPlatform ? " +@sSteamCmdForcePlatformType windows" : "";
    // The folder is quoted so blanks in it survive the split. A quote inside the folder breaks the
    // round trip, and the comparison in RunSteamCmd catches that.
    arguments += " +force_install_dir \"";
    arguments += InstallFolder(request);
    arguments += "\" +login anonymous ";
    arguments += fmt::format(" +app_update {}", request.m_ServerAppId);
    arguments += " -beta ";
    arguments += BranchName(request);
    if (request.m_Validate)
        arguments += " validate";
    for (const std::string& item : WorkshopItems(request.m_ModList))
        arguments += fmt::format(" +workshop_download_item {} {}", static_cast<uint32_t>(request.m_ClientAppId), item);
    arguments += " +quit";
    return arguments;
}

bool EnsureSteamCmdPresent(const std::string& baseFolder, const std::string& steamCmdPath)
{
    // Any existing file at the path is accepted as it is.
    if (cv::FileExists(steamCmdPath, cv::IOFILEFLAG_ExactPath))
        return true;
    CV_LOG(cv::e_Important, cv::e_DedicatedServerLauncher, "'%s' does not exist, going to create it", steamCmdPath);
    if (!cv::CreateDirectory(baseFolder))
    {
        CV_LOG(cv::e_DataError, cv::e_DedicatedServerLauncher, "Failed accessing/creating the directory '%s",
               baseFolder);
        return false;
    }
    if (!WriteExecutable(steamCmdPath, cv::LoadRawResource(IDR_SteamCmdBootstrapper)))
    {
        CV_LOG(cv::e_DataError, cv::e_DedicatedServerLauncher, "Failed saving SteamCMD.exe to '%s", steamCmdPath);
        return false;
    }
    return true;
}

bool RunSteamCmd(SteamCmdRequest& request, uint32_t* outGroup)
{
    // When m_OperatorsSteamCmd is set, the program's presence is not checked here; a missing one
    // shows up when OpenProgram fails.
    if (!request.m_OperatorsSteamCmd && !EnsureSteamCmdPresent(request.m_BaseFolder, request.m_SteamCmdPath))
        return false;
    const std::string arguments = BuildSteamCmdArguments(request);
    const bool argumentsHold = cv::SplitCommandLine(arguments) == IntendedArguments(request);
    // Cleared on every call, even when the run is refused below, so a validate request is used
    // only once.
    request.m_Validate = false;
    // A quote or blank in the branch or the folder would end its argument early and let
    // the rest of the text pass SteamCMD commands of its own.
    if (!argumentsHold)
    {
        CV_LOG(cv::e_DataError, cv::e_DedicatedServerLauncher,
               "Refusing to start SteamCMD: the install folder '%s' or the branch '%s' does not fit its command line",
               InstallFolder(request), request.m_Branch);
        return false;
    }
    CV_LOG(cv::e_Important, cv::e_DedicatedServerLauncher, "Starting SteamCMD with '%s'", arguments);
    cv::ProgramStart how;
    if (!request.m_OutputFile.empty())
    {
        // The operator reads why an update failed here; each run says when it began and how.
        char when[32];
        cv::FormatTime(cv::PreciseNow(), when, sizeof(when), false, "%Y-%m-%d %H:%M:%S UTC");
        // The arguments always begin with a blank, so the logged line reads "[time] path +...".
        AppendLine(request.m_OutputFile, fmt::format("[{}] {}{}", when, request.m_SteamCmdPath, arguments));
        how.m_OutputFile = request.m_OutputFile;
    }
    if (!cv::OpenProgram(request.m_SteamCmdPath, arguments, how, outGroup))
    {
        cv::ShowMessageBox(cv::MSGBOX_IconInformation,
                           "Failed running SteamCMD.exe, please check that the executable is present in the '%s' "
                           "folder, or use -basefolder to point to the correct location.",
                           request.m_BaseFolder);
        return false;
    }
    return true;
}
}  // namespace dsl
