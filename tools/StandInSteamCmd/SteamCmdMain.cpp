// steamcmd.exe: the stand-in SteamCMD. It takes the launcher's command line, installs the
// stand-in server and the Workshop items it names, logs every step to steamcmd.log beside
// itself, and quits. Switches for tests: StandInSteamCmd.cfg beside it, or the environment.

#include "Common/FileUtils.h"
#include "Common/LogFile.h"
#include "Common/SwitchSet.h"
#include "Common/TextUtils.h"
#include "StandInSteamCmd/EmbeddedPayload.h"
#include "StandInSteamCmd/StandInInstaller.h"
#include "StandInSteamCmd/SteamCmdRequest.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace
{
// A rejected command line gets its own exit code, 2, kept apart from the 1 of a failed or hung
// run.
constexpr int STEAMCMD_ExitSuccess = 0;
constexpr int STEAMCMD_ExitFailure = 1;
constexpr int STEAMCMD_ExitBadCommandLine = 2;
constexpr int64_t STEAMCMD_LongestDelayMs = 3600 * 1000;

// Rebuilds the command line for the log, wrapping empty arguments and arguments with spaces in
// double quotes. For example, {"+login", "", "a b"} becomes +login "" "a b". The whole line is
// then escaped for the log.
std::string QuotedCommandLine(const std::vector<std::string>& arguments)
{
    std::string line;
    for (const std::string& argument : arguments)
    {
        if (!line.empty())
            line += ' ';
        const bool quote = argument.empty() || argument.find(' ') != std::string::npos;
        line += quote ? "\"" + argument + "\"" : argument;
    }
    return standin::EscapeForLog(line);
}

// Switches come from StandInSteamCmd.cfg when it can be read, then from STANDIN_STEAMCMD_MODE and
// STANDIN_STEAMCMD_DELAY_MS under the names Mode and DelayMs.
standin::SwitchSet LoadSwitches(const std::string& folder, standin::LogFile& log)
{
    standin::SwitchSet switches;
    std::string text;
    std::string error;
    if (standin::ReadWholeFile(folder + "StandInSteamCmd.cfg", text, error))
        switches.AddLines(text);
    switches.AddEnvironment("STANDIN_STEAMCMD_MODE", "Mode");
    switches.AddEnvironment("STANDIN_STEAMCMD_DELAY_MS", "DelayMs");
    return switches;
}

// Sleeps for DelayMs before any work is done. A value that is not a number, or lies outside 0 to
// one hour, is logged and skipped.
void Delay(const standin::SwitchSet& switches, standin::LogFile& log)
{
    const std::string text = switches.Get("DelayMs");
    if (text.empty())
        return;
    int64_t milliseconds = 0;
    if (!standin::ParseInt(text, 0, STEAMCMD_LongestDelayMs, milliseconds))
    {
        log.Printf("Ignoring DelayMs=%s: not a number of milliseconds up to %lld", standin::EscapeForLog(text).c_str(),
                   static_cast<long long>(STEAMCMD_LongestDelayMs));
        return;
    }
    log.Printf("Delaying %lld ms (DelayMs)", static_cast<long long>(milliseconds));
    // 2500 ms becomes 2 s and 500000000 ns. On EINTR, nanosleep writes the time still left into
    // `left`, so the loop sleeps only the remainder.
    timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>((milliseconds % 1000) * 1000000)};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR)
    {
    }
}

// An absolute path (leading '/') is kept as it is. Anything else is appended to ownFolder by plain
// concatenation, so "server" with ownFolder /opt/steamcmd/ becomes /opt/steamcmd/server.
std::string ResolveInstallFolder(const std::string& folder, const std::string& ownFolder)
{
    // Like SteamCMD, a relative folder is taken below SteamCMD's own folder.
    if (!folder.empty() && folder.front() == '/')
        return folder;
    return ownFolder + folder;
}
}  // namespace

