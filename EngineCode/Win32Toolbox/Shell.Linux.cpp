#ifndef __linux__
#error "Shell.Linux.cpp is built on Linux only"
#endif

#include "Win32Toolbox/Shell.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string_view>
#include <utility>

#include "Debug/Logger.h"
#include "IO/FileSystem.h"
#include "IO/UniqueFd.h"
#include "String/StringUtils.h"

namespace cv
{
namespace
{

// What a child reports through its pipe when it could not run the program. A pipe that
// closes without a report means the program was executed: the pipe is close-on-exec.
enum SpawnStage : int32_t
{
    e_StageSession = 1,
    e_StageFork = 2,
    e_StageStandardStreams = 3,
    e_StageExecute = 4,
};
struct SpawnFailure
{
    int32_t m_Stage;
    int32_t m_Error;
};

const char* StageName(int32_t stage)
{
    switch (stage)
    {
    case e_StageSession:
        return "setsid";
    case e_StageFork:
        return "fork";
    case e_StageStandardStreams:
        return "dup2";
    case e_StageExecute:
        return "execve";
    default:
        return "the child";
    }
}

// Everything the child needs, made before the fork: the child of a threaded process may
// only make async-signal-safe calls, so it allocates nothing and logs nothing.
struct SpawnPlan
{
    std::string m_Path;
    std::vector<std::string> m_Arguments;
    std::vector<char*> m_Argv;
    UniqueFd m_NullFd;
    UniqueFd m_OutputFd;  // standard output and error; /dev/null when not open
    std::vector<std::string> m_EnvironmentEntries;
    std::vector<char*> m_Environment;
    UniqueFd m_ReportRead;
    UniqueFd m_ReportWrite;
    int m_DescriptorLimit = 1024;
};

bool IsExecutableFile(const std::string& path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A name without '/' is looked up in PATH, as a shell would.
std::string ResolveProgram(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return program;
    const char* searchPath = std::getenv("PATH");
    std::string folders = searchPath != nullptr ? searchPath : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size())
    {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string candidate = folders.substr(start, end - start);
        candidate = (candidate.empty() ? std::string(".") : candidate) + "/" + program;
        if (IsExecutableFile(candidate))
            return candidate;
        start = end + 1;
    }
    return {};
}

void LogSpawnFailure(const std::string& program, const char* what, int error)
{
    CV_LOG(e_DataError, e_Server, "Failed starting '%s': %s failed: %s", program, what, std::strerror(error));
}

// The standard streams become /dev/null in the child, so none of our descriptors may
// sit on 0, 1 or 2 (they do when this process was started with a stream closed).
bool MoveAboveStandardStreams(UniqueFd& fd)
{
    if (fd.Get() > 2)
        return true;
    const int moved = ::fcntl(fd.Get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0)
        return false;
    fd.Reset(moved);
    return true;
}

// This process's environment with the entries given added or put in place.
void PrepareEnvironment(const std::vector<std::string>& extra, SpawnPlan& plan)
{
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& added : extra)
            replaced = replaced || std::string_view(added).substr(0, added.find('=')) == name;
        if (!replaced)
            plan.m_EnvironmentEntries.emplace_back(text);
    }
    for (const std::string& added : extra)
        plan.m_EnvironmentEntries.push_back(added);
    for (std::string& entry : plan.m_EnvironmentEntries)
        plan.m_Environment.push_back(entry.data());
    plan.m_Environment.push_back(nullptr);
}

