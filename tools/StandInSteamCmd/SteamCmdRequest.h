#pragma once
// What one run of the stand-in SteamCMD is asked to do, read from the launcher's
// command line:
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

struct SteamCmdRequest
{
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
