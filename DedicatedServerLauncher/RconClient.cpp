/*
 * Runs one remote-console exchange over an RconSocket. Packets are built by EncodeRconPacket in a
 * fixed send buffer. Replies are received piece by piece into a fixed receive buffer, and
 * ParseRconPacket checks them after each piece. Each connect, send and read gets its own deadline:
 * the time limit counted from when that step starts. BroadcastRconMessage drives the order the
 * server needs: connect, send the password, read the answer (skipping one response-value packet),
 * send the broadcast command, read its reply, close.
 */
#include "RconClient.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "Debug/Logger.h"

namespace dsl
{
namespace
{
int AsPrintfInt(size_t value)
{
    // Clamps, so a size beyond INT_MAX prints as INT_MAX rather than as a negative %d.
    return static_cast<int>(std::min<size_t>(value, INT_MAX));
}

// Tells on the standard error stream why a read ended before its packet was whole.
// `have` bytes had arrived; `parsed` is what they showed.
void ReportIncompletePacket(RconReceiveStatus status, size_t have, const RconParseResult& parsed,
                            std::chrono::milliseconds timeLimit)
{
    // Enough bytes for the size field means the parser already knew the packet's declared size,
    // which the messages then quote.
    const bool sizeKnown = have >= RCON_SizeFieldBytes;
    switch (status)
    {
    case RconReceiveStatus::e_TimedOut:
        std::fprintf(stderr, "Warning: no complete packet within %d ms (%d bytes received).\n",
                     static_cast<int>(timeLimit.count()), AsPrintfInt(have));
        return;
    case RconReceiveStatus::e_Closed:
        if (have == 0)
        {
            std::fprintf(stderr, "Connection lost.\n");
        }
        else if (!sizeKnown)
        {
            std::fprintf(stderr, "Error: recv() failed. Invalid packet size (%d).\n", AsPrintfInt(have));
        }
        else
        {
            // Compares what arrived after the size field with the declared size.
            std::fprintf(stderr, "Warning: recv() return value (%d) does not match expected packet size (%d).\n",
                         AsPrintfInt(have - RCON_SizeFieldBytes), parsed.m_Size);
            std::fprintf(stderr, "Connection lost.\n");
        }
        return;
    case RconReceiveStatus::e_Failed:
    case RconReceiveStatus::e_Received:
        // No byte count is reported for these statuses, so -1 is printed in its place.
        if (!sizeKnown)
            std::fprintf(stderr, "Error: recv() failed. Invalid packet size (%d).\n", -1);
        else
            std::fprintf(stderr, "Warning: recv() return value (%d) does not match expected packet size (%d).\n", -1,
                         parsed.m_Size);
        return;
    }
}
}  // namespace

RconClient::RconClient(std::chrono::milliseconds timeLimit) : m_TimeLimit(timeLimit)
{
}

RconClient::~RconClient()
{
    Close();
}

RconSocket::Deadline RconClient::NextDeadline() const
{
    // Taken when each step starts, so the limit bounds every step on its own, not the exchange as
    // a whole.
    return std::chrono::steady_clock::now() + m_TimeLimit;
}

bool RconClient::Connect(const std::string& host, const std::string& port)
{
    switch (m_Socket.Connect(host, port, NextDeadline()))
    {
    case RconConnectStatus::e_Connected:
        return true;
    case RconConnectStatus::e_ResolveFailed:
        CV_LOG(cv::e_DataError, cv::e_DedicatedServerLauncher, "getaddrinfo failed hostname resolution for Rcon access on host %s:%s",
               host, port);
        return false;
    case RconConnectStatus::e_SocketFailed:
        CV_LOG(cv::e_DataError, cv::e_DedicatedServerLauncher, "Failed creating Rcon socket");
        return false;
    case RconConnectStatus::e_ConnectFailed:
        CV_LOG(cv::e_DataError, cv::e_DedicatedServerLauncher, "Failed connecting to the Game Server Rcon socket");
        return false;
    }
    // Reached only for a status outside the listed ones.
    return false;
}

bool RconClient::SendPacket(int32_t type, const std::string& body)
{
    // Checked before encoding, so an over-long body is refused without touching the socket.
    if (body.size() > RCON_MaxBodySize)
    {
        std::fprintf(stderr, "Warning: Command string too long (%d). Maximum allowed: %d.\n", AsPrintfInt(body.size()),
                     AsPrintfInt(RCON_MaxBodySize));
        return false;
    }
    const size_t length = EncodeRconPacket(type, body, m_SendBuffer.data(), m_SendBuffer.size());
    // A zero length from the encoder is taken as failure, and nothing is sent.
    if (length == 0)
        return false;
    return m_Socket.SendAll(m_SendBuffer.data(), length, NextDeadline());
}

std::optional<RconPacket> RconClient::ReadPacket()
{
    // One deadline covers the whole packet, however many receives it takes.
    const RconSocket::Deadline deadline = NextDeadline();
    size_t have = 0;
    for (;;)
    {
        RconPacket packet;
        // Parses again from the start of the buffer with the have bytes so far. The first pass,
        // with none, tells how many bytes to ask for.
        const RconParseResult parsed = ParseRconPacket(m_ReceiveBuffer.data(), have, packet);
        if (parsed.m_Status == RconParseStatus::e_Complete)
            return packet;
        if (parsed.m_Status == RconParseStatus::e_InvalidSize)
        {
            std::fprintf(stderr, "Warning: invalid packet size (%d). Must over 10 and less than %d.\n", parsed.m_Size,
                         RCON_MaxPacketSize);
            // The bad packet's remainder is drained so it is not read as the start of the next
            // packet.
            DiscardPending(deadline);
            return std::nullopt;
        }
        // Ask for no more than this packet still lacks: whatever follows it belongs to
        // the next read. The parser never needs more than the buffer holds.
        size_t received = 0;
        const RconReceiveStatus status = m_Socket.Receive(m_ReceiveBuffer.data() + have, parsed.m_Needed - have, deadline, received);
        if (status != RconReceiveStatus::e_Received)
        {
            // A timeout, a close or a failure ends the read, and the bytes gathered so far are
            // dropped.
            ReportIncompletePacket(status, have, parsed, m_TimeLimit);
            return std::nullopt;
        }
        have += received;
    }
}

void RconClient::DiscardPending(RconSocket::Deadline deadline)
{
    // One bounded read: the rest of a malformed packet, if it came along, is dropped.
    size_t received = 0;
    // Drained bytes are written over the receive buffer and are never parsed.
    if (m_Socket.Receive(m_ReceiveBuffer.data(), RCON_MaxPacketSize, deadline, received) == RconReceiveStatus::e_Closed)
        std::fprintf(stderr, "Connection lost.\n");
}

bool RconClient::ExecuteCommand(const std::string& command)
{
    if (!SendPacket(RCON_TypeCommand, command))
        return false;
    const std::optional<RconPacket> reply = ReadPacket();
    // A reply with another request id counts as failure even though a packet came back.
    if (!reply || reply->m_RequestId != RCON_RequestId)
        return false;
    if (!reply->m_Body.empty())
        CV_LOG(cv::e_DataError, cv::e_DedicatedServerLauncher, "Sent RCON command '%s', received '%s' back", command, reply->m_Body);
    return true;
}

void RconClient::Close()
{
    m_Socket.Close();
}

bool BroadcastRconMessage(const RconTarget& target, const std::string& message)
{
    return BroadcastRconMessage(target, message, RCON_TimeLimit);
}

bool BroadcastRconMessage(const RconTarget& target, const std::string& message, std::chrono::milliseconds timeLimit)
{
    // Checked before any connection is made, so these cases cause no network traffic.
    if (!target.m_Enabled || message.empty())
        return false;

    RconClient client(timeLimit);
    if (!client.Connect(target.m_Host, std::to_string(target.m_Port)))
        return false;
    // The password goes in an auth packet. Any early return leaves closing the socket to the
    // client's destructor.
    if (!client.SendPacket(RCON_TypeAuth, target.m_Password))
        return false;
    std::optional<RconPacket> answer = client.ReadPacket();
    // Source servers send an empty response value ahead of the authentication answer;
    // the answer is the packet after it.
    if (answer && answer->m_Type == RCON_TypeResponseValue)
        answer = client.ReadPacket();
    // A missing answer or the wrong-password id ends the exchange; any other id counts as
    // authenticated.
    if (!answer || answer->m_RequestId == RCON_WrongPasswordId)
        return false;
    const bool result = client.ExecuteCommand("broadcast " + message);
    client.Close();
    return result;
}
}  // namespace dsl
