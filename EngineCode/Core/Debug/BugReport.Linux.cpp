// The bug report's connection over POSIX sockets and its list of local file systems.
#ifndef __linux__
#error "BugReport.Linux.cpp is built on Linux only"
#endif

#include "Debug/BugReport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "Debug/Logger.h"
#include "Debug/SystemError.h"
#include "Threads/Thread.h"

namespace cv
{
const char* const g_BugReportPlatform = "Linux";

namespace
{
// File systems that hold no operator data of this machine: the kernel's own, memory
// and overlays, network shares and user-space mounts.
bool IsExcludedFileSystem(const std::string& type)
{
    static const char* const s_Excluded[] = {
        "proc",     "sysfs",      "tmpfs",      "devtmpfs",  "devpts",     "overlay",   "ramfs",
        "squashfs", "securityfs", "debugfs",    "tracefs",   "pstore",     "bpf",       "mqueue",
        "hugetlbfs", "configfs",  "binfmt_misc", "efivarfs", "autofs",     "fusectl",   "nsfs",
        "rpc_pipefs", "selinuxfs", "nfs",       "nfs4",      "cifs",       "smb3",      "smbfs",
        "9p",       "ceph",       "glusterfs",  "afs",       "iso9660",    "udf",
    };
    for (const char* excluded : s_Excluded)
    {
        if (type == excluded)
            return true;
    }
    // These are prefix tests: the first also matches "cgroup2", and the second matches any type
    // beginning "fuse", such as "fuseblk" or "fuse.sshfs".
    return type.compare(0, 6, "cgroup") == 0 || type.compare(0, 4, "fuse") == 0;
}

// /proc/self/mounts writes blanks, tabs, line feeds and backslashes as "\ooo".
std::string DecodeMountField(const std::string& field)
{
    std::string decoded;
    for (size_t i = 0; i < field.size(); ++i)
    {
        // Only a backslash followed by exactly three octal digits, the first in 0..3, counts as an
        // escape, which keeps the value within one byte. Any other backslash is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7')
        {
            // For example "\040" gives 0*64 + 4*8 + 0 = 32, a blank, and i then skips the three
            // digits.
            decoded += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        decoded += field[i];
    }
    return decoded;
}

// The mount point as a JSON string's contents.
std::string JsonEscaped(const std::string& text)
{
    std::string escaped;
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
        {
            escaped += '\\';
            escaped += c;
        }
        else if (static_cast<unsigned char>(c) < 0x20)
        {
            escaped += fmt::sprintf("\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
        }
        else
        {
            escaped += c;
        }
    }
    return escaped;
}

uint32_t MegabytesOf(uint64_t blocks, uint64_t blockSize)
{
    // Shifting the byte count right by 20 gives whole mebibytes, rounded down: 1000000 blocks of
    // 4096 bytes give 4096000000 >> 20 = 3906. The result is cut to 32 bits.
    return static_cast<uint32_t>((blocks * blockSize) >> 20);
}
}  // namespace

std::string BugReport::DiskSpaceList()
{
    std::ifstream mounts("/proc/self/mounts");
    std::string list;
    // Holds the device ids already listed, so a file system mounted at several points, such as a
    // bind mount, appears only once.
    std::set<dev_t> seen;
    std::string line;
    while (std::getline(mounts, line))
    {
        std::istringstream fields(line);
        std::string device;
        std::string mountPoint;
        std::string type;
        if (!(fields >> device >> mountPoint >> type))
            continue;
        // A local disk is a block device (ZFS names its datasets instead).
        if (IsExcludedFileSystem(type) || (device.compare(0, 5, "/dev/") != 0 && type != "zfs"))
            continue;
        mountPoint = DecodeMountField(mountPoint);
        struct stat info;
        struct statvfs space;
        // The first mount point of a device that stats successfully wins; later ones with the same
        // st_dev are dropped.
        if (::stat(mountPoint.c_str(), &info) != 0 || !seen.insert(info.st_dev).second)
            continue;
        if (::statvfs(mountPoint.c_str(), &space) != 0)
            continue;
        // Sizes are counted in f_frsize units, the unit statvfs counts blocks in. "free" counts
        // blocks free to the superuser and "available" counts those free to other users.
        const uint32_t total = MegabytesOf(space.f_blocks, space.f_frsize);
        const uint32_t free = MegabytesOf(space.f_bfree, space.f_frsize);
        const uint32_t available = MegabytesOf(space.f_bavail, space.f_frsize);
        if (!list.empty())
            list += ',';
        // Each entry has the form ["mount",total,free], with a fourth value only when available
        // differs from free. For example ["/",3906,1200] means available equals free.
        list += fmt::sprintf("[\"%s\",%u,%u", JsonEscaped(mountPoint), total, free);
        if (available != free)
            list += fmt::sprintf(",%u", available);
        list += ']';
    }
    return list;
}

BugReport::~BugReport()
{
    CloseSocket();
}

void BugReport::CloseSocket()
{
    if (m_Socket >= 0)
        ::close(m_Socket);
    m_Socket = -1;
}

int BugReport::Submit(const std::string& host, uint16_t port, const std::string& path)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (lookup != 0 || found == nullptr)
    {
        // EAI_SYSTEM means the cause is in errno; every other code has its own text from
        // gai_strerror.
        const std::string reason = lookup == EAI_SYSTEM ? GetSystemErrorText(errno) : ::gai_strerror(lookup);
        CV_LOG(e_CodeError, e_BugReport, "Error looking up host for sending bug report, Winsock said: %s", reason);
        if (found != nullptr)
            ::freeaddrinfo(found);
        return e_ReportHostUnknown;
    }
    sockaddr_in address;
    // Only the first address returned is used. The port is set afterwards because no service was
    // given to the lookup.
    std::memcpy(&address, found->ai_addr, sizeof(address));
    ::freeaddrinfo(found);
    address.sin_port = htons(port);