bool PreparePlan(const std::string& program, std::vector<std::string> arguments, const ProgramStart& how, SpawnPlan& plan)
{
    if (program.empty())
    {
        CV_LOG(e_DataError, e_Server, "Failed starting a program: no program was named");
        return false;
    }
    plan.m_Path = ResolveProgram(program);
    if (plan.m_Path.empty())
    {
        LogSpawnFailure(program, "the search in PATH", ENOENT);
        return false;
    }
    plan.m_Arguments.reserve(arguments.size() + 1);
    plan.m_Arguments.push_back(program);
    for (std::string& argument : arguments)
        plan.m_Arguments.push_back(std::move(argument));
    for (std::string& argument : plan.m_Arguments)
        plan.m_Argv.push_back(argument.data());
    plan.m_Argv.push_back(nullptr);

    plan.m_NullFd.Reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (plan.m_NullFd.Get() < 0 || !MoveAboveStandardStreams(plan.m_NullFd))
    {
        LogSpawnFailure(program, "opening /dev/null", errno);
        return false;
    }
    if (!how.m_OutputFile.empty())
    {
        const std::string folder = GetDirectoryPart(how.m_OutputFile);
        if (!folder.empty())
            CreateDirectory(folder);
        // Appended to: every run's output follows the one before, and nothing is cut.
        plan.m_OutputFd.Reset(::open(how.m_OutputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644));
        if (plan.m_OutputFd.Get() < 0 || !MoveAboveStandardStreams(plan.m_OutputFd))
        {
            LogSpawnFailure(program, ("opening " + how.m_OutputFile).c_str(), errno);
            return false;
        }
    }
    PrepareEnvironment(how.m_Environment, plan);
    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0)
    {
        LogSpawnFailure(program, "pipe2", errno);
        return false;
    }
    plan.m_ReportRead.Reset(report[0]);
    plan.m_ReportWrite.Reset(report[1]);
    if (!MoveAboveStandardStreams(plan.m_ReportRead) || !MoveAboveStandardStreams(plan.m_ReportWrite))
    {
        LogSpawnFailure(program, "fcntl", errno);
        return false;
    }
    struct rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        plan.m_DescriptorLimit = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
    else
        plan.m_DescriptorLimit = 1 << 20;
    return true;
}

// Blocks every signal of this thread while it forks, so that none of our handlers can
// run in the child before the child has reset them.
class BlockedSignals
{
public:
    BlockedSignals()
    {
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &m_Previous);
    }
    ~BlockedSignals() { ::pthread_sigmask(SIG_SETMASK, &m_Previous, nullptr); }
    BlockedSignals(const BlockedSignals&) = delete;
    BlockedSignals& operator=(const BlockedSignals&) = delete;

private:
    sigset_t m_Previous;
};

// From here on only async-signal-safe calls.
[[noreturn]] void ReportAndExit(int reportFd, int32_t stage, int error)
{
    const SpawnFailure failure{stage, error};
    [[maybe_unused]] const ssize_t written = ::write(reportFd, &failure, sizeof(failure));
    ::_exit(127);
}

