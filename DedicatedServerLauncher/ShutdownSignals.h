#pragma once
// How the interrupt and termination signals reach the launcher.

#include <functional>

namespace dsl
{
class DedicatedServerLauncher;

// SIGINT asks the launcher to shut down (RequestShutdown). Both signals also end
// the running message loop when one has registered how (SetLoopQuitter); with no
// loop running, SIGTERM ends the process as it normally would.
void InstallShutdownSignals(DedicatedServerLauncher* launcher);
void SetLoopQuitter(std::function<void(int signalNumber)> quitter);
}  // namespace dsl
