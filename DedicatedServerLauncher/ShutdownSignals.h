#pragma once
// How the interrupt and termination signals reach the launcher.

#include <functional>

namespace dsl
{
class DedicatedServerLauncher;

// SIGINT asks the launcher to shut down (RequestShutdown). Both signals also reach
// the running message loop when one has registered how (SetLoopQuitter); a signal
// that comes before a loop runs is handed to the next loop when it registers.
void InstallShutdownSignals(DedicatedServerLauncher* launcher);
void SetLoopQuitter(std::function<void(int signalNumber)> quitter);
// SIGHUP asks for the settings to be read again (a service manager's reload); the handler
// runs on the signal watcher's thread.
void SetReloadHandler(std::function<void()> handler);
}  // namespace dsl
