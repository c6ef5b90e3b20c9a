#pragma once
// The stand-in game server's life: read its settings and mods, hold its ports, answer
// RCON, save the world now and then, and shut down when asked (SIGTERM on Linux, Ctrl+C
// on Windows). Everything runs on one thread around one wait for its sockets, which sleeps
// until something arrives or a timer is due.

#include "Common/LogFile.h"
#include "Common/Socket.h"
#include "StandInServer/RconServer.h"
#include "StandInServer/SaveDatabase.h"
#include "StandInServer/ServerSettings.h"
#include "StandInServer/ServerSwitches.h"
#include "StandInServer/StopSignals.h"

#include <chrono>
#include <string>
#include <vector>

namespace standin
{
class GameServer
{
public:
    GameServer() : m_Rcon(m_Log) {}

    // `executablePath` locates the installation: the server folder is three levels up
    // from the folder of the executable (TarvosSandbox/Binaries/Win64/).
    // Returns the process's exit code.
    int Run(const std::string& executablePath, const std::vector<std::string>& arguments);

private:
    bool Prepare(const std::string& executablePath, const std::vector<std::string>& arguments);
    void LogMods();
    void OpenPorts();
    void Loop();
    int64_t CrashesDone() const;
    void LimitCrashRuns();
    void CrashOnPurpose();
    void HandleStopRequests();
    void ReadUdp(SocketId socket);
    void Shutdown();
    uint64_t SecondsRunning() const;

    std::string m_GameFolder;  // <server folder>/TarvosSandbox/
    std::string m_SavedFolder;
    std::string m_BindAddress;
    LogFile m_Log;
    ServerSettings m_Settings;
    ServerSwitches m_Switches;
    SaveDatabase m_Database;
    RconServer m_Rcon;
    StopSignals m_StopSignals;
    std::vector<UniqueSocket> m_UdpSockets;
    std::chrono::steady_clock::time_point m_Started;
    bool m_StopRequested = false;
};
}  // namespace standin
