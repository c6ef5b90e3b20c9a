/*
 * Serves RCON clients from the caller's poll loop. The caller appends slots with AppendPollSlots,
 * waits, and then hands the same slots back to HandleEvents. HandleEvents reads and parses
 * packets, answers logins and commands, and flushes queued replies. Clients are only flagged with
 * m_Closed while a round runs and are erased in one pass afterwards, and new connections are
 * accepted last. This keeps slot positions lined up with m_Clients. CloseIdleClients is called
 * separately with the current time.
 */
#include "StandInServer/RconServer.h"

#include "Common/FileUtils.h"
#include "Common/LogFile.h"
#include "Common/TextUtils.h"

#include <algorithm>

namespace standin
{
namespace
{
// Beyond 16 clients, new connections are accepted from the listener but not kept. Pending replies
// over 1 MiB, or 30 seconds with nothing received, cause a drop.
constexpr size_t RCON_MaxClients = 16;
constexpr size_t RCON_MaxPendingOutput = 1024 * 1024;
constexpr auto RCON_IdleLimit = std::chrono::seconds(30);
constexpr int RCON_ListenBacklog = 16;
}  // namespace

bool RconServer::Open(const std::string& address, int port, const RconOptions& options)
{
    // Reopening drops any earlier listener and all its clients before the new options take effect.
    Close();
    m_Options = options;
    if (!IsDottedIpv4(address))
    {
        m_Log.Printf("RCON: cannot listen on '%s': not an IPv4 address", address.c_str());
        return false;
    }
    std::string error;
    UniqueSocket listener = OpenTcpListener(address, port, RCON_ListenBacklog, error);
    if (!listener.IsValid())
    {
        m_Log.Printf("RCON: cannot listen on %s:%d: %s", address.c_str(), port, error.c_str());
        return false;
    }
    m_Listener = std::move(listener);
    m_Log.Printf("RCON listening on %s:%d", address.c_str(), port);
    return true;
}

void RconServer::Close()
{
    // Returns early so that a server that was never opened, including at destruction, logs
    // nothing.
    if (!m_Listener.IsValid() && m_Clients.empty())
        return;
    m_Clients.clear();
    m_Listener.Reset();
    m_Log.Line("RCON closed");
}

void RconServer::AppendPollSlots(std::vector<PollSlot>& slots) const
{
    // The listener, when open, always takes the first slot. It is followed by one slot per client
    // in m_Clients order, and HandleEvents depends on that order.
    if (m_Listener.IsValid())
        slots.push_back({m_Listener.Get()});
    for (const auto& client : m_Clients)
    {
        PollSlot slot{client->m_Socket.Get()};
        // Write interest is asked for only while output is pending, so an idle client does not
        // wake the poll over and over.
        slot.m_WantWrite = !client->m_Output.empty();
        slots.push_back(slot);
    }
}

void RconServer::HandleEvents(const PollSlot* slots, size_t count)
{
    size_t index = 0;
    bool listenerReady = false;
    // With the listener open, client slots start at index 1. Without it they start at 0.
    if (m_Listener.IsValid() && count > 0)
    {
        listenerReady = slots[0].m_Readable;
        index = 1;
    }
    for (size_t i = 0; i < m_Clients.size() && index < count; ++i, ++index)
    {
        Client& client = *m_Clients[i];
        const PollSlot& slot = slots[index];
        // A hang-up goes through Receive, which reports the peer's close and marks the client
        // closed.
        if (slot.m_Readable || slot.m_HungUp)
            Receive(client);
        if (!client.m_Closed && slot.m_Writable)
            Send(client);
    }
    m_Clients.erase(std::remove_if(m_Clients.begin(), m_Clients.end(), [](const auto& client) { return client->m_Closed; }),
                    m_Clients.end());
    // Accepting after the erase means that a new client only gets a slot in the next round, so
    // this round's indexes stay valid.
    if (listenerReady)
        Accept();
}

void RconServer::CloseIdleClients(std::chrono::steady_clock::time_point now)
{
    // m_LastActivity moves only on a successful receive, so a client that only reads replies is
    // still idle. A client whose last data came more than 30 seconds ago is dropped.
    for (auto& client : m_Clients)
        if (now - client->m_LastActivity > RCON_IdleLimit)
            Drop(*client, "idle for too long");
    m_Clients.erase(std::remove_if(m_Clients.begin(), m_Clients.end(), [](const auto& client) { return client->m_Closed; }),
                    m_Clients.end());
}

void RconServer::Accept()
{
    std::string peerText;
    UniqueSocket socket = AcceptConnection(m_Listener.Get(), peerText);
    if (!socket.IsValid())
        return;  // the peer gave up before we took it, or we are out of descriptors for now
    // At the limit the connection has already been taken from the queue. It is only logged and not
    // added.
    if (m_Clients.size() >= RCON_MaxClients)
    {
        m_Log.Printf("RCON: refusing connection from %s: %zu clients already connected", peerText.c_str(), m_Clients.size());
        return;
    }
    auto client = std::make_unique<Client>();
    client->m_Socket = std::move(socket);
    client->m_Peer = peerText;
    client->m_LastActivity = std::chrono::steady_clock::now();
    m_Log.Printf("RCON: connection from %s", peerText.c_str());
    m_Clients.push_back(std::move(client));
}

void RconServer::Receive(Client& client)
{
    // Each event does a single read of up to 16 KiB. More data waits for the next poll round.
    char buffer[16384];
    size_t got = 0;
    const TransferResult received = ReceiveSome(client.m_Socket.Get(), buffer, sizeof(buffer), got);
    if (received == TransferResult::e_PeerClosed)
    {
        m_Log.Printf("RCON: %s disconnected", client.m_Peer.c_str());
        client.m_Closed = true;
        return;
    }
    // Any other result, such as nothing available yet, leaves the client as it is. Only a failure
    // drops it.
    if (received != TransferResult::e_Done)
    {
        if (received == TransferResult::e_Failed)
            Drop(client, "receive failed");
        return;
    }
    client.m_LastActivity = std::chrono::steady_clock::now();
    if (client.m_CloseWhenSent)
        return;  // its answer is on the way out; anything more is not read
    client.m_Input.append(buffer, got);

    // One read can carry several packets, or the end of one and the start of the next. Whole
    // packets are handled in order, and a trailing part stays in m_Input.
    for (;;)
    {
        RconPacket packet;
        size_t consumed = 0;
        int32_t badSize = 0;
        const RconParseResult result = ParseRconPacket(client.m_Input, packet, consumed, badSize);
        if (result == RconParseResult::e_NeedMore)
            break;
        if (result == RconParseResult::e_Invalid)
        {
            m_Log.Printf("RCON: invalid packet size %d from %s", badSize, client.m_Peer.c_str());
            Drop(client, "malformed packet");
            return;
        }
        // The packet is removed before it is handled, so m_Input only ever holds data that has not
        // been parsed.
        client.m_Input.erase(0, consumed);
        HandlePacket(client, packet);
        // After a failed login or a command sent before authentication, later packets in the same
        // read get no answer.
        if (client.m_Closed || client.m_CloseWhenSent)
            break;
    }
    // Sends at once instead of waiting for the next round, when the poll asks for writability.
    if (!client.m_Closed && !client.m_Output.empty())
        Send(client);
}

void RconServer::Send(Client& client)
{
    size_t sent = 0;
    // SendSome may send only part of the buffer. The sent prefix is erased and the rest goes out
    // on a later writable event.
    const TransferResult result = SendSome(client.m_Socket.Get(), client.m_Output.data(), client.m_Output.size(), sent);
    if (result != TransferResult::e_Done)
    {
        if (result == TransferResult::e_Failed)
            Drop(client, "send failed");
        return;
    }
    client.m_Output.erase(0, sent);
    // A connection marked to close after its answer is closed only once the whole answer is out.
    if (client.m_Output.empty() && client.m_CloseWhenSent)
    {
        m_Log.Printf("RCON: closed connection from %s", client.m_Peer.c_str());
        client.m_Closed = true;
    }
}

void RconServer::HandlePacket(Client& client, const RconPacket& packet)
{
    if (packet.m_Type == RCON_TypeAuth)
        HandleLogin(client, packet);
    else if (packet.m_Type == RCON_TypeExecCommand)
        HandleCommand(client, packet);
    else
    {
        m_Log.Printf("RCON: unexpected packet type %d from %s", packet.m_Type, client.m_Peer.c_str());
        // The connection stays open and the packet's id is echoed with an empty body.
        Queue(client, packet.m_Id, RCON_TypeResponseValue, "");
    }
}

void RconServer::HandleLogin(Client& client, const RconPacket& packet)
{
    // RefuseRcon is checked first, then a missing password, then the password match. The first
    // that applies is logged.
    bool accepted = false;
    if (m_Options.m_RefuseLogins)
        m_Log.Printf("RCON: login from %s refused (RefuseRcon)", client.m_Peer.c_str());
    else if (m_Options.m_Password.empty())
        m_Log.Printf("RCON: login from %s refused: no RconPassword is set", client.m_Peer.c_str());
    else if (packet.m_Body != m_Options.m_Password)
        m_Log.Printf("RCON: wrong password from %s", client.m_Peer.c_str());
    else
        accepted = true;

    // With StandardRconAuth, the empty response value goes out before either login answer, for
    // success and failure alike.
    if (m_Options.m_StandardAuth)
        Queue(client, packet.m_Id, RCON_TypeResponseValue, "");
    if (accepted)
    {
        client.m_Authenticated = true;
        m_Log.Printf("RCON: %s authenticated", client.m_Peer.c_str());
        Queue(client, packet.m_Id, RCON_TypeAuthResponse, "");
        return;
    }
    // A failed login ends the connection, so a password cannot be guessed at speed.
    client.m_Authenticated = false;
    // A failed login is answered with id -1 instead of the request's id.
    Queue(client, -1, RCON_TypeAuthResponse, "");
    client.m_CloseWhenSent = true;
}

void RconServer::HandleCommand(Client& client, const RconPacket& packet)
{
    if (!client.m_Authenticated)
    {
        m_Log.Printf("RCON: command from %s before authentication", client.m_Peer.c_str());
        Queue(client, -1, RCON_TypeAuthResponse, "");
        client.m_CloseWhenSent = true;
        return;
    }
    const std::string& command = packet.m_Body;
    // The command word runs up to the first space, or is the whole body when there is none. For
    // "broadcast hello" the word is "broadcast" (9 bytes) and the message starts at offset 10,
    // giving "hello". A bare "broadcast" gives an empty message. The match ignores case.
    const std::string_view word = std::string_view(command).substr(0, command.find(' '));
    if (EqualsNoCase(word, "broadcast"))
    {
        const std::string message = command.size() > word.size() ? command.substr(word.size() + 1) : std::string();
        m_Log.Line("Broadcast: " + EscapeForLog(message));  // whole, however long
        Queue(client, packet.m_Id, RCON_TypeResponseValue, "");
        return;
    }
    m_Log.Printf("RCON: unknown command '%s' from %s", EscapeForLog(command).c_str(), client.m_Peer.c_str());
    Queue(client, packet.m_Id, RCON_TypeResponseValue, "Unknown command");
}

void RconServer::Queue(Client& client, int32_t id, int32_t type, std::string_view body)
{
    // The limit is checked before appending, so output can go past 1 MiB by at most one packet
    // before the next Queue drops the client.
    if (client.m_Output.size() > RCON_MaxPendingOutput)
    {
        Drop(client, "it does not read its replies");
        return;
    }
    client.m_Output += EncodeRconPacket(id, type, body);
}

void RconServer::Drop(Client& client, const char* reason)
{
    // Dropping twice logs only the first reason.
    if (client.m_Closed)
        return;
    m_Log.Printf("RCON: dropping %s: %s", client.m_Peer.c_str(), reason);
    client.m_Closed = true;
}
}  // namespace standin
