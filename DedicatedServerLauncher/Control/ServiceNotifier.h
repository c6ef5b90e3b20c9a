#pragma once
// The service manager's notify protocol (systemd's Type=notify): ready once the first
// poll has run, the status text whenever it changes, the watchdog's heartbeat from the
// one-second step when the manager asks for one, reloading and stopping. Without a
// manager (no NOTIFY_SOCKET) every call does nothing.

#include <cstdint>
#include <string>

namespace dsl
{
class ServiceNotifier
{
public:
    void Ready();
    void Status(const std::string& text);
    // The watchdog keep-alive, when the manager set one (WATCHDOG_USEC for this process).
    void WatchdogStep();
    void Reloading();
    void Reloaded();
    void Stopping();

private:
    bool m_Ready = false;
    std::string m_Status;
};
}  // namespace dsl
