#pragma once
// A TCP peer on 127.0.0.1 that takes one HTTP request whole (headers and the body the
// Content-Length announces), keeps listening a moment for anything sent beyond it, then
// answers with exactly the given bytes (or nothing) and closes. Every wait is bounded.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace test
{
class RawHttpPeer
{
public:
    RawHttpPeer() = default;
    ~RawHttpPeer();
    RawHttpPeer(const RawHttpPeer&) = delete;
    RawHttpPeer& operator=(const RawHttpPeer&) = delete;

    bool Start(const std::string& answer);
    uint16_t Port() const { return m_Port; }
    // Stops listening; afterwards the counts and the request are final.
    void Stop();
    int Connections() const { return m_Connections.load(); }
    // Everything received on the first connection.
    std::string Request();

private:
    void Serve();
    void Exchange(int connection);

    int m_Listener = -1;
    uint16_t m_Port = 0;
    std::string m_Answer;
    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_Connections{0};
    std::mutex m_Lock;
    std::string m_Request;
};
}  // namespace test
