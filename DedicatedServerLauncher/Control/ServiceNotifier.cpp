/*
 * Sends the service manager's notify messages through libsystemd's sd_notify calls. Ready() sends
 * READY=1 only on its first call, Status() sends text only when it differs from the last text
 * sent, and the watchdog ping goes out only when the manager enabled a watchdog for this process.
 */
#include "Control/ServiceNotifier.h"

#include <systemd/sd-daemon.h>

#include <ctime>

namespace dsl
{
namespace
{
uint64_t MonotonicMicroseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}
}  // namespace

void ServiceNotifier::Ready()
{
    if (m_Ready)
        return;
    m_Ready = true;
    sd_notify(0, "READY=1");
}

void ServiceNotifier::Status(const std::string& text)
{
    if (text == m_Status)
        return;
    m_Status = text;
    sd_notifyf(0, "STATUS=%s", text.c_str());
}

void ServiceNotifier::WatchdogStep()
{
    uint64_t interval = 0;
    if (sd_watchdog_enabled(0, &interval) > 0)
        sd_notify(0, "WATCHDOG=1");
}

// The reload start is stamped with the monotonic clock in microseconds: seconds times 1,000,000
// plus nanoseconds divided by 1000.
void ServiceNotifier::Reloading()
{
    // The manager wants the moment the reload began, to tell this reload from the next.
    sd_notifyf(0, "RELOADING=1\nMONOTONIC_USEC=%llu", static_cast<unsigned long long>(MonotonicMicroseconds()));
}

void ServiceNotifier::Reloaded()
{
    // Sends READY=1 whatever m_Ready holds, which ends the reload begun by Reloading().
    sd_notify(0, "READY=1");
}

void ServiceNotifier::Stopping()
{
    sd_notify(0, "STOPPING=1");
}
}  // namespace dsl
