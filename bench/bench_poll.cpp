// What the launcher's once-a-second poll costs. Part 1 starts 1,000 extra processes
// (children of this program that sleep in pause(), all in one process group of their
// own) and then times, alternating in rounds:
//   the floor: one readdir pass over /proc and one readlink of every /proc/<pid>/exe;
//   one poll:  FindProcessesByPaths for a SteamCMD-like and a server-like path that
//              match no process (so the whole list is walked) plus the file test of
//              the server executable that every poll makes.
// It prints both costs per pass and, as its last line, "poll cost / floor: R.RR".
// Part 2 (the launcher's idle CPU use) goes into MeasureIdleCpu().

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "IO/FileSystem.h"
#include "Win32Toolbox/ProcessList.h"

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int c_ExtraProcesses = 1000;
constexpr int c_Rounds = 60;
constexpr int c_PassesPerRound = 15;

// The group of the sleeping children and the scratch files, for the signal handler.
std::atomic<pid_t> g_ChildGroup{0};
char g_ScratchFolder[64] = {};
char g_ScratchFile[128] = {};

// Children that sleep until they are killed. They die with this program even when
// it crashes or is killed (PR_SET_PDEATHSIG), and the destructor kills and reaps them.
class SleepingChildren
{
public:
    SleepingChildren() = default;
    ~SleepingChildren() { StopAll(); }
    SleepingChildren(const SleepingChildren&) = delete;
    SleepingChildren& operator=(const SleepingChildren&) = delete;

    bool Start(int count)
    {
        const pid_t parent = ::getpid();
        for (int i = 0; i < count; ++i)
        {
            const pid_t group = g_ChildGroup.load();
            const pid_t pid = ::fork();
            if (pid < 0)
            {
                std::fprintf(stderr, "fork failed after %zu children: %s\n", m_Pids.size(), std::strerror(errno));
                return false;
            }
            if (pid == 0)
                SleepForever(parent, group);
            // Set from both sides, so the group is right whichever runs first.
            ::setpgid(pid, group == 0 ? pid : group);
            if (group == 0)
                g_ChildGroup.store(pid);
            m_Pids.push_back(pid);
        }
        return true;
    }

    void StopAll()
    {
        const pid_t group = g_ChildGroup.exchange(0);
        if (group > 0)
            ::kill(-group, SIGKILL);
        for (const pid_t pid : m_Pids)
        {
            ::kill(pid, SIGKILL);  // in case it had not joined the group yet
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
            {
            }
        }
        m_Pids.clear();
    }

private:
    [[noreturn]] static void SleepForever(pid_t parent, pid_t group)
    {
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::setpgid(0, group);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(0);
        for (;;)
            ::pause();
    }

    std::vector<pid_t> m_Pids;
};

void KillChildrenAndExit(int signalNumber)
{
    const pid_t group = g_ChildGroup.load();
    if (group > 0)
        ::kill(-group, SIGKILL);
    ::unlink(g_ScratchFile);
    ::rmdir(g_ScratchFolder);
    ::_exit(128 + signalNumber);
}

// The least any walk of the process list can do: read the folder once and read
// every process's executable link once, relative to the open folder.
uint32_t FloorPass()
{
    DIR* folder = ::opendir("/proc");
    if (folder == nullptr)
        return 0;
    const int folderFd = ::dirfd(folder);
    char link[32];
    char target[PATH_MAX];
    uint32_t processes = 0;
    while (const dirent* entry = ::readdir(folder))
    {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        const size_t length = ::strnlen(entry->d_name, 11);
        if (length > 10)
            continue;
        std::memcpy(link, entry->d_name, length);
        std::memcpy(link + length, "/exe", sizeof("/exe"));
        // Counted whether or not the link could be read, as the walk looks at every one.
        static_cast<void>(::readlinkat(folderFd, link, target, sizeof(target)));
        ++processes;
    }
    ::closedir(folder);
    return processes;
}

struct PollFigures
{
    bool m_Installed = false;
    uint32_t m_SteamCmd = 0;
    uint32_t m_Server = 0;
    uint32_t m_Examined = 0;
};

