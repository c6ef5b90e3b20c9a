/*
 * Makes the IPv4 listening socket the services serve on and tells whoever started them where it
 * is. OpenListenSocket creates a non-blocking socket and hands it to BindAndListen, which binds it
 * to the asked host and port and reads back the port actually bound. AnnounceListening prints that
 * port once the caller is ready.
 */
#include "ServiceCommon/ListenSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace services
{
namespace
{
bool BindAndListen(int fd, const ListenAddress& address, uint16_t& port)
{
    const int yes = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(address.m_Port);
    socklen_t size = sizeof(local);
    // The chain stops at the first failing call. getsockname comes last so that asking for port 0
    // reports the port the system picked. SO_REUSEADDR lets a restarted service bind while old
    // connections linger in TIME_WAIT.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes)) != 0 ||
        ::inet_pton(AF_INET, address.m_Host.c_str(), &local.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0)
        return false;
    port = ntohs(local.sin_port);
    return true;
}
}  // namespace

bool OpenListenSocket(const ListenAddress& address, standin::UniqueFd& socket, uint16_t& port)
{
    // Non-blocking: the library's event threads share it, and the one that loses the race
    // for a connection must not wait in accept().
    socket.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.IsValid() && BindAndListen(socket.Get(), address, port))
        return true;
    std::fprintf(stderr, "Cannot listen on %s:%u: %s\n", address.m_Host.c_str(), address.m_Port, std::strerror(errno));
    // The half-made socket is closed, so on false the caller holds no descriptor.
    socket.Reset();
    return false;
}

void AnnounceListening(const ListenAddress& address, uint16_t port)
{
    std::printf("%s:%u\n", address.m_Host.c_str(), port);
    std::fflush(stdout);
}
}  // namespace services
