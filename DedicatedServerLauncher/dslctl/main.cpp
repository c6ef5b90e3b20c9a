// dslctl: the launcher of one installation, operated from a shell or a script through
// its control interface.

#include <curl/curl.h>

#include <iostream>
#include <string>
#include <vector>

#include "dslctl/CtlArguments.h"
#include "dslctl/CtlSession.h"
#include "dslctl/CtlSystem.h"
#include "dslctl/LauncherLocator.h"
#include "dslctl/LogCommands.h"
#include "dslctl/ServerCommands.h"
#include "dslctl/SettingsCommands.h"

namespace
{
// Sends each command to its runner. Help is answered in main before any session exists, so e_Help
// here ends as a usage exit.
dslctl::CtlExit RunCommand(dslctl::CtlSession& session, const dslctl::CtlArguments& arguments)
{
    using dslctl::CtlCommand;
    switch (arguments.m_Command)
    {
    case CtlCommand::e_Status: return dslctl::RunStatus(session, arguments.m_Json);
    case CtlCommand::e_Start:
    case CtlCommand::e_Stop:
    case CtlCommand::e_Restart:
    // The four server commands share one runner, which is told which one was asked.
    case CtlCommand::e_Update: return dslctl::RunServerCommand(session, arguments.m_Command);
    case CtlCommand::e_Broadcast: return dslctl::RunBroadcast(session, arguments.m_Message);
    case CtlCommand::e_SettingsGet: return dslctl::RunSettingsGet(session, arguments.m_Key);
    case CtlCommand::e_SettingsSet: return dslctl::RunSettingsSet(session, arguments.m_Assignments);
    case CtlCommand::e_Log: return dslctl::RunLog(session, arguments.m_LogLines, arguments.m_Follow);
    case CtlCommand::e_PanelUrl: return dslctl::RunPanelUrl(session);
    case CtlCommand::e_Help: break;
    }
    return dslctl::CtlExit::e_Usage;
}

// Builds the output context and looks up the launcher's endpoint before any session is opened. A
// missing or stale control file is reported, and the command is not run.
dslctl::CtlExit Run(const dslctl::CtlArguments& arguments)
{
    // Holds both output streams, whether standard error is a terminal, and the base folder
    // resolved from the optional argument.
    dslctl::CtlContext context{std::cout, std::cerr, dslctl::StandardErrorIsTerminal(), dslctl::ResolveBaseFolder(arguments.m_BaseFolder)};
    dsl::ControlEndpoint endpoint;
    switch (dslctl::FindLauncher(context.m_BaseFolder, endpoint))
    {
    case dslctl::LauncherSearch::e_NoFile: return dslctl::ReportNoLauncher(context);
    case dslctl::LauncherSearch::e_StaleFile:
        return dslctl::ReportNoLauncher(context, "its control.json is left from a launcher that no longer runs");
    case dslctl::LauncherSearch::e_Found: break;
    }
    dslctl::CtlSession session(context, endpoint);
    return RunCommand(session, arguments);
}
}  // namespace

int main(int argc, char** argv)
{
    dslctl::CtlArguments arguments;
    std::string problem;
    // argv[0], the program's own path, is left out of the parsed arguments.
    if (!dslctl::ParseCtlArguments(std::vector<std::string>(argv + 1, argv + argc), arguments, problem))
    {
        // The problem comes first, then the full usage text, both on standard error.
        std::cerr << "dslctl: " << problem << "\n\n" << dslctl::UsageText();
        return static_cast<int>(dslctl::CtlExit::e_Usage);
    }
    // Help needs neither libcurl nor a running launcher.
    if (arguments.m_Command == dslctl::CtlCommand::e_Help)
    {
        std::cout << dslctl::UsageText();
        return static_cast<int>(dslctl::CtlExit::e_Done);
    }
    // Before any thread exists, as libcurl asks.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    {
        std::cerr << "dslctl: libcurl could not be started\n";
        return static_cast<int>(dslctl::CtlExit::e_Failed);
    }
    const dslctl::CtlExit exit = Run(arguments);
    // Output is flushed before libcurl is shut down. Cleanup runs whatever exit code Run returned,
    // but not when start-up failed.
    std::cout.flush();
    curl_global_cleanup();
    return static_cast<int>(exit);
}
