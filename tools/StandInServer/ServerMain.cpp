// TarvosSandboxServer-Win64-Test.exe: the stand-in game server.

#include "Common/FileUtils.h"
#include "Common/ProcessUtils.h"
#include "StandInServer/GameServer.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // Run uses this path to find the installation, so without it the server exits with code 1
    // before doing anything else.
    const std::string self = standin::OwnExecutablePath();
    if (self.empty())
    {
        std::fprintf(stderr, "Cannot find the server's own executable path\n");
        return 1;
    }
    std::vector<std::string> arguments = standin::ProgramArguments(argc, argv);
    // Removes the program's name, so Run gets only the switches.
    if (!arguments.empty())
        arguments.erase(arguments.begin());
    standin::GameServer server;
    return server.Run(self, arguments);
}
