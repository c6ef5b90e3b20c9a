#include "StandInSteamCmd/StandInInstaller.h"

#include "Common/FileUtils.h"
#include "Common/LogFile.h"
#include "StandInSteamCmd/EmbeddedPayload.h"
#include "StandInSteamCmd/SteamCmdRequest.h"

namespace standin
{
bool InstallServer(const std::string& installFolder, const ServerPayload& payload, LogFile& log)
{
    // An empty payload fails before any folder is created, so the install folder is left
    // untouched.
    if (payload.m_FileCount == 0)
    {
        log.Printf("Install failed: this steamcmd.exe carries no %s server (it was built without a compiler for it)", payload.m_PlatformName);
        return false;
    }
    log.Printf("Installing the %s server", payload.m_PlatformName);
    std::string error;
    // The game ships an empty Mods folder; the launcher writes its modlist.txt there.
    if (!CreateFolders(JoinPath(installFolder, "TarvosSandbox/Binaries/Win64"), error) ||
        !CreateFolders(JoinPath(installFolder, "TarvosSandbox/Mods"), error))
    {
        log.Printf("Install failed: %s", error.c_str());
        return false;
    }
    // Files are written in payload order. A failure returns at once and leaves the files already
    // written in place. Mode 0755 keeps the programs runnable on Linux.
    for (size_t i = 0; i < payload.m_FileCount; ++i)
    {
        const PayloadFile& file = payload.m_Files[i];
        const std::string path = JoinPath(installFolder, file.m_RelativePath);
        if (!ReplaceFile(path, file.m_Begin, file.Size(), 0755, error))
        {
            log.Printf("Install failed: %s", error.c_str());
            return false;
        }
        log.Printf("Installed %s (%zu bytes)", path.c_str(), file.Size());
    }
    log.Printf("Installed the %s server", payload.m_PlatformName);
    return true;
}

bool DownloadWorkshopItem(const std::string& installFolder, const WorkshopItem& item, LogFile& log)
{
    // Both ids are digits (the item's with an optional '-'), checked when the command
    // line was read, so each is exactly one folder name.
    const std::string folder = JoinPath(installFolder, "steamapps/workshop/content/" + item.m_AppId + "/" + item.m_ItemId + "/");
    // With install folder /srv/game/, app 1 and item 77, this is
    // /srv/game/steamapps/workshop/content/1/77/StandInMod77.pak. The folder path already ends in
    // '/'.
    const std::string pakPath = folder + "StandInMod" + item.m_ItemId + ".pak";
    const std::string content = "Stand-in Workshop item " + item.m_ItemId + " of app " + item.m_AppId + "\n";
    std::string error;
    // The .pak holds one line of text naming the item and app, and it replaces any existing file
    // of that name.
    if (!CreateFolders(folder, error) || !ReplaceFile(pakPath, content.data(), content.size(), 0644, error))
    {
        log.Printf("Workshop item %s of app %s failed: %s", item.m_ItemId.c_str(), item.m_AppId.c_str(), error.c_str());
        return false;
    }
    log.Printf("Workshop item %s of app %s downloaded to %s", item.m_ItemId.c_str(), item.m_AppId.c_str(), pakPath.c_str());
    return true;
}
}  // namespace standin
