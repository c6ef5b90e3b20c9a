/*
 * Runs external programs for tests through posix_spawn, each in its own process group, with
 * standard input from /dev/null and default handling for SIGTERM, SIGINT and SIGPIPE. RunProgram
 * collects the output through close-on-exec pipes until the program closes them or a deadline
 * passes, then reaps the program or kills its whole group. ChildProcess starts a longer-lived
 * program that writes to a file; it reaps the program in IsRunning and kills the group in its
 * destructor if it was never reaped. Both use Spawn, which merges extra "NAME=value" entries into
 * the inherited environment.
 */
#include "Support/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace test
{
namespace
{
// An extra entry replaces any inherited entry with the same text before the first '='. For
// example, inherited PATH=/bin with extra PATH=/x keeps only PATH=/x, and it is appended after all
// inherited entries.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra)
{
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& e : extra)
            replaced = replaced || e.substr(0, e.find('=')) == name;
        if (!replaced)
            merged.push_back(text);
    }
    merged.insert(merged.end(), extra.begin(), extra.end());
    return merged;
}

// The pointers point into the strings themselves, so the texts must stay alive and unresized until
// the spawn; the trailing null ends the list as exec expects.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Pass a negative outputFd to let the child inherit the test's own outputs. argv[0] is used as a
// path, with no PATH search, and -1 is returned on failure.
pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, int outputFd, int errorFd)
{
    std::vector<std::string> argumentCopy = arguments;
    std::vector<std::string> environmentCopy = MergedEnvironment(environment);
    std::vector<char*> argv = Pointers(argumentCopy);
    std::vector<char*> envp = Pointers(environmentCopy);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outputFd >= 0)
    {
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Process group 0 makes the child its own group leader, so kill(-pid) reaches it and any
    // processes it starts; the empty mask keeps signals blocked in the test process from staying
    // blocked in the child.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);

    pid_t pid = -1;
    const int result = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return result == 0 ? pid : -1;
}

// A status that is neither an exit nor a signal leaves the result at its defaults.
void Decode(int status, ProgramResult& result)
{
    if (WIFEXITED(status))
    {
        result.m_Exited = true;
        result.m_ExitCode = WEXITSTATUS(status);
    }
    else if (WIFSIGNALED(status))
    {
        result.m_Exited = true;
        result.m_Signal = WTERMSIG(status);
    }
}
}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                         std::chrono::milliseconds limit, ErrorOutput errorOutput)
{
    ProgramResult result;
    int outputPipe[2];
    int errorPipe[2] = {-1, -1};
    // If no pipe can be made, the result comes back with m_Exited false and no output.
    if (::pipe2(outputPipe, O_CLOEXEC) != 0)
        return result;
    if (errorOutput == ErrorOutput::e_Apart && ::pipe2(errorPipe, O_CLOEXEC) != 0)
    {
        ::close(outputPipe[0]);
        ::close(outputPipe[1]);
        return result;
    }
    const bool apart = errorPipe[1] >= 0;
    // When stderr is merged, the same write end serves both outputs, so their bytes keep the order
    // in which they were written.
    const pid_t pid = Spawn(arguments, environment, outputPipe[1], apart ? errorPipe[1] : outputPipe[1]);
    ::close(outputPipe[1]);
    if (apart)
        ::close(errorPipe[1]);
    if (pid < 0)
    {
        ::close(outputPipe[0]);
        if (apart)
            ::close(errorPipe[0]);
        result.m_Output = "spawn failed: " + arguments[0];
        return result;
    }

    // One deadline covers both the reading and the wait for the exit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd readable[2] = {{outputPipe[0], POLLIN, 0}, {apart ? errorPipe[0] : -1, POLLIN, 0}};
    std::string* sinks[2] = {&result.m_Output, &result.m_ErrorOutput};
    while (readable[0].fd >= 0 || readable[1].fd >= 0)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // Each poll waits at most 200 ms; a timeout or an error just loops back to check the
        // deadline.
        if (::poll(readable, 2, static_cast<int>(std::min<long long>(left.count(), 200))) <= 0)
            continue;
        for (int i = 0; i < 2; ++i)
        {
            if (readable[i].fd < 0 || readable[i].revents == 0)
                continue;
            char buffer[4096];
            // Zero bytes or an error ends that stream: its descriptor is set negative, and the
            // loop ends once both are.
            const ssize_t got = ::read(readable[i].fd, buffer, sizeof(buffer));
            if (got > 0)
                sinks[i]->append(buffer, static_cast<size_t>(got));
            else
                readable[i].fd = -1;  // poll skips negative descriptors
        }
    }
    ::close(outputPipe[0]);
    if (apart)
        ::close(errorPipe[0]);

    int status = 0;
    // If the deadline passed while reading, this loop is skipped and the group is killed; m_Exited
    // then stays false.
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (::waitpid(pid, &status, WNOHANG) == pid)
        {
            Decode(status, result);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return result;
}

ChildProcess::~ChildProcess()
{
    // Kills the whole group only when the child has not been reaped, then waits, so no zombie is
    // left behind.
    if (m_Pid > 0 && !m_Reaped)
    {
        ::kill(-m_Pid, SIGKILL);
        int status = 0;
        ::waitpid(m_Pid, &status, 0);
    }
}

bool ChildProcess::Start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                         const std::string& outputFile)
{
    // Appends to the file and creates it if needed. If the open fails, fd is -1 and the child
    // inherits the test's outputs.
    const int fd = ::open(outputFile.empty() ? "/dev/null" : outputFile.c_str(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    m_Pid = Spawn(arguments, environment, fd, fd);
    if (fd >= 0)
        ::close(fd);
    m_Reaped = false;
    return m_Pid > 0;
}

bool ChildProcess::IsRunning()
{
    if (m_Pid <= 0 || m_Reaped)
        return false;
    int status = 0;
    if (::waitpid(m_Pid, &status, WNOHANG) == m_Pid)
    {
        m_Reaped = true;
        // A death by signal is stored as 128 plus the signal number, so for example SIGKILL gives
        // 137.
        m_ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

bool ChildProcess::Wait(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (IsRunning())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool ChildProcess::Stop(int signalNumber, std::chrono::milliseconds limit)
{
    if (!IsRunning())
        return true;
    ::kill(m_Pid, signalNumber);
    return Wait(limit);
}
}  // namespace test