    bool connected = false;
    // Up to CONNECT_Attempts (5) tries, each on a fresh socket; a socket whose connect failed is
    // closed, not reused.
    for (uint32_t attempt = 0; attempt < CONNECT_Attempts && !connected; ++attempt)
    {
        CloseSocket();
        m_Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connected = m_Socket >= 0 && ::connect(m_Socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        if (!connected)
            CV_LOG(e_CodeError, e_BugReport, "Couldn't connect to bug report server.");
    }
    if (!connected)
    {
        CloseSocket();
        return e_ReportNoConnection;
    }

    // The head's Content-Length is the sum of the four section sizes, so the sections must not
    // change between RequestHead and SendRequest.
    if (!SendRequest(RequestHead(host, port, path)))
    {
        CV_LOG(e_CodeError, e_BugReport, "Failed sending some of our data.");
        CloseSocket();
        return e_ReportNotSent;
    }
    const int result = ReadAnswer();
    CloseSocket();
    return result;
}

bool BugReport::SendBytes(const void* data, size_t size)
{
    const char* at = static_cast<const char*>(data);
    while (size > 0)
    {
        // A peer that has gone must not end the process with SIGPIPE.
        const ssize_t sent = ::send(m_Socket, at, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        // Any error other than EINTR, or a send that wrote 0 bytes, ends the request and closes
        // the socket.
        if (sent <= 0)
        {
            CV_LOG(e_CodeError, e_BugReport, "Socket error while sending bugreport.");
            CloseSocket();
            return false;
        }
        at += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

int BugReport::ReadAnswer()
{
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole answer: m_AnswerTimeoutMs from now, 60000 ms by default. It
    // does not restart with each read.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_AnswerTimeoutMs);
    std::string answer;
    char chunk[ANSWER_ChunkBytes];
    for (;;)
    {
        // A server that stays silent is given up at the deadline too, not only one that talks.
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (remaining <= 0)
            return e_ReportNoAnswer;
        pollfd waiting{m_Socket, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(remaining));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return e_ReportNoAnswer;
        // A poll error is treated as a failed read (-1), which ends the loop after the deadline
        // check.
        const ssize_t got = ready < 0 ? -1 : ::recv(m_Socket, chunk, sizeof(chunk), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got > 0)
            answer.append(chunk, static_cast<size_t>(got));
        ThreadSleep(0);
        // Data that arrives once the deadline has passed still yields no answer, even if the
        // server has already closed the connection.
        if (Clock::now() >= deadline)
            return e_ReportNoAnswer;
        // recv returning 0 means the server closed the connection, which completes the answer. A
        // read error also stops reading and keeps what has arrived.
        if (got <= 0)
            break;
    }
    // Whatever arrived is classified, even a partial answer; an empty one is rejected because it
    // has no blank.
    return ClassifyAnswer(answer, m_UniqueId, m_ServerValue);
}
}  // namespace cv
