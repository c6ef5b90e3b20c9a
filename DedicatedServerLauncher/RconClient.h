#pragma once
// The launcher's remote-console client: one short exchange per broadcast (connect,
// authenticate, one command, one reply, close) in the Source RCON packet format.
// Connection failures are logged (DedicatedServerLauncher, DATAERROR); packet problems
// are written to the standard error stream.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "RconPacket.h"
#include "RconSocket.h"

namespace dsl
{
// How long connecting, sending one packet and reading one packet may each take. The
// exchange runs on the window's thread, which does not answer meanwhile.
constexpr std::chrono::milliseconds RCON_TimeLimit{5000};

class RconClient
{
public:
    // Linux needs no socket library started, so there is no failure to report here.
    explicit RconClient(std::chrono::milliseconds timeLimit = RCON_TimeLimit);
    ~RconClient();
    RconClient(const RconClient&) = delete;
    RconClient& operator=(const RconClient&) = delete;

    // Closes a connection left open, then connects to the first address of host:port.
    bool Connect(const std::string& host, const std::string& port);
    // Sends one packet with the launcher's request id. A body longer than
    // RCON_MaxBodySize is not sent.
    bool SendPacket(int32_t type, const std::string& body);
    // Reads exactly one packet, however many pieces it arrives in; bytes of a following
    // packet stay for the next read. Nothing when the packet is malformed, the peer
    // closed, or the packet was not whole within the time limit.
    std::optional<RconPacket> ReadPacket();
    // Sends the command and reads its reply, which must carry the launcher's request id.
    // A reply with a body is logged.
    bool ExecuteCommand(const std::string& command);
    void Close();
    bool IsConnected() const { return m_Socket.IsOpen(); }

private:
    RconSocket::Deadline NextDeadline() const;
    void DiscardPending(RconSocket::Deadline deadline);

    RconSocket m_Socket;
    std::chrono::milliseconds m_TimeLimit;
    std::array<uint8_t, RCON_SendBufferBytes> m_SendBuffer{};
    std::array<uint8_t, RCON_ReceiveBufferBytes> m_ReceiveBuffer{};
};

// Where the game server's remote console is, as saved in its settings.
struct RconTarget
{
    bool m_Enabled = false;
    std::string m_Host;
    int32_t m_Port = 0;
    std::string m_Password;
};

// Sends "broadcast <message>" to every player: the whole exchange, on the calling
// thread. False when RCON is disabled, the message is empty, the password is wrong or
// anything in the exchange failed; nothing is shown to the operator.
bool BroadcastRconMessage(const RconTarget& target, const std::string& message);
// The same with another time limit for each step (tests use short ones).
bool BroadcastRconMessage(const RconTarget& target, const std::string& message, std::chrono::milliseconds timeLimit);
}  // namespace dsl
