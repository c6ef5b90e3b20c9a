#include "StandInServer/RconServer.h"

#include "Common/FileUtils.h"
#include "Common/LogFile.h"
#include "Common/TextUtils.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace standin
{
namespace
{
constexpr size_t RCON_MaxClients = 16;
constexpr size_t RCON_MaxPendingOutput = 1024 * 1024;
constexpr auto RCON_IdleLimit = std::chrono::seconds(30);

std::string PeerText(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}
}  // namespace

bool RconServer::Open(const std::string& address, int port, const RconOptions& options)
{
    Close();
    m_Options = options;
    sockaddr_in bindAddress{};
    bindAddress.sin_family = AF_INET;
    bindAddress.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &bindAddress.sin_addr) != 1)
    {
        m_Log.Printf("RCON: cannot listen on '%s': not an IPv4 address", address.c_str());
        return false;
    }
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int on = 1;
    if (!listener.IsValid() || ::setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
        ::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&bindAddress), sizeof(bindAddress)) != 0 ||
        ::listen(listener.Get(), 16) != 0)
    {
        m_Log.Printf("RCON: cannot listen on %s:%d: %s", address.c_str(), port, LastErrorText().c_str());
        return false;
    }
    m_Listener = std::move(listener);
    m_Log.Printf("RCON listening on %s:%d", address.c_str(), port);
    return true;
}

void RconServer::Close()
{
    if (!m_Listener.IsValid() && m_Clients.empty())
        return;
    m_Clients.clear();
    m_Listener.Reset();
    m_Log.Line("RCON closed");
}

void RconServer::AppendPollFds(std::vector<pollfd>& fds) const
{
    if (m_Listener.IsValid())
        fds.push_back({m_Listener.Get(), POLLIN, 0});
    for (const auto& client : m_Clients)
    {
        const short events = static_cast<short>(POLLIN | (client->m_Output.empty() ? 0 : POLLOUT));
        fds.push_back({client->m_Fd.Get(), events, 0});
    }
}

void RconServer::HandleEvents(const pollfd* fds, size_t count)
{
    size_t index = 0;
    bool listenerReady = false;
    if (m_Listener.IsValid() && count > 0)
    {
        listenerReady = (fds[0].revents & POLLIN) != 0;
        index = 1;
    }
    for (size_t i = 0; i < m_Clients.size() && index < count; ++i, ++index)
    {
        Client& client = *m_Clients[i];
        const short events = fds[index].revents;
        if (events & (POLLIN | POLLHUP | POLLERR))
            Receive(client);
        if (!client.m_Closed && (events & POLLOUT))
            Send(client);
    }
    m_Clients.erase(std::remove_if(m_Clients.begin(), m_Clients.end(), [](const auto& client) { return client->m_Closed; }),
                    m_Clients.end());
    if (listenerReady)
        Accept();
}

void RconServer::CloseIdleClients(std::chrono::steady_clock::time_point now)
{
    for (auto& client : m_Clients)
        if (now - client->m_LastActivity > RCON_IdleLimit)
            Drop(*client, "idle for too long");
    m_Clients.erase(std::remove_if(m_Clients.begin(), m_Clients.end(), [](const auto& client) { return client->m_Closed; }),
                    m_Clients.end());
}

void RconServer::Accept()
{
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    UniqueFd fd(::accept4(m_Listener.Get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.IsValid())
        return;  // the peer gave up before we took it, or we are out of descriptors for now
    const std::string peerText = PeerText(peer);
    if (m_Clients.size() >= RCON_MaxClients)
    {
        m_Log.Printf("RCON: refusing connection from %s: %zu clients already connected", peerText.c_str(), m_Clients.size());
        return;
    }
    auto client = std::make_unique<Client>();
    client->m_Fd = std::move(fd);
    client->m_Peer = peerText;
    client->m_LastActivity = std::chrono::steady_clock::now();
    m_Log.Printf("RCON: connection from %s", peerText.c_str());
    m_Clients.push_back(std::move(client));
}

void RconServer::Receive(Client& client)
{
    char buffer[16384];
    const ssize_t got = ::recv(client.m_Fd.Get(), buffer, sizeof(buffer), 0);
    if (got == 0)
    {
        m_Log.Printf("RCON: %s disconnected", client.m_Peer.c_str());
        client.m_Closed = true;
        return;
    }
    if (got < 0)
    {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            Drop(client, "receive failed");
        return;
    }
    client.m_LastActivity = std::chrono::steady_clock::now();
    if (client.m_CloseWhenSent)
        return;  // its answer is on the way out; anything more is not read
    client.m_Input.append(buffer, static_cast<size_t>(got));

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
        client.m_Input.erase(0, consumed);
        HandlePacket(client, packet);
        if (client.m_Closed || client.m_CloseWhenSent)
            break;
    }
    if (!client.m_Closed && !client.m_Output.empty())
        Send(client);
}

void RconServer::Send(Client& client)
{
    const ssize_t sent = ::send(client.m_Fd.Get(), client.m_Output.data(), client.m_Output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0)
    {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            Drop(client, "send failed");
        return;
    }
    client.m_Output.erase(0, static_cast<size_t>(sent));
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
        Queue(client, packet.m_Id, RCON_TypeResponseValue, "");
    }
}

void RconServer::HandleLogin(Client& client, const RconPacket& packet)
{
    bool accepted = false;
    if (m_Options.m_RefuseLogins)
        m_Log.Printf("RCON: login from %s refused (RefuseRcon)", client.m_Peer.c_str());
    else if (m_Options.m_Password.empty())
        m_Log.Printf("RCON: login from %s refused: no RconPassword is set", client.m_Peer.c_str());
    else if (packet.m_Body != m_Options.m_Password)
        m_Log.Printf("RCON: wrong password from %s", client.m_Peer.c_str());
    else
        accepted = true;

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
    if (client.m_Output.size() > RCON_MaxPendingOutput)
    {
        Drop(client, "it does not read its replies");
        return;
    }
    client.m_Output += EncodeRconPacket(id, type, body);
}

void RconServer::Drop(Client& client, const char* reason)
{
    if (client.m_Closed)
        return;
    m_Log.Printf("RCON: dropping %s: %s", client.m_Peer.c_str(), reason);
    client.m_Closed = true;
}
}  // namespace standin
