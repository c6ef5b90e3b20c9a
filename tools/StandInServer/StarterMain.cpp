// TarvosSandboxServer.exe: the stand-in server's starter. It starts the server executable
// beside it (TarvosSandbox/Binaries/Win64/) with the same arguments, as a process of its
// own that outlives the starter and whoever started it, and exits.

#include "Common/FileUtils.h"
#include "Common/ProcessUtils.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr const char* STARTER_ServerExecutable = "TarvosSandbox/Binaries/Win64/TarvosSandboxServer-Win64-Test.exe";
}  // namespace

int main(int argc, char** argv)
{
    const std::string self = standin::OwnExecutablePath();
    if (self.empty())
    {
        std::fprintf(stderr, "TarvosSandboxServer.exe: cannot find its own path\n");
        return 1;
    }
    const std::string server = standin::FolderOf(self) + STARTER_ServerExecutable;
    std::vector<std::string> arguments = standin::ProgramArguments(argc, argv);
    if (!arguments.empty())
        arguments.erase(arguments.begin());
    std::string error;
    if (!standin::StartDetachedProgram(server, arguments, error))
    {
        std::fprintf(stderr, "TarvosSandboxServer.exe: cannot start the server '%s': %s\n", server.c_str(), error.c_str());
        return 1;
    }
    return 0;
}
