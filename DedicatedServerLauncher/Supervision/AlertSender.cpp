/*
 * Posts alerts to a webhook from one background thread. Configure checks and stores the address,
 * Send queues an alert and wakes the thread, and Run takes alerts one at a time, delivers each
 * with retries and counts the outcome. The queue, address, flags and counters all sit under
 * m_Lock, which is released during a transfer; m_Busy stays set meanwhile, so WaitUntilIdle does
 * not report idle while the last alert is still being sent.
 */
#include "Supervision/AlertSender.h"

#include <nlohmann/json.hpp>

#include "Debug/Logger.h"
#include "IO/URLLoader.h"
#include "String/StringUtils.h"
#include "Threads/Thread.h"

namespace dsl
{
namespace
{
template <typename... Args>
void AlertLog(cv::DebugLevel level, const char* format, const Args&... args)
{
    CV_LOG(level, cv::e_DedicatedServerLauncher, format, args...);
}

std::string IsoTime(cv::PreciseTime at)
{
    char text[32];
    cv::FormatTime(at, text, sizeof(text), false, "%Y-%m-%dT%H:%M:%SZ");
    return text;
}
}  // namespace

std::string AlertJson(const Alert& alert)
{
    const nlohmann::json body = {
        {"event", alert.m_Event}, {"server", alert.m_Server}, {"time", IsoTime(alert.m_At)},
        {"text", alert.m_Text},   {"content", alert.m_Text},
    };
    // Bytes that are not UTF-8 (a server name typed on another system) become U+FFFD
    // instead of making the whole alert unsendable.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string WebhookHost(const std::string& url)
{
    size_t start = 0;
    if (cv::StartsWithNoCase(url, "http://"))
        start = 7;
    else if (cv::StartsWithNoCase(url, "https://"))
        start = 8;
    else
        return {};
    // The host part runs to the first '/', '?' or '#', or to the end of the address; a port stays
    // with it.
    const size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // A user and password before the host are secrets too.
    const size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    return authority;
}

AlertSender::AlertSender(const Limits& limits) : m_Limits(limits)
{
    m_Thread = std::thread([this] { Run(); });
}

AlertSender::~AlertSender()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Stopping = true;
    }
    m_Changed.notify_all();
    m_Thread.join();
}

void AlertSender::Configure(const std::string& url)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    const std::string usable = WebhookHost(url).empty() ? std::string() : url;
    // Compared with the address as given, not the usable one, so repeating a refused address logs
    // nothing and leaves m_Url as it is.
    if (url == m_ConfiguredUrl)
        return;
    m_ConfiguredUrl = url;
    if (!url.empty() && usable.empty())
        AlertLog(cv::e_DataError, "The webhook address is not an http:// or https:// address: no alerts are sent");
    else if (!usable.empty())
        AlertLog(cv::e_Important, "Alerts go to a webhook on %s", WebhookHost(usable));
    m_Url = usable;
}

void AlertSender::Send(Alert alert)
{
    std::unique_lock<std::mutex> lock(m_Lock);
    // With no usable address the alert is discarded and is not counted as dropped.
    if (m_Url.empty())
        return;
    if (m_Queue.size() >= m_Limits.m_QueueLimit)
    {
        m_Queue.pop_front();
        ++m_Dropped;
        AlertLog(cv::e_DataError, "The alert queue is full: the oldest alert was dropped (%llu dropped so far)",
                 static_cast<unsigned long long>(m_Dropped));
    }
    m_Queue.push_back(std::move(alert));
    // Unlocked before notifying, so the woken thread does not at once block on the lock.
    lock.unlock();
    m_Changed.notify_all();
}

void AlertSender::Run()
{
    cv::SetCurrentThreadName("Alert Sender Thread");
    std::unique_lock<std::mutex> lock(m_Lock);
    for (;;)
    {
        m_Changed.wait(lock, [this] { return m_Stopping || !m_Queue.empty(); });
        // A stop returns with alerts still queued; they are neither sent nor counted.
        if (m_Stopping)
            return;
        const Alert alert = std::move(m_Queue.front());
        m_Queue.pop_front();
        // Copied, so a Configure during the transfer does not change where this alert goes.
        const std::string url = m_Url;
        // Set before unlocking: the queue may now be empty, and WaitUntilIdle must still wait for
        // this transfer.
        m_Busy = true;
        lock.unlock();
        const std::string body = AlertJson(alert);
        bool delivered = false;
        std::chrono::milliseconds pause = m_Limits.m_FirstPause;
        // With the defaults (3 tries, 2000 ms) the sequence is: try, wait 2 s, try, wait 4 s, try,
        // with no wait after the last. With m_Tries at 0 or below nothing is tried and the alert
        // counts as failed.
        for (int attempt = 1; attempt <= m_Limits.m_Tries && !delivered; ++attempt)
        {
            delivered = Deliver(url, body);
            if (delivered || attempt == m_Limits.m_Tries)
                break;
            lock.lock();
            // The pause waits on m_Changed so the destructor can cut it short; a Send's notify
            // finds the predicate false, and the wait goes on.
            const bool stopping = m_Changed.wait_for(lock, pause, [this] { return m_Stopping; });
            lock.unlock();
            // A stop ends the retries; the alert then counts as failed before Run returns.
            if (stopping)
                break;
            pause *= 2;
        }
        lock.lock();
        m_Busy = false;
        if (delivered)
            ++m_Delivered;
        else
        {
            ++m_Failed;
            AlertLog(cv::e_DataError, "The '%s' alert could not be sent to %s", alert.m_Event, WebhookHost(url));
        }
        m_Changed.notify_all();
    }
}

bool AlertSender::Deliver(const std::string& url, const std::string& body)
{
    // A new loader for each try. Only a 2xx answer counts; a transfer that fails outright gives
    // false.
    cv::URLLoader loader;
    loader.RestrictToWeb();
    loader.SetConnectTimeout(m_Limits.m_TimeoutSeconds);
    loader.SetTimeout(m_Limits.m_TimeoutSeconds);
    loader.AddHeader("Content-Type", "application/json");
    loader.SetPostData(body);
    if (!loader.Get(url))
        return false;
    const int32_t code = loader.GetResponseCode();
    return code >= 200 && code < 300;
}

uint64_t AlertSender::DeliveredCount() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Delivered;
}

uint64_t AlertSender::FailedCount() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Failed;
}

uint64_t AlertSender::DroppedCount() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Dropped;
}

bool AlertSender::WaitUntilIdle(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_Lock);
    return m_Changed.wait_for(lock, limit, [this] { return m_Queue.empty() && !m_Busy; });
}
}  // namespace dsl