int main(int argc, char** argv)
{
    const std::string self = standin::OwnExecutablePath();
    const std::string ownFolder = standin::FolderOf(self);
    standin::LogFile log;
    std::string error;
    // A log that cannot be opened is reported on stderr only, and the run goes on.
    if (!log.Open(ownFolder + "steamcmd.log", standin::LogOpenMode::e_Append, error))
        std::fprintf(stderr, "steamcmd.exe: %s\n", error.c_str());

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    log.Printf("Stand-in SteamCMD started: %s", QuotedCommandLine(arguments).c_str());

    standin::SteamCmdRequest request;
    // The command line is checked before the switches are read, so a bad line is rejected with
    // exit code 2 whatever Mode says.
    if (!standin::ParseSteamCmdCommandLine(arguments, request, error))
    {
        log.Printf("Command line rejected: %s", error.c_str());
        std::fprintf(stderr, "steamcmd.exe: command line rejected: %s\n", error.c_str());
        return STEAMCMD_ExitBadCommandLine;
    }

    // Standard output speaks as SteamCMD does; the launcher keeps it for the operator.
    std::printf("Steam Console Client (stand-in)\n");
    // Flushed here so the banner reaches the launcher before a delay or a hang.
    std::fflush(stdout);
    const standin::SwitchSet switches = LoadSwitches(ownFolder, log);
    Delay(switches, log);
    const std::string mode = switches.Get("Mode");
    // Mode is compared without regard to case. fail, hang and noinstall each end the run before
    // anything is installed.
    if (standin::EqualsNoCase(mode, "fail"))
    {
        log.Line("Failing without installing (Mode=fail)");
        std::printf("Error! App '%s' state is 0x202 after update job.\n", request.m_AppId.c_str());
        return STEAMCMD_ExitFailure;
    }
    if (standin::EqualsNoCase(mode, "hang"))
    {
        // A SteamCMD whose update service stopped answering: no output, no files, for
        // up to an hour.
        log.Line("Hanging without output (Mode=hang)");
        // Sleeps an hour in all, resuming after interrupts, and then reports failure.
        timespec left{3600, 0};
        while (::nanosleep(&left, &left) != 0 && errno == EINTR)
        {
        }
        return STEAMCMD_ExitFailure;
    }
    if (standin::EqualsNoCase(mode, "noinstall"))
    {
        log.Line("Quitting without installing (Mode=noinstall)");
        return STEAMCMD_ExitSuccess;
    }
    // An empty Mode or normal goes on to the install. Any other value is logged and treated as
    // normal.
    if (!mode.empty() && !standin::EqualsNoCase(mode, "normal"))
        log.Printf("Ignoring unknown Mode=%s", standin::EscapeForLog(mode).c_str());

    if (request.m_InstallFolderAfterLogin)
        log.Line("Please use force_install_dir before logon!");
    log.Printf("Login: %s", request.m_Login.c_str());
    const std::string installFolder = ResolveInstallFolder(request.m_InstallFolder, ownFolder);
    log.Printf("Install folder: %s", standin::EscapeForLog(installFolder).c_str());
    bool succeeded = true;
    if (request.m_AppUpdate)
    {
        log.Printf("Updating app %s -beta %s (%s)", request.m_AppId.c_str(),
                   request.m_HasBranch ? standin::EscapeForLog(request.m_Branch).c_str() : "<none>",
                   request.m_Validate ? "validate" : "no validate");
        // Only an explicit windows platform selects the Windows payload; otherwise Linux is used.
        // The Windows payload may be empty, and InstallServer then fails.
        const bool windows = request.m_Platform == standin::ServerPlatform::e_Windows;
        // InstallServer is called before the &&, so it runs even after an earlier step failed. The
        // same holds for each Workshop item below, so every item is attempted.
        succeeded = standin::InstallServer(installFolder, windows ? standin::g_WindowsPayload : standin::g_LinuxPayload, log) && succeeded;
    }
    for (const standin::WorkshopItem& item : request.m_WorkshopItems)
        succeeded = standin::DownloadWorkshopItem(installFolder, item, log) && succeeded;

    log.Line(succeeded ? "Done" : "Done with errors");
    // The SteamCMD-style result line is printed only when an app was updated. A run with only
    // Workshop items reports through the exit code and the log.
    if (request.m_AppUpdate)
        std::printf(succeeded ? "Success! App '%s' fully installed.\n" : "Error! App '%s' state is 0x602 after update job.\n",
                    request.m_AppId.c_str());
    return succeeded ? STEAMCMD_ExitSuccess : STEAMCMD_ExitFailure;
}
