#pragma once
// Server-Sent Events for every client of the control interface: what is published goes
// to each open stream. A stream that does not take its events (a client that reads too
// slowly) is ended rather than allowed to hold more than its bound.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Control/ControlHttpServer.h"

namespace dsl
{
class EventHub
{
public:
    explicit EventHub(size_t streamBacklogBytes = 4u << 20) : m_BacklogLimit(streamBacklogBytes) {}

    // "event: <name>\ndata: <data>\n\n" to every stream; data must hold no line break
    // (JSON text as dumped holds none).
    void Publish(const std::string& name, const std::string& data);
    // A comment line, so that proxies and clients see the stream alive.
    void KeepAlive();
    // A new stream; what it gets first is `greeting` (the current state), then every event.
    std::shared_ptr<EventStream> Subscribe(const std::string& greeting);
    // Ends every stream.
    void Close();
    size_t StreamCount();

private:
    class Stream;
    void Send(const std::string& text);

    const size_t m_BacklogLimit;
    std::mutex m_Lock;
    std::vector<std::weak_ptr<Stream>> m_Streams;
};

// "event: name\ndata: data\n\n".
std::string EventText(const std::string& name, const std::string& data);
}  // namespace dsl
