#ifndef __linux__
#error "ProcessUtils.Linux.cpp is built on Linux only"
#endif

#include "Common/ProcessUtils.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace standin
{
namespace
{
// Runs in the grandchild, between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecProgram(const char* program, char** argv, int errorPipe)
{
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int number = 1; number < NSIG; ++number)
        ::signal(number, SIG_DFL);

    // A daemon: no terminal, and none of the caller's descriptors (a launcher's lock file
    // among them) kept alive by the program.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0)
    {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO)
            ::close(null);
    }
    ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);

    ::execv(program, argv);
    const int error = errno;
    (void)!::write(errorPipe, &error, sizeof(error));
    ::_exit(127);
}
}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

std::string OwnProcessIdText()
{
    return "pid " + std::to_string(::getpid());
}

void DieAtOnce()
{
    // SIGKILL leaves no core file, and nothing of ours runs after it.
    ::kill(::getpid(), SIGKILL);
    ::_exit(137);
}

bool StartDetachedProgram(const std::string& program, const std::vector<std::string>& arguments, std::string& error)
{
    if (::access(program.c_str(), X_OK) != 0)
    {
        error = std::strerror(errno);
        return false;
    }
    // The exec's failure comes back through this pipe; a successful exec closes it.
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
    {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return false;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0)
    {
        error = std::string("cannot fork: ") + std::strerror(errno);
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        return false;
    }
    if (child == 0)
    {
        // Double fork: the program is nobody's child here, gets adopted, and is reaped by
        // its new parent; setsid keeps it out of our terminal's and caller's signals.
        ::close(errorPipe[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0)
        {
            const int forkError = errno;
            (void)!::write(errorPipe[1], &forkError, sizeof(forkError));
            ::_exit(1);
        }
        if (grandchild > 0)
            ::_exit(0);
        ExecProgram(program.c_str(), argv.data(), errorPipe[1]);
    }

    ::close(errorPipe[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    int execError = 0;
    ssize_t got;
    while ((got = ::read(errorPipe[0], &execError, sizeof(execError))) < 0 && errno == EINTR)
    {
    }
    ::close(errorPipe[0]);
    if (got == static_cast<ssize_t>(sizeof(execError)))
    {
        error = std::strerror(execError);
        return false;
    }
    return true;
}
}  // namespace standin
