/*
 * Picks loopback ports for a scratch server and writes its three INI files with CR LF line ends.
 * The game port is a UDP port whose successor is also free. The query port is a different UDP
 * port, and the RCON port is a TCP port. Each INI key is written under its own repeated section
 * header.
 */
#include "Support/Launcher/ServerInstallation.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

#include "Support/FreePort.h"
#include "Support/TestSupport.h"

namespace test
{
namespace
{
bool UdpFree(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // The address is zero, so this binds on any local address. Success means the UDP port was free
    // at that moment, and closing the socket at once releases it again.
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return free;
}
}  // namespace

ServerPorts FindFreeServerPorts()
{
    ServerPorts ports;
    std::set<uint16_t> taken;
    // Up to 50 tries. Requiring game < 65534 keeps game + 1 a valid port below 65535.
    for (int attempt = 0; attempt < 50 && ports.m_Game == 0; ++attempt)
    {
        const uint16_t game = FreeLoopbackPort(SOCK_DGRAM);
        if (game != 0 && game < 65534 && UdpFree(game + 1))
            ports.m_Game = game;
    }
    taken = {ports.m_Game, static_cast<uint16_t>(ports.m_Game + 1)};
    // Retries until the query port is nonzero and differs from both the game port and the port
    // after it.
    while (ports.m_Query == 0 || taken.count(ports.m_Query) != 0)
        ports.m_Query = FreeLoopbackPort(SOCK_DGRAM);
    ports.m_Rcon = FreeLoopbackPort(SOCK_STREAM);
    return ports;
}

void WriteInstallationSettings(const std::string& savedFolder, const InstallationSettings& settings)
{
    const std::string config = savedFolder + "Config/WindowsServer/";
    const ServerPorts& ports = settings.m_Ports;
    // Every key is written with its own section header in front of it, even when the section
    // repeats.
    WriteFile(config + "Engine.ini",
              "[OnlineSubsystem]\r\nServerName=Supervisor test server\r\n"
              "[URL]\r\nPort=" + std::to_string(ports.m_Game) + "\r\n"
              "[OnlineSubsystemSteam]\r\nGameServerQueryPort=" + std::to_string(ports.m_Query) + "\r\n"
              "[OnlineSubsystem]\r\nDedicatedServerLauncherMultihomeEnabled=True\r\n"
              "[OnlineSubsystem]\r\nDedicatedServerLauncherMultihomeIP=127.0.0.1\r\n");
    WriteFile(config + "ServerSettings.ini",
              std::string("[ServerSettings]\r\nAdminPassword=admin-secret\r\n") +
                  "[ServerSettings]\r\nDedicatedServerLauncherStartIfNotRunningEnabled=" +
                  (settings.m_StartIfNotRunning ? "True" : "False") + "\r\n" + settings.m_ExtraServerSettings);
    WriteFile(config + "Game.ini", std::string("[RconPlugin]\r\nRconEnabled=") + (settings.m_RconEnabled ? "True" : "False") +
                                       "\r\n[RconPlugin]\r\nRconPort=" + std::to_string(ports.m_Rcon) +
                                       "\r\n[RconPlugin]\r\nRconPassword=" + settings.m_RconPassword + "\r\n");
}

}  // namespace test
