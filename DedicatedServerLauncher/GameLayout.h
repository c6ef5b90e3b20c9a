#pragma once
// Names and places fixed by the game server's installation and by SteamCMD.
// They are the game's and SteamCMD's own names, kept verbatim.

namespace dsl
{
// The launcher's own folder and its content.
constexpr const char* LAUNCHER_BaseFolderName = "DedicatedServerLauncher/";
constexpr const char* LAUNCHER_LogFolderName = "Logs/";
constexpr const char* LAUNCHER_DefaultGameFolder = "TarvosDriftlandsDedicatedServer";

// SteamCMD, kept in the base folder.
constexpr const char* STEAMCMD_FileName = "steamcmd.exe";
// SteamCMD's standard output and error, appended to in the launcher's log folder.
constexpr const char* STEAMCMD_OutputFile = "SteamCMD.txt";
constexpr const char* STEAMCMD_WorkshopContentFolder = "steamapps/workshop/content/";

// The game server's installation, below the server folder.
constexpr const char* GAME_StarterExecutable = "TarvosSandboxServer.exe";
constexpr const char* GAME_BinariesFolder = "TarvosSandbox/Binaries/Win64/";
constexpr const char* GAME_ServerExecutableName = "TarvosSandboxServer-Win64-Test.exe";
constexpr const char* GAME_EngineLibraryName = "Corvane.dll";
constexpr const char* GAME_SavedFolder = "TarvosSandbox/Saved/";
constexpr const char* GAME_ModsFolder = "TarvosSandbox/Mods/";

// Below the Saved folder.
constexpr const char* GAME_LogFile = "Logs/TarvosSandbox.log";
constexpr const char* GAME_ConfigFolder = "Config/WindowsServer/";
constexpr const char* GAME_EngineIni = "Config/WindowsServer/Engine.ini";
constexpr const char* GAME_ServerSettingsIni = "Config/WindowsServer/ServerSettings.ini";
constexpr const char* GAME_GameIni = "Config/WindowsServer/Game.ini";
constexpr const char* GAME_SaveDatabase = "game.db";

// Below the Mods folder.
constexpr const char* GAME_ModListFile = "modlist.txt";

// The engine library's version exports.
constexpr const char* GAME_VersionExport = "GetDebugVersionInformation";
constexpr const char* GAME_FreeVersionExport = "FreeDebugVersionInformation";
}  // namespace dsl
