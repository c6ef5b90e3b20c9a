/*
 * Scans /proc for numeric entries, reads each process's exe link and hands the pid and path to a
 * predicate. ProcessesRunning matches an exact path, and KillProcessesRunning sends SIGKILL to
 * every match without waiting for the processes to end.
 */
#include "Support/Processes.h"

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

namespace test
{
std::vector<pid_t> ProcessesWhere(const std::function<bool(pid_t, const std::string&)>& wanted)
{
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return found;
    while (const dirent* entry = ::readdir(proc))
    {
        char* end = nullptr;
        // Only entries whose whole name is a positive number are process ids.
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        char target[4096];
        const std::string link = std::string("/proc/") + entry->d_name + "/exe";
        // Processes whose link cannot be read, such as those of other users or kernel threads, are
        // skipped. readlink adds no terminator, so the returned length is used.
        const ssize_t length = ::readlink(link.c_str(), target, sizeof(target) - 1);
        if (length <= 0)
            continue;
        std::string path(target, static_cast<size_t>(length));
        // The 10 characters of " (deleted)" are stripped, so a replaced executable still matches
        // its path.
        if (path.ends_with(" (deleted)"))
            path.resize(path.size() - 10);
        if (wanted(static_cast<pid_t>(pid), path))
            found.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return found;
}

std::vector<pid_t> ProcessesRunning(const std::string& executable)
{
    return ProcessesWhere([&](pid_t, const std::string& path) { return path == executable; });
}

void KillProcessesRunning(const std::string& executable)
{
    for (pid_t pid : ProcessesRunning(executable))
        ::kill(pid, SIGKILL);
}
}  // namespace test
