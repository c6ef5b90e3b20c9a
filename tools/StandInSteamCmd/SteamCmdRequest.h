#pragma once
// What one run of the stand-in SteamCMD is asked to do, read from the launcher's
// command line:
//   [+@sSteamCmdForcePlatformType windows]
//   +force_install_dir <dir> +login anonymous +app_update <id> [-beta <branch>] [validate]
//   [+workshop_download_item <app> <item>]... +quit

#include <string>
#include <vector>

namespace standin
{
struct WorkshopItem
{
    std::string m_AppId;   // digits only
    std::string m_ItemId;  // an optional '-' and digits only: safe as one folder name
};

// Which build of the server +app_update installs: SteamCMD's own platform unless the
// command line begins by forcing another one.
enum class ServerPlatform
{
    e_Linux,
    e_Windows,
};

struct SteamCmdRequest
{
    ServerPlatform m_Platform = ServerPlatform::e_Linux;
    std::string m_Login;
    std::string m_InstallFolder;
    bool m_InstallFolderAfterLogin = false;  // SteamCMD then warns on every run
    bool m_AppUpdate = false;
    std::string m_AppId;
    bool m_HasBranch = false;
    std::string m_Branch;
    bool m_Validate = false;
    std::vector<WorkshopItem> m_WorkshopItems;
};

// False, with the reason in `error`, for anything but the form above.
bool ParseSteamCmdCommandLine(const std::vector<std::string>& arguments, SteamCmdRequest& request, std::string& error);
}  // namespace standin
