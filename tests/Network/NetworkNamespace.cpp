/*
 * Makes a network namespace with a unique name by running `ip netns add` (root only), runs further
 * `ip -n` commands in it, and runs code inside it through setns on a thread of its own. The
 * destructor deletes the namespace with `ip netns del`. Every failure leaves its reason in
 * m_Problem, and Ip and RunInside do nothing until the constructor has set m_Ready.
 */
#include "Network/NetworkNamespace.h"

#include "Support/ChildProcess.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

namespace test
{
namespace
{
using namespace std::chrono_literals;

// The first executable of four fixed paths; the empty string when there is none.
std::string FindIpProgram()
{
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
    {
        if (::access(path, X_OK) == 0)
            return path;
    }
    return std::string();
}
}  // namespace

NetworkNamespace::NetworkNamespace()
{
    if (::geteuid() != 0)
    {
        m_Problem = "network namespaces need root";
        return;
    }
    m_IpProgram = FindIpProgram();
    if (m_IpProgram.empty())
    {
        m_Problem = "no ip program (iproute2)";
        return;
    }
    static std::atomic<int> s_Counter{0};
    // The process id and a process-wide counter keep names apart between test processes and
    // between objects in one process, for example "dsltest-1234-0".
    m_Name = "dsltest-" + std::to_string(::getpid()) + "-" + std::to_string(s_Counter.fetch_add(1));
    const ProgramResult result = RunProgram({m_IpProgram, "netns", "add", m_Name}, {}, 30s);
    if (!result.m_Exited || result.m_ExitCode != 0)
    {
        m_Problem = "ip netns add failed: " + result.m_Output;
        // Cleared so the destructor does not delete a namespace this object never made.
        m_Name.clear();
        return;
    }
    m_Ready = true;
}

NetworkNamespace::~NetworkNamespace()
{
    // Deleting the namespace deletes the interfaces made in it.
    if (!m_Name.empty())
        RunProgram({m_IpProgram, "netns", "del", m_Name}, {}, 30s);
}

bool NetworkNamespace::Ip(const std::vector<std::string>& arguments)
{
    if (!m_Ready)
        return false;
    std::vector<std::string> commandLine = {m_IpProgram, "-n", m_Name};
    commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
    const ProgramResult result = RunProgram(commandLine, {}, 30s);
    if (result.m_Exited && result.m_ExitCode == 0)
        return true;
    m_Problem = "ip -n " + m_Name;
    for (const std::string& argument : arguments)
        m_Problem += " " + argument;
    m_Problem += " failed: " + result.m_Output;
    return false;
}

bool NetworkNamespace::RunInside(const std::function<void()>& function)
{
    if (!m_Ready)
        return false;
    // Set on the inner thread and read only after join, which orders the write before the read;
    // m_Problem is written there in the same way.
    bool entered = false;
    std::thread inside([&] {
        const std::string path = "/run/netns/" + m_Name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
        {
            m_Problem = "cannot open " + path + ": " + std::strerror(errno);
            return;
        }
        // setns moves only the calling thread, which ends with the function.
        entered = ::setns(fd, CLONE_NEWNET) == 0;
        if (!entered)
            m_Problem = std::string("setns failed: ") + std::strerror(errno);
        ::close(fd);
        if (entered)
            function();
    });
    inside.join();
    return entered;
}
}  // namespace test
