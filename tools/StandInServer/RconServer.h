#pragma once
// The server's remote console: Source RCON over TCP. Several clients are served at once
// from the server's one poll loop; every socket is non-blocking.

#include "Common/Socket.h"
#include "StandInServer/RconPacket.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace standin
{
class LogFile;

struct RconOptions
{
    std::string m_Password;
    bool m_RefuseLogins = false;  // every login is answered as a wrong password
    bool m_StandardAuth = false;  // an empty response value before each login answer
};

class RconServer
{
public:
    explicit RconServer(LogFile& log) : m_Log(log) {}
    ~RconServer() { Close(); }
    RconServer(const RconServer&) = delete;
    RconServer& operator=(const RconServer&) = delete;

    // Listens on address:port (dotted IPv4). False, logged, when the port cannot be had.
    bool Open(const std::string& address, int port, const RconOptions& options);
    void Close();
    bool IsOpen() const { return m_Listener.IsValid(); }
    size_t ClientCount() const { return m_Clients.size(); }

    // Appends the sockets to wait on. After the wait, HandleEvents gets back exactly the
    // range that was appended, in the same order.
    void AppendPollSlots(std::vector<PollSlot>& slots) const;
    void HandleEvents(const PollSlot* slots, size_t count);
    // Drops clients that have sent nothing for a while, so that silent connections
    // cannot hold every place.
    void CloseIdleClients(std::chrono::steady_clock::time_point now);

private:
    struct Client
    {
        UniqueSocket m_Socket;
        std::string m_Peer;
        std::string m_Input;
        std::string m_Output;
        bool m_Authenticated = false;
        bool m_CloseWhenSent = false;
        bool m_Closed = false;
        std::chrono::steady_clock::time_point m_LastActivity;
    };

    void Accept();
    void Receive(Client& client);
    void Send(Client& client);
    void HandlePacket(Client& client, const RconPacket& packet);
    void HandleLogin(Client& client, const RconPacket& packet);
    void HandleCommand(Client& client, const RconPacket& packet);
    void Queue(Client& client, int32_t id, int32_t type, std::string_view body);
    void Drop(Client& client, const char* reason);

    LogFile& m_Log;
    RconOptions m_Options;
    UniqueSocket m_Listener;
    std::vector<std::unique_ptr<Client>> m_Clients;
};
}  // namespace standin
