/*
 * Runs child programs through posix_spawn with a filtered environment and redirected standard
 * streams, waits on them by polling waitpid against a steady-clock deadline, and kills and reaps
 * those that overrun. Loopback helpers bind sockets to probe for free ports, or check whether an
 * address can be bound or connected to. RconTestClient frames outgoing packets with EncodeRcon. It
 * reads incoming ones in three steps: the size field, then id and type, then body and terminator,
 * all within one deadline per call. Connect must come before SendRaw, Read or WaitForClose, and
 * the destructor closes the socket.
 */
#include "Tools/ToolsTestSupport.h"

#include "Support/FreePort.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

// The process's own environment as a null-terminated array, copied into the child's block below.
extern char** environ;

namespace test
{
pid_t StartProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment,
                   const std::string& outputFile, const std::string& errorFile)
{
    // argv points into the caller's strings, so they must outlive the posix_spawn call; the
    // trailing nullptr ends the array as execve expects.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // A variable given here replaces an inherited one of the same name: with both in the
    // block, which one a program sees depends on how it looks.
    auto overridden = [&extraEnvironment](const char* inherited) {
        for (const std::string& variable : extraEnvironment)
        {
            const size_t nameLength = variable.find('=');
            // Comparing nameLength + 1 bytes includes the '=', so "PATH=x" replaces an inherited
            // PATH but not PATHEXT; an entry with no '=' overrides nothing.
            if (nameLength != std::string::npos && std::strncmp(inherited, variable.c_str(), nameLength + 1) == 0)
                return true;
        }
        return false;
    };
    std::vector<char*> envp;
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (!overridden(*variable))
            envp.push_back(*variable);
    for (const std::string& variable : extraEnvironment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input always reads /dev/null, so a child that reads input sees end of file instead
    // of waiting on the test's terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Without outputFile both output streams are inherited from the test process and errorFile is
    // ignored.
    if (!outputFile.empty())
    {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // With no errorFile, standard error duplicates the just-opened output descriptor, so both
        // streams interleave in one file.
        if (errorFile.empty())
            posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        else
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the first argument must be the executable's path.
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // 0 marks failure because no child can have pid 0.
    return error == 0 ? pid : 0;
}

bool WaitForChild(pid_t pid, std::chrono::milliseconds limit, int& status)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        // WNOHANG makes waitpid return 0 at once while the child still runs, so this loop enforces
        // the limit.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return true;
        // EINTR is retried; any other error, such as ECHILD for a pid that is not our child or is
        // already reaped, ends the wait with false.
        if (done < 0 && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Polling every 10 ms means the wait can overrun the limit by about that much.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int RunProgram(const std::vector<std::string>& arguments, std::chrono::milliseconds limit,
               const std::vector<std::string>& extraEnvironment, const std::string& outputFile, const std::string& errorFile)
{
    const pid_t pid = StartProgram(arguments, extraEnvironment, outputFile, errorFile);
    if (pid == 0)
        return -1;
    int status = 0;
    // On timeout the child is killed and reaped, so no zombie outlives the call.
    if (!WaitForChild(pid, limit, status))
    {
        KillChild(pid);
        return -1;
    }
    // A child ended by a signal has no exit code and also yields -1, like a failed start or a
    // timeout.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void KillChild(pid_t pid)
{
    // Zero and negative pids are refused because kill would then signal a process group or every
    // process it may reach.
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    int status = 0;
    // This wait only reaps the killed child; its result is not needed.
    WaitForChild(pid, std::chrono::milliseconds(5000), status);
}

namespace
{
// Binding port 0 lets the kernel pick a free port, which getsockname then reads back into
// boundPort.
int BoundSocket(int type, uint16_t port, uint16_t& boundPort)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // On any failure the socket is closed so no descriptor leaks.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        ::close(fd);
        return -1;
    }
    boundPort = ntohs(address.sin_port);
    return fd;
}

// Builds an IPv4 address from dotted text and a host-order port.
sockaddr_in LoopbackAddress(const std::string& address, uint16_t port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &result.sin_addr);
    return result;
}
}  // namespace

uint16_t FreeTcpPort()
{
    return FreeLoopbackPort(SOCK_STREAM);
}

uint16_t FreeUdpPort()
{
    return FreeLoopbackPort(SOCK_DGRAM);
}

uint16_t FreeUdpPortPair()
{
    // Each attempt asks the kernel for any free UDP port, then tries to bind the next number:
    // given 40000, 40001 must bind too.
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        uint16_t port = 0;
        const int first = BoundSocket(SOCK_DGRAM, 0, port);
        if (first < 0)
            continue;
        uint16_t next = 0;
        // 65535 has no successor, so that pick is dropped and another attempt made.
        const int second = port < 65535 ? BoundSocket(SOCK_DGRAM, static_cast<uint16_t>(port + 1), next) : -1;
        ::close(first);
        if (second >= 0)
        {
            ::close(second);
            return port;
        }
    }
    // 0 means no pair was found in 50 attempts.
    return 0;
}

