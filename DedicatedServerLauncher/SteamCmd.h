#pragma once
// SteamCMD: written out from the launcher's own resource when missing, then started with
// the one command line that installs or updates the server on its branch and downloads
// the listed Workshop items. Nobody waits for it: the supervisor sees it run and finish.

#include <cstdint>
#include <string>

namespace dsl
{
struct SteamCmdRequest
{
    std::string m_BaseFolder;  // ends with a separator
    std::string m_GameFolder;
    std::string m_SteamCmdPath;
    int32_t m_ServerAppId;
    int32_t m_ClientAppId;
    std::string m_Branch;  // empty for the default branch
    std::string m_ModList;  // comma-separated entries; only the Workshop ids are downloaded
    bool m_Validate;
    // SteamCMD's standard output and error are appended here, after a line with the time
    // and the command line; empty: not kept.
    std::string m_OutputFile;
    // Ask for the Windows build: the command line then begins with
    // "+@sSteamCmdForcePlatformType windows".
    bool m_WindowsPlatform = false;
    // SteamCMD is a program of the operator's (a packaged steamcmd, Valve's steamcmd.sh):
    // nothing is written out for it.
    bool m_OperatorsSteamCmd = false;
};

// The argument string handed to SteamCMD; it starts with a blank.
std::string BuildSteamCmdArguments(const SteamCmdRequest& request);

// Writes the embedded SteamCMD to its path (mode 0755) when nothing is there; an
// existing file is used as it is. False (logged) when it could not be written.
bool EnsureSteamCmdPresent(const std::string& baseFolder, const std::string& steamCmdPath);

// Makes sure SteamCMD exists (written out unless it is the operator's own) and starts
// it without waiting; outGroup receives its process group. The validation request is
// used up by the attempt, also when the start then fails. False when SteamCMD could not
// be written out or started; a failed start also shows a message box.
bool RunSteamCmd(SteamCmdRequest& request, uint32_t* outGroup = nullptr);
}  // namespace dsl
