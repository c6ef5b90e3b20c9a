#pragma once
// The launcher's own command-line options.

#include <cstdint>
#include <string>

#include "Control/ControlOptions.h"
#include "NetworkDiagnostics.h"

namespace dsl
{
constexpr int32_t LAUNCHER_DefaultServerAppId = DSL_SERVER_APP_ID;
constexpr int32_t LAUNCHER_DefaultClientAppId = DSL_CLIENT_APP_ID;

struct LauncherOptions
{
    std::string m_BaseFolder;       // ends with a separator
    std::string m_GivenBaseFolder;  // -basefolder as the command line spelled it
    std::string m_GameFolder;
    int32_t m_ServerAppId = LAUNCHER_DefaultServerAppId;
    int32_t m_ClientAppId = LAUNCHER_DefaultClientAppId;
    bool m_Headless = false;
    // Where the external address and the port probes come from: a deployment value,
    // replaced by -porttestserver host[:port].
    PortTestServer m_PortTestServer = DefaultPortTestServer();
    // The control interface: 127.0.0.1 with a port the system picks, unless told otherwise.
    ControlOptions m_Control;
    std::string m_ControlProblem;  // a -control or -controltls that could not be used
};

// The characters trimmed from both ends of a game folder.
constexpr const char* LAUNCHER_GameFolderTrimSet = " \t\r\n\\/";

// Scans the arguments in (option, value) pairs as the framework does, applies the
// launcher's options to 'options' and logs each one used. "-headless" is a flag
// without a value and may stand anywhere.
void ParseLauncherOptions(int argc, char** argv, LauncherOptions& options);
}  // namespace dsl
