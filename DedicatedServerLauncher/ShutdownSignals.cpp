#include "ShutdownSignals.h"

#include <signal.h>

#include <atomic>
#include <csignal>
#include <mutex>

#include "DedicatedServerLauncher.h"
#include "Win32Toolbox/SignalWatcher.h"

namespace dsl
{
namespace
{
std::mutex g_Lock;
std::function<void(int)> g_Quitter;
std::atomic<DedicatedServerLauncher*> g_Launcher{nullptr};

void OnShutdownSignal(int signalNumber)
{
    if (signalNumber == SIGINT)
    {
        if (DedicatedServerLauncher* launcher = g_Launcher.load())
            launcher->RequestShutdown();
    }
    std::function<void(int)> quitter;
    {
        std::lock_guard<std::mutex> lock(g_Lock);
        quitter = g_Quitter;
    }
    if (quitter)
    {
        quitter(signalNumber);
    }
    else if (signalNumber == SIGTERM)
    {
        ::signal(SIGTERM, SIG_DFL);
        std::raise(SIGTERM);
    }
}
}  // namespace

void InstallShutdownSignals(DedicatedServerLauncher* launcher)
{
    g_Launcher.store(launcher);
    if (launcher != nullptr)
        cv::StartSignalWatcher(OnShutdownSignal);
    else
        cv::StopSignalWatcher();
}

void SetLoopQuitter(std::function<void(int)> quitter)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    g_Quitter = std::move(quitter);
}
}  // namespace dsl
