#pragma once
// The stand-in SteamCMD's work: putting the stand-in server's files into an install
// folder and "downloading" Workshop items as folders holding a .pak file.

#include <string>

namespace standin
{
class LogFile;
struct ServerPayload;
struct WorkshopItem;

// Writes the payload's starter, server executable and engine library below `installFolder`,
// each replacing an older copy (of either platform) by rename, so a server that runs
// from them keeps running. False when the payload is empty: this build does not carry it.
bool InstallServer(const std::string& installFolder, const ServerPayload& payload, LogFile& log);

// <installFolder>/steamapps/workshop/content/<app>/<item>/ with one .pak file in it.
bool DownloadWorkshopItem(const std::string& installFolder, const WorkshopItem& item, LogFile& log);
}  // namespace standin
