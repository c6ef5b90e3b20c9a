#pragma once
// A remote-console peer on 127.0.0.1 that takes one connection and follows a script, so
// that tests can answer the launcher's client the way a broken or hostile server would:
// in pieces, with wrong sizes, half a packet, or not at all. Every wait is bounded.

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace test
{
struct RconPeerStep
{
    enum class Kind
    {
        e_ReadPacket,       // read one whole packet (size field first) and keep its bytes
        e_Send,             // send the bytes as they are, in one call
        e_Pause,            // let the bytes sent so far go out alone
        e_HoldUntilClosed,  // say nothing until the client closes
    };
    Kind m_Kind;
    std::string m_Bytes;
    std::chrono::milliseconds m_Pause{0};
};

RconPeerStep ReadPacketStep();
RconPeerStep SendStep(const std::string& bytes);
RconPeerStep PauseStep(std::chrono::milliseconds pause = std::chrono::milliseconds(50));
RconPeerStep HoldUntilClosedStep();

// A packet's bytes with the size computed from the body ...
std::string RconBytes(int32_t id, int32_t type, const std::string& body);
// ... or with any size field at all.
std::string RconBytesWithSize(int32_t size, int32_t id, int32_t type, const std::string& body);
std::string LittleEndian32(int32_t value);

class RconTestPeer
{
public:
    // Listens at once; the script runs on its own thread when the connection comes.
    explicit RconTestPeer(std::vector<RconPeerStep> script);
    ~RconTestPeer();
    RconTestPeer(const RconTestPeer&) = delete;
    RconTestPeer& operator=(const RconTestPeer&) = delete;

    uint16_t Port() const { return m_Port; }
    // Waits for the script to end (bounded by its own waits). True when a client came
    // and every step was carried out.
    bool Finish();
    // After Finish: the packets read, whole, and what arrived while holding.
    const std::vector<std::string>& Packets() const { return m_Packets; }
    const std::string& ReceivedWhileHolding() const { return m_Held; }

private:
    void Run();
    bool RunStep(int fd, const RconPeerStep& step);

    std::vector<RconPeerStep> m_Script;
    int m_Listener = -1;
    uint16_t m_Port = 0;
    std::thread m_Thread;
    bool m_Completed = false;
    std::vector<std::string> m_Packets;
    std::string m_Held;
};

// Whether someone has connected to the listening socket (without accepting).
bool HasPendingConnection(int listener);
// A listening TCP socket on 127.0.0.1 with a port of the system's choice; -1 on failure.
int ListenOnLoopback(uint16_t& port, int backlog = 4);
}  // namespace test
