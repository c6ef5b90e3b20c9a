// A program for the tests of program spawning: records how it was started, then waits
// for a release file (bounded) and exits with the code it was given.
//
//   ShellProbe <record file> <exit code> <release file or -> [arguments...]
//
// With SHELL_PROBE_RECORD set (for a probe standing in for another program) the record
// goes there, the exit code is 0, nothing is waited for and every argument is recorded.
//
// The record (written to a temporary name and renamed, so a reader never sees half of
// it) holds "key=value" lines: pid, sid, ppid, sigblk, sigign (hex masks from
// /proc/self/status), stdin/stdout/stderr (their link targets), fds (the open
// descriptors), then "args=N" and each recorded argument as "<length>:"
// followed by its bytes and a line end.

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace
{
std::string StatusField(const std::string& name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind(name + ":", 0) == 0)
        {
            const size_t value = line.find_first_not_of(" \t", name.size() + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
    }
    return {};
}

std::string LinkTarget(int fd)
{
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof(target) - 1);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string("<closed>");
}

std::string OpenDescriptors()
{
    std::string list;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr)
        return "<unreadable>";
    while (const dirent* entry = ::readdir(folder))
    {
        if (entry->d_name[0] == '.')
            continue;
        const int fd = std::atoi(entry->d_name);
        if (fd == ::dirfd(folder))
            continue;
        list += (list.empty() ? "" : ",") + std::to_string(fd);
    }
    ::closedir(folder);
    return list;
}
}  // namespace

int main(int argc, char** argv)
{
    const char* recordFromEnvironment = std::getenv("SHELL_PROBE_RECORD");
    if (recordFromEnvironment == nullptr && argc < 4)
        return 100;
    const std::string recordPath = recordFromEnvironment != nullptr ? recordFromEnvironment : argv[1];
    const int exitCode = recordFromEnvironment != nullptr ? 0 : std::atoi(argv[2]);
    const std::string releasePath = recordFromEnvironment != nullptr ? "-" : argv[3];
    const int firstArgument = recordFromEnvironment != nullptr ? 1 : 4;

    std::ostringstream record;
    record << "pid=" << ::getpid() << "\n"
           << "sid=" << ::getsid(0) << "\n"
           << "ppid=" << ::getppid() << "\n"
           << "sigblk=" << StatusField("SigBlk") << "\n"
           << "sigign=" << StatusField("SigIgn") << "\n"
           << "stdin=" << LinkTarget(0) << "\n"
           << "stdout=" << LinkTarget(1) << "\n"
           << "stderr=" << LinkTarget(2) << "\n"
           << "fds=" << OpenDescriptors() << "\n"
           << "args=" << (argc - firstArgument) << "\n";
    for (int i = firstArgument; i < argc; ++i)
    {
        const std::string argument = argv[i];
        record << argument.size() << ":" << argument << "\n";
    }
    const std::string temporary = recordPath + ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << record.str();
        if (!out)
            return 101;
    }
    if (std::rename(temporary.c_str(), recordPath.c_str()) != 0)
        return 102;

    if (releasePath != "-")
    {
        for (int tries = 0; tries < 1000 && ::access(releasePath.c_str(), F_OK) != 0; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exitCode;
}