bool CanBindUdp(const std::string& address, uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in bindAddress = LoopbackAddress(address, port);
    // The check only reports whether bind succeeded now; the socket is closed right away.
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&bindAddress), sizeof(bindAddress)) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound;
}

bool CanConnectTcp(const std::string& address, uint16_t port)
{
    // The client's destructor closes the connection when this returns.
    RconTestClient client;
    return client.Connect(address, port);
}

std::string EncodeRcon(int32_t id, int32_t type, const std::string& body)
{
    std::string out;
    // The size field counts id, type, body and two trailing zero bytes: 4 + 4 + body + 2, so a
    // 5-byte body gives 15.
    const int32_t fields[] = {static_cast<int32_t>(body.size() + 10), id, type};
    for (const int32_t field : fields)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((static_cast<uint32_t>(field) >> (8 * i)) & 0xFF));
    out += body;
    out.append(2, '\0');
    return out;
}

RconTestClient::~RconTestClient()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
}

bool RconTestClient::Connect(const std::string& address, uint16_t port)
{
    m_Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in peer = LoopbackAddress(address, port);
    // m_Fd keeps the socket even when connect fails, for the destructor to close.
    return m_Fd >= 0 && ::connect(m_Fd, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) == 0;
}

bool RconTestClient::SendRaw(const std::string& bytes)
{
    // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE ending
    // the test; a partial send counts as failure.
    return ::send(m_Fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool RconTestClient::Send(int32_t id, int32_t type, const std::string& body)
{
    return SendRaw(EncodeRcon(id, type, body));
}

bool RconTestClient::ReadExactly(char* data, size_t size, std::chrono::steady_clock::time_point deadline)
{
    size_t got = 0;
    while (got < size)
    {
        // The time left is recomputed before each poll, so all partial recvs together share the
        // one deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd fd{m_Fd, POLLIN, 0};
        if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0)
            return false;
        const ssize_t n = ::recv(m_Fd, data + got, size - got, 0);
        // recv returning 0 means the peer closed, which fails the read like an error does.
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool RconTestClient::Read(RconReply& reply, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    unsigned char header[12];
    // Only the size field is read first, so an out-of-range length is refused before waiting for
    // further bytes.
    if (!ReadExactly(reinterpret_cast<char*>(header), 4, deadline))
        return false;
    auto field = [&header](int index) {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(header[index * 4 + i]) << (8 * i);
        return static_cast<int32_t>(value);
    };
    const int32_t size = field(0);
    // 10 to 4106 allows bodies from empty up to 4096 bytes.
    if (size < 10 || size > 4096 + 10)
        return false;
    if (!ReadExactly(reinterpret_cast<char*>(header) + 4, 8, deadline))
        return false;
    // size minus the 8 bytes of id and type leaves body plus terminator: size 15 reads 7 bytes, 5
    // of them body.
    std::string rest(static_cast<size_t>(size - 8), '\0');
    // A packet whose last two bytes are not both zero is rejected.
    if (!ReadExactly(rest.data(), rest.size(), deadline) || rest.substr(rest.size() - 2) != std::string(2, '\0'))
        return false;
    // reply is filled only after the whole packet checked out, so a failed Read leaves it
    // untouched.
    reply.m_Id = field(1);
    reply.m_Type = field(2);
    reply.m_Body = rest.substr(0, rest.size() - 2);
    return true;
}

bool RconTestClient::WaitForClose(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char byte;
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd fd{m_Fd, POLLIN, 0};
        if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0)
            return false;
        const ssize_t n = ::recv(m_Fd, &byte, 1, 0);
        // An orderly close (recv returns 0) and a reset both count as closed; other bytes arriving
        // meanwhile are read and dropped.
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;
        if (n < 0)
            return false;
    }
}
}  // namespace test
