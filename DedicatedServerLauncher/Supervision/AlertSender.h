#pragma once
// Alerts to a webhook: each event is posted as JSON from a thread of its own, so the
// supervisor never waits for a slow or absent receiver. The queue is bounded (the oldest
// alert goes first, counted in the log); each alert is tried a few times with growing
// pauses. Webhook addresses carry secrets: only their host is ever logged.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "Time.h"

namespace dsl
{
struct Alert
{
    std::string m_Event;  // crashed, restarted, paused, stop-forced, steamcmd-stalled, ...
    std::string m_Server;  // the server's name as the operator set it
    std::string m_Text;
    cv::PreciseTime m_At = 0;
};

// {"event": E, "server": S, "time": ISO 8601 UTC, "text": T, "content": T}: "text" and
// "content" make the same body work for the common chat webhooks.
std::string AlertJson(const Alert& alert);
// The host of an http:// or https:// address; empty for anything else.
std::string WebhookHost(const std::string& url);

class AlertSender
{
public:
    struct Limits
    {
        size_t m_QueueLimit = 64;
        int m_Tries = 3;
        long m_TimeoutSeconds = 10;
        std::chrono::milliseconds m_FirstPause{2000};  // doubled after each failed try
    };

    AlertSender() : AlertSender(Limits{}) {}
    explicit AlertSender(const Limits& limits);
    // Stops the thread; an alert still queued is dropped, a transfer under way ends at its time-out.
    ~AlertSender();
    AlertSender(const AlertSender&) = delete;
    AlertSender& operator=(const AlertSender&) = delete;

    // An empty address sends nothing; an address that is not http:// or https:// is
    // refused (logged once per change).
    void Configure(const std::string& url);
    // Queues the alert and returns at once.
    void Send(Alert alert);

    // Alerts delivered (answered 2xx) and given up, for tests and the log.
    uint64_t DeliveredCount() const;
    uint64_t FailedCount() const;
    uint64_t DroppedCount() const;
    // Waits until the queue is empty and no transfer is under way; false at the limit.
    bool WaitUntilIdle(std::chrono::milliseconds limit);

private:
    void Run();
    bool Deliver(const std::string& url, const std::string& body);

    const Limits m_Limits;
    mutable std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::deque<Alert> m_Queue;
    std::string m_ConfiguredUrl;  // as given, to log a change once
    std::string m_Url;            // the usable address; empty sends nothing
    bool m_Busy = false;
    bool m_Stopping = false;
    uint64_t m_Delivered = 0;
    uint64_t m_Failed = 0;
    uint64_t m_Dropped = 0;
    std::thread m_Thread;
};
}  // namespace dsl