// What the supervisor's poll does against the process list and the file system.
PollFigures PollOnce(const std::vector<std::string>& wanted, const std::string& serverExecutable)
{
    PollFigures figures;
    std::vector<cv::FoundProcess> found;
    cv::FindProcessesByPaths(wanted, found, "/proc", &figures.m_Examined);
    figures.m_SteamCmd = found[0].m_ProcessId;
    figures.m_Installed = cv::FileExists(serverExecutable);
    figures.m_Server = found[1].m_ProcessId;
    return figures;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <typename Pass>
double MicrosecondsPerPass(Pass pass)
{
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < c_PassesPerRound; ++i)
        pass();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / c_PassesPerRound;
}

// Part 1. Returns false when the measurement could not be made.
bool MeasurePollCost()
{
    char folderTemplate[] = "/tmp/bench_poll.XXXXXX";
    if (::mkdtemp(folderTemplate) == nullptr)
    {
        std::fprintf(stderr, "mkdtemp failed: %s\n", std::strerror(errno));
        return false;
    }
    const std::string folder = folderTemplate;
    // An installed server that is not running: its file exists, no process runs it.
    const std::string serverExecutable = folder + "/TarvosSandboxServer-Win64-Test.exe";
    const int fd = ::open(serverExecutable.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0755);
    if (fd >= 0)
        ::close(fd);
    const std::vector<std::string> wanted = {folder + "/SteamCMD/steamcmd.exe", serverExecutable};
    std::snprintf(g_ScratchFolder, sizeof(g_ScratchFolder), "%s", folder.c_str());
    std::snprintf(g_ScratchFile, sizeof(g_ScratchFile), "%s", serverExecutable.c_str());

    bool ok = true;
    {
        SleepingChildren children;
        if (!children.Start(c_ExtraProcesses))
            ok = false;
        ::signal(SIGINT, KillChildrenAndExit);
        ::signal(SIGTERM, KillChildrenAndExit);

        PollFigures figures;
        if (ok)
        {
            // Warm up the caches, then check that the poll is the worst case.
            for (int i = 0; i < 5; ++i)
            {
                FloorPass();
                figures = PollOnce(wanted, serverExecutable);
            }
            if (figures.m_SteamCmd != 0 || figures.m_Server != 0 || !figures.m_Installed)
            {
                std::fprintf(stderr, "the poll found something it should not have\n");
                ok = false;
            }
        }
        if (ok)
        {
            std::vector<double> floorTimes;
            std::vector<double> pollTimes;
            uint32_t processes = 0;
            for (int round = 0; round < c_Rounds; ++round)
            {
                // Alternate which goes first, so neither always runs on warmer caches.
                const auto floor = [&] { floorTimes.push_back(MicrosecondsPerPass([&] { processes = FloorPass(); })); };
                const auto poll = [&] { pollTimes.push_back(MicrosecondsPerPass([&] { figures = PollOnce(wanted, serverExecutable); })); };
                if (round % 2 == 0)
                {
                    floor();
                    poll();
                }
                else
                {
                    poll();
                    floor();
                }
            }
            const double floorMedian = Median(floorTimes);
            const double pollMedian = Median(pollTimes);
            std::printf("processes listed: %u (with %d sleeping children), examined by the poll: %u\n", processes,
                        c_ExtraProcesses, figures.m_Examined);
            std::printf("floor (readdir + readlink of every exe): %.1f us per pass\n", floorMedian);
            std::printf("poll (FindProcessesByPaths for 2 paths + FileExists): %.1f us per poll\n", pollMedian);
            std::printf("poll cost / floor: %.2f\n", pollMedian / floorMedian);
        }
        children.StopAll();
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
    }
    ::unlink(serverExecutable.c_str());
    ::rmdir(folder.c_str());
    return ok;
}

// ---------------------------------------------------------------------------------
// Part 2: the launcher's idle CPU use over a minute, printed as the very last line
// "idle cpu percent: P.PP". Not measured yet: this function is where it goes, and it
// prints nothing until then.
// ---------------------------------------------------------------------------------
bool MeasureIdleCpu()
{
    return false;
}
}  // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!MeasurePollCost())
        return 1;
    MeasureIdleCpu();
    return 0;
}
