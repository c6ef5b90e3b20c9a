/*
 * Fans Server-Sent Events out to every subscriber. Subscribe creates a Stream seeded with a
 * greeting and keeps only a weak pointer to it. Publish and KeepAlive format text, and Send
 * appends that text to each live stream; Close appends an end to all of them. Each Stream is a
 * bounded buffer that the server drains through Take on its own threads, woken through the waker
 * it set. Once a stream has ended, later appends are refused.
 */
#include "Control/EventHub.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace dsl
{
class EventHub::Stream : public EventStream
{
public:
    Stream(std::string first, size_t limit) : m_Pending(std::move(first)), m_Limit(limit) {}

    size_t Take(char* buffer, size_t max, bool& ended) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Copies from the unread part, which is m_Pending from m_Taken on. Once everything is
        // taken the buffer is emptied, so it does not keep growing.
        const size_t count = std::min(max, m_Pending.size() - m_Taken);
        std::memcpy(buffer, m_Pending.data() + m_Taken, count);
        m_Taken += count;
        if (m_Taken == m_Pending.size())
        {
            m_Pending.clear();
            m_Taken = 0;
        }
        // The end is reported only after every pending byte has been taken, so a closed or
        // overflowed stream still delivers what it holds.
        ended = count == 0 && m_Ended;
        return count;
    }

    void SetWaker(std::function<void()> wake) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Wake = std::move(wake);
    }

    // False when the stream has ended (its client fell too far behind, or it was closed).
    bool Append(const std::string& text, bool end)
    {
        std::function<void()> wake;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            if (m_Ended)
                return false;
            // The bound applies to unread bytes. With the default 4 MiB limit, 10 bytes short of 4
            // MiB unread plus 20 new bytes exceeds it, so the new text is dropped and the stream
            // ends.
            if (end || m_Pending.size() - m_Taken + text.size() > m_Limit)
                m_Ended = true;
            else
                m_Pending += text;
            wake = m_Wake;
        }
        // Outside the lock: waking takes the server's locks, which call Take under theirs.
        if (wake)
            wake();
        return !m_Ended;
    }

private:
    std::mutex m_Lock;
    std::string m_Pending;
    size_t m_Taken = 0;
    const size_t m_Limit;
    bool m_Ended = false;
    std::function<void()> m_Wake;
};

std::string EventText(const std::string& name, const std::string& data)
{
    return "event: " + name + "\ndata: " + data + "\n\n";
}

void EventHub::Publish(const std::string& name, const std::string& data)
{
    Send(EventText(name, data));
}

void EventHub::KeepAlive()
{
    Send(": keep-alive\n\n");
}

void EventHub::Send(const std::string& text)
{
    std::vector<std::shared_ptr<Stream>> streams;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        for (const std::weak_ptr<Stream>& weak : m_Streams)
        {
            // Expired streams are dropped from the list while the live ones are collected.
            // Appending happens only after the hub's lock is released.
            if (std::shared_ptr<Stream> stream = weak.lock())
                streams.push_back(std::move(stream));
        }
        m_Streams.assign(streams.begin(), streams.end());
    }
    for (const std::shared_ptr<Stream>& stream : streams)
        stream->Append(text, false);
}

std::shared_ptr<EventStream> EventHub::Subscribe(const std::string& greeting)
{
    auto stream = std::make_shared<Stream>(greeting, m_BacklogLimit);
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Streams.push_back(stream);
    return stream;
}

void EventHub::Close()
{
    std::vector<std::shared_ptr<Stream>> streams;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        for (const std::weak_ptr<Stream>& weak : m_Streams)
        {
            if (std::shared_ptr<Stream> stream = weak.lock())
                streams.push_back(std::move(stream));
        }
        // With the list cleared, later events reach no stream until Subscribe adds a new one.
        m_Streams.clear();
    }
    for (const std::shared_ptr<Stream>& stream : streams)
        stream->Append({}, true);
}

size_t EventHub::StreamCount()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return static_cast<size_t>(std::count_if(m_Streams.begin(), m_Streams.end(), [](const auto& weak) { return !weak.expired(); }));
}
}  // namespace dsl
