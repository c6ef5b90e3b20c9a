#pragma once
// Turns the interrupt, termination and hang-up signals into ordinary calls: the signal
// handler only records the signal; a watcher thread makes the call, where
// logging and locking are safe.

#include <functional>

namespace cv
{
using SignalCallback = std::function<void(int signalNumber)>;

// Starts watching SIGINT, SIGTERM and SIGHUP (a service manager's reload); the callback
// runs on the "Signal Watcher Thread" once per signal received. A second call replaces the callback.
bool StartSignalWatcher(SignalCallback callback);
// Restores the default handling and ends the watcher.
void StopSignalWatcher();
}  // namespace cv
