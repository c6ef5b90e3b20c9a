// TarvosSandboxServer.exe: the stand-in server's starter. It starts the server executable
// beside it (TarvosSandbox/Binaries/Win64/) with the same arguments, as a process of its
// own that outlives the starter and whoever started it, and exits.

#include "Common/FileUtils.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr const char* STARTER_ServerExecutable = "TarvosSandbox/Binaries/Win64/TarvosSandboxServer-Win64-Test.exe";

// Runs in the grandchild, between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecServer(const std::string& server, char** argv, int errorPipe)
{
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int number = 1; number < NSIG; ++number)
        ::signal(number, SIG_DFL);

    // A daemon: no terminal, and none of the caller's descriptors (a launcher's lock file
    // among them) kept alive by the server.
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

    argv[0] = const_cast<char*>(server.c_str());
    ::execv(server.c_str(), argv);
    const int error = errno;
    (void)!::write(errorPipe, &error, sizeof(error));
    ::_exit(127);
}
}  // namespace

int main(int argc, char** argv)
{
    const std::string self = standin::OwnExecutablePath();
    if (self.empty())
    {
        std::fprintf(stderr, "TarvosSandboxServer.exe: cannot find its own path\n");
        return 1;
    }
    const std::string server = standin::FolderOf(self) + STARTER_ServerExecutable;
    if (::access(server.c_str(), X_OK) != 0)
    {
        std::fprintf(stderr, "TarvosSandboxServer.exe: cannot start the server '%s': %s\n", server.c_str(), std::strerror(errno));
        return 1;
    }

    // The exec's failure comes back through this pipe; a successful exec closes it.
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
    {
        std::fprintf(stderr, "TarvosSandboxServer.exe: cannot create a pipe: %s\n", std::strerror(errno));
        return 1;
    }
    std::vector<char*> serverArgv(argv, argv + argc);
    serverArgv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0)
    {
        std::fprintf(stderr, "TarvosSandboxServer.exe: cannot fork: %s\n", std::strerror(errno));
        return 1;
    }
    if (child == 0)
    {
        // Double fork: the server is nobody's child here, gets adopted, and is reaped by
        // its new parent; setsid keeps it out of our terminal's and caller's signals.
        ::close(errorPipe[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0)
        {
            const int error = errno;
            (void)!::write(errorPipe[1], &error, sizeof(error));
            ::_exit(1);
        }
        if (grandchild > 0)
            ::_exit(0);
        ExecServer(server, serverArgv.data(), errorPipe[1]);
    }

    ::close(errorPipe[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    int error = 0;
    ssize_t got;
    while ((got = ::read(errorPipe[0], &error, sizeof(error))) < 0 && errno == EINTR)
    {
    }
    ::close(errorPipe[0]);
    if (got == static_cast<ssize_t>(sizeof(error)))
    {
        std::fprintf(stderr, "TarvosSandboxServer.exe: cannot start the server '%s': %s\n", server.c_str(), std::strerror(error));
        return 1;
    }
    return 0;
}
