#include "ShutdownSignals.h"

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
// A signal that came while no loop was running, for the loop that starts next.
int g_PendingSignal = 0;
std::atomic<DedicatedServerLauncher*> g_Launcher{nullptr};
std::function<void()> g_Reload;

void OnShutdownSignal(int signalNumber)
{
    if (signalNumber == SIGHUP)
    {
        std::function<void()> reload;
        {
            std::lock_guard<std::mutex> lock(g_Lock);
            reload = g_Reload;
        }
        if (reload)
            reload();
        return;
    }
    if (signalNumber == SIGINT)
    {
        if (DedicatedServerLauncher* launcher = g_Launcher.load())
            launcher->RequestShutdown();
    }
    std::function<void(int)> quitter;
    {
        std::lock_guard<std::mutex> lock(g_Lock);
        quitter = g_Quitter;
        if (!quitter)
            g_PendingSignal = signalNumber;
    }
    if (quitter)
        quitter(signalNumber);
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

void SetReloadHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    g_Reload = std::move(handler);
}

void SetLoopQuitter(std::function<void(int)> quitter)
{
    int pending = 0;
    {
        std::lock_guard<std::mutex> lock(g_Lock);
        g_Quitter = quitter;
        std::swap(pending, g_PendingSignal);
    }
    // A request to end that came during start-up ends the loop as soon as it runs.
    if (quitter && pending != 0)
        quitter(pending);
}
}  // namespace dsl
