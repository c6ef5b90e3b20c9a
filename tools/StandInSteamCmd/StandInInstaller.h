#pragma once
// The stand-in SteamCMD's work: putting the stand-in server's files into an install
// folder and "downloading" Workshop items as folders holding a .pak file.

#include <string>

namespace standin
{
class LogFile;
struct WorkshopItem;

// Writes the starter, the server executable and the engine library below `installFolder`,
// each replacing an older copy by rename, so a server that runs from them keeps running.
bool InstallServer(const std::string& installFolder, LogFile& log);

// <installFolder>/steamapps/workshop/content/<app>/<item>/ with one .pak file in it.
bool DownloadWorkshopItem(const std::string& installFolder, const WorkshopItem& item, LogFile& log);
}  // namespace standin