void ResetSignals()
{
    struct sigaction standard{};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    // Ignored signals stay ignored across exec; handled ones would reach our handlers
    // until the exec. SIGKILL, SIGSTOP and the C library's own signals refuse, harmlessly.
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
        ::sigaction(signalNumber, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

void CloseDescriptorsFrom(int first, int limit)
{
    if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0)
        return;
    for (int fd = first; fd < limit; ++fd)
        ::close(fd);
}

[[noreturn]] void ExecuteInChild(const SpawnPlan& plan)
{
    int reportFd = plan.m_ReportWrite.Get();
    ResetSignals();
    for (int stream = 0; stream < 3; ++stream)
    {
        const int source = stream > 0 && plan.m_OutputFd.Get() >= 0 ? plan.m_OutputFd.Get() : plan.m_NullFd.Get();
        if (::dup2(source, stream) < 0)
            ReportAndExit(reportFd, e_StageStandardStreams, errno);
    }
    // Keep only the report pipe (as 3, close-on-exec) beside the standard streams.
    if (reportFd != 3)
    {
        if (::dup3(reportFd, 3, O_CLOEXEC) < 0)
            ReportAndExit(reportFd, e_StageStandardStreams, errno);
        reportFd = 3;
    }
    CloseDescriptorsFrom(4, plan.m_DescriptorLimit);
    ::execve(plan.m_Path.c_str(), plan.m_Argv.data(), plan.m_Environment.data());
    ReportAndExit(reportFd, e_StageExecute, errno);
}
// End of the async-signal-safe part.

// True when the child reported a failure.
bool ReadSpawnFailure(int fd, SpawnFailure& failure)
{
    char* bytes = reinterpret_cast<char*>(&failure);
    size_t received = 0;
    while (received < sizeof(failure))
    {
        const ssize_t count = ::read(fd, bytes + received, sizeof(failure) - received);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
        {
            failure = {0, errno};
            return true;
        }
        if (count == 0)
            break;
        received += static_cast<size_t>(count);
    }
    if (received > 0 && received < sizeof(failure))
        failure = {0, EIO};
    return received > 0;
}

bool WaitForChild(pid_t child, int& status)
{
    while (::waitpid(child, &status, 0) < 0)
    {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// Double fork: the intermediate child starts a session, forks the program and exits at
// once; we reap it, and the program, now nobody's child of ours, outlives us.
bool SpawnDetached(const std::string& program, std::vector<std::string> arguments, const ProgramStart& how = {},
                   uint32_t* outGroup = nullptr)
{
    SpawnPlan plan;
    if (!PreparePlan(program, std::move(arguments), how, plan))
        return false;
    pid_t intermediate = -1;
    {
        BlockedSignals blocked;
        intermediate = ::fork();
        if (intermediate == 0)
        {
            if (::setsid() < 0)
                ReportAndExit(plan.m_ReportWrite.Get(), e_StageSession, errno);
            const pid_t started = ::_Fork();
            if (started < 0)
                ReportAndExit(plan.m_ReportWrite.Get(), e_StageFork, errno);
            if (started == 0)
                ExecuteInChild(plan);
            ::_exit(0);
        }
    }
    const int forkError = errno;
    // Ours must go, or the read below would never see the end of the pipe.
    plan.m_ReportWrite.Reset();
    if (intermediate < 0)
    {
        LogSpawnFailure(program, "fork", forkError);
        return false;
    }
    SpawnFailure failure{};
    const bool failed = ReadSpawnFailure(plan.m_ReportRead.Get(), failure);
    int status = 0;
    const bool reaped = WaitForChild(intermediate, status);
    const int waitError = errno;
    if (failed)
    {
        LogSpawnFailure(program, StageName(failure.m_Stage), failure.m_Error);
        return false;
    }
    if (!reaped)
    {
        LogSpawnFailure(program, "waitpid", waitError);
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        CV_LOG(e_DataError, e_Server, "Failed starting '%s': the starting process ended with status %d", program, status);
        return false;
    }
    // The intermediate child led the new session: its id names the program's group.
    if (outGroup != nullptr)
        *outGroup = static_cast<uint32_t>(intermediate);
    return true;
}
}  // namespace

bool OpenProgram(const std::string& program, const std::string& parameters)
{
    return SpawnDetached(program, SplitCommandLine(parameters));
}

bool OpenProgram(const std::string& program, const std::string& parameters, const ProgramStart& how, uint32_t* outGroup)
{
    return SpawnDetached(program, SplitCommandLine(parameters), how, outGroup);
}

bool RunProgramAndWait(const std::string& program, const std::string& parameters, int* exitCode)
{
    return RunProgramAndWait(program, parameters, ProgramStart{}, exitCode);
}

bool RunProgramAndWait(const std::string& program, const std::string& parameters, const ProgramStart& how, int* exitCode)
{
    if (exitCode != nullptr)
        *exitCode = -1;
    SpawnPlan plan;
    if (!PreparePlan(program, SplitCommandLine(parameters), how, plan))
        return false;
    pid_t child = -1;
    {
        BlockedSignals blocked;
        child = ::fork();
        if (child == 0)
        {
            if (::setsid() < 0)
                ReportAndExit(plan.m_ReportWrite.Get(), e_StageSession, errno);
            ExecuteInChild(plan);
        }
    }
    const int forkError = errno;
    plan.m_ReportWrite.Reset();
    if (child < 0)
    {
        LogSpawnFailure(program, "fork", forkError);
        return false;
    }
    SpawnFailure failure{};
    const bool failed = ReadSpawnFailure(plan.m_ReportRead.Get(), failure);
    int status = 0;
    if (!WaitForChild(child, status))
    {
        LogSpawnFailure(program, "waitpid", errno);
        return !failed;
    }
    if (failed)
    {
        LogSpawnFailure(program, StageName(failure.m_Stage), failure.m_Error);
        return false;
    }
    if (exitCode != nullptr)
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

bool OpenWebAddress(const std::string& address)
{
    // Only web addresses: anything else would let the text choose what gets opened (a
    // local file, another handler) or be read by xdg-open as an option.
    if (!StartsWithNoCase(address, "http://") && !StartsWithNoCase(address, "https://"))
    {
        CV_LOG(e_DataError, e_Server, "Refusing to open '%s': not an http:// or https:// address", address);
        return false;
    }
    return SpawnDetached("xdg-open", {address});
}
}  // namespace cv
