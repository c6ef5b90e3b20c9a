/*
 * Runs one launcher and makes it reachable to the shutdown signal handlers only while it lives.
 */
#include "DedicatedServerLauncher.h"
#include "ShutdownSignals.h"

namespace
{
dsl::DedicatedServerLauncher* g_Launcher = nullptr;
}

int main(int argc, char** argv)
{
    dsl::DedicatedServerLauncher launcher;
    g_Launcher = &launcher;
    dsl::InstallShutdownSignals(g_Launcher);
    const int exitCode = launcher.Run(argc, argv, nullptr);
    // Undone in the reverse order of setup, before the launcher is destroyed at the end of main.
    dsl::InstallShutdownSignals(nullptr);
    g_Launcher = nullptr;
    return exitCode;
}
