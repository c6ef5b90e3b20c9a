#pragma once
// A scratch installation for supervisor tests: free loopback ports in its INI files,
// the stand-ins' switches, and a look at the processes running from it.

#include <cstdint>
#include <string>

#include "Support/Processes.h"
#include <sys/types.h>
#include <vector>

namespace test
{
struct ServerPorts
{
    uint16_t m_Game = 0;  // the raw UDP port is the next one
    uint16_t m_Query = 0;
    uint16_t m_Rcon = 0;
};

// Ports that were free on 127.0.0.1 a moment ago, all different.
ServerPorts FindFreeServerPorts();

// The three INI files of an installation whose Saved folder is given: the ports,
// RCON on 127.0.0.1 (multihome) and whatever else the test adds, in launcher style.
struct InstallationSettings
{
    ServerPorts m_Ports;
    bool m_StartIfNotRunning = false;
    bool m_RconEnabled = true;
    std::string m_RconPassword = "rcon-secret";
    std::string m_ExtraServerSettings;  // more "[ServerSettings]" lines, CR LF ended
};
void WriteInstallationSettings(const std::string& savedFolder, const InstallationSettings& settings);
}  // namespace test
