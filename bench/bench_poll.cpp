// What the launcher's once-a-second poll costs. Part 1 starts 1,000 extra processes
// (children of this program that sleep in pause(), all in one process group of their
// own) and then times, alternating in rounds:
//   the floor: one readdir pass over /proc and one readlink of every /proc/<pid>/exe;
//   one poll:  FindProcessesByPaths for a SteamCMD-like and a server-like path that
//              match no process (so the whole list is walked) plus the file test of
//              the server executable that every poll makes.
// Five more children look like Windows programs that Wine runs (their executable is
// named wine64 and their first argument is another installation's server in Z: form),
// so the poll also reads what it reads for Wine: their command lines and folders.
// It prints both costs per pass and "poll cost / floor: R.RR", which it repeats as its
// last line after part 2.
// Part 2 (the launcher's idle CPU use) goes into MeasureIdleCpu().

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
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
constexpr int c_WineLookalikes = 5;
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

    // Children whose executable is a copy of sleep named wine64, started with another
    // installation's server as their first argument, as Wine shows a Windows program.
    bool StartWineLookalikes(int count, const std::string& loader)
    {
        const pid_t parent = ::getpid();
        for (int i = 0; i < count; ++i)
        {
            const pid_t group = g_ChildGroup.load();
            const pid_t pid = ::fork();
            if (pid < 0)
                return false;
            if (pid == 0)
            {
                ::setpgid(0, group);
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() != parent)
                    ::_exit(0);
                char argument[] = "Z:\\srv\\other\\TarvosSandbox\\Binaries\\Win64\\TarvosSandboxServer-Win64-Test.exe";
                char duration[] = "100000";
                char* const argv[] = {argument, duration, nullptr};
                ::execv(loader.c_str(), argv);
                ::_exit(127);
            }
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
    cv::FindProcesses({{wanted[0], false}, {wanted[1], true}}, found, "/proc", {}, &figures.m_Examined);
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
double g_PollRatio = 0.0;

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
        const std::string loader = folder + "/wine64";
        if (!children.Start(c_ExtraProcesses) || !cv::CopyFile("/bin/sleep", loader) ||
            !children.StartWineLookalikes(c_WineLookalikes, loader))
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
            std::printf("poll (FindProcesses for SteamCMD and the server, also under Wine, + FileExists): %.1f us per poll\n",
                        pollMedian);
            g_PollRatio = pollMedian / floorMedian;
            std::printf("poll cost / floor: %.2f\n", g_PollRatio);
        }
        children.StopAll();
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
    }
    ::unlink(serverExecutable.c_str());
    ::unlink((folder + "/wine64").c_str());
    ::rmdir(folder.c_str());
    return ok;
}

// ---------------------------------------------------------------------------------
// Part 2: the launcher's idle CPU use. A real launcher (-headless, beside this
// program) supervises a real stand-in server on 127.0.0.1; its user and system
// time over a minute, as a share of one core, is the last line
// "idle cpu percent: P.PP".
// ---------------------------------------------------------------------------------
std::string ProgramFolder()
{
    char self[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string path(self, length > 0 ? static_cast<size_t>(length) : 0);
    return path.substr(0, path.rfind('/') + 1);
}

bool WriteText(const std::string& path, const std::string& text)
{
    const std::string folder = path.substr(0, path.rfind('/'));
    cv::CreateDirectory(folder);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

std::string ReadText(const std::string& path)
{
    std::string text;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return text;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        text.append(buffer, got);
    std::fclose(file);
    return text;
}

// User plus system time of a process, in clock ticks.
bool ProcessCpuTicks(pid_t pid, uint64_t& ticks)
{
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos)
        return false;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    const char* cursor = stat.c_str() + nameEnd + 2;
    unsigned long long utime = 0, stime = 0;
    if (std::sscanf(cursor, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return false;
    ticks = utime + stime;
    return true;
}

uint16_t FreeLoopbackPort(int type)
{
    const int fd = ::socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool MeasureIdleCpu()
{
    char baseTemplate[] = "/tmp/bench_poll-launcher-XXXXXX";
    if (::mkdtemp(baseTemplate) == nullptr)
        return false;
    const std::string base = std::string(baseTemplate) + "/";
    const std::string server = base + "TarvosDriftlandsDedicatedServer/";
    const std::string config = server + "TarvosSandbox/Saved/Config/WindowsServer/";
    const std::string serverExecutable = server + "TarvosSandbox/Binaries/Win64/TarvosSandboxServer-Win64-Test.exe";
    uint16_t game = FreeLoopbackPort(SOCK_DGRAM);
    while (game == 0 || game > 65000)
        game = FreeLoopbackPort(SOCK_DGRAM);
    const std::string crlf = "\r\n";
    WriteText(config + "Engine.ini", "[URL]" + crlf + "Port=" + std::to_string(game) + crlf +
                                         "[OnlineSubsystemSteam]" + crlf + "GameServerQueryPort=" +
                                         std::to_string(FreeLoopbackPort(SOCK_DGRAM)) + crlf + "[OnlineSubsystem]" + crlf +
                                         "DedicatedServerLauncherMultihomeIP=127.0.0.1" + crlf);
    WriteText(config + "ServerSettings.ini", "[ServerSettings]" + crlf +
                                                 "DedicatedServerLauncherStartIfNotRunningEnabled=True" + crlf);
    WriteText(config + "Game.ini", "[RconPlugin]" + crlf + "RconEnabled=True" + crlf + "[RconPlugin]" + crlf +
                                       "RconPort=" + std::to_string(FreeLoopbackPort(SOCK_STREAM)) + crlf);

    const std::string launcherPath = ProgramFolder() + "DedicatedServerLauncher";
    const pid_t launcher = ::fork();
    if (launcher == 0)
    {
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        ::setenv("XDG_RUNTIME_DIR", baseTemplate, 1);
        ::chmod(baseTemplate, 0700);
        ::execl(launcherPath.c_str(), launcherPath.c_str(), "-headless", "-basefolder", base.c_str(),
                "-porttestserver", "127.0.0.1:1", "-bugreportserver", "127.0.0.1:1", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (launcher < 0)
        return false;

    bool ok = false;
    const std::string serverLog = server + "TarvosSandbox/Saved/Logs/TarvosSandbox.log";
    for (int wait = 0; wait < 300 && !ok; ++wait)
    {
        ::usleep(100 * 1000);
        ok = ReadText(serverLog).find("Server started") != std::string::npos;
    }
    if (ok)
    {
        // Let the launcher see the server and settle before measuring.
        ::sleep(3);
        uint64_t before = 0, after = 0;
        const auto start = std::chrono::steady_clock::now();
        ok = ProcessCpuTicks(launcher, before);
        ::sleep(60);
        ok = ok && ProcessCpuTicks(launcher, after);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpuSeconds = static_cast<double>(after - before) / static_cast<double>(::sysconf(_SC_CLK_TCK));
        const bool serverStillRuns = ReadText(serverLog).find("Heartbeat") != std::string::npos;
        if (ok && serverStillRuns)
        {
            std::printf("launcher cpu time over %.1f s while supervising a running server: %.3f s\n", seconds, cpuSeconds);
            std::printf("idle cpu percent: %.2f\n", 100.0 * cpuSeconds / seconds);
        }
        ok = ok && serverStillRuns;
    }
    if (!ok)
        std::fprintf(stderr, "bench_poll: the launcher did not supervise a running server\n");

    ::kill(launcher, SIGTERM);
    int status = 0;
    ::waitpid(launcher, &status, 0);
    // The server outlives its launcher by design: end it here.
    const std::string ownServer = serverExecutable;
    cv::EnumerateProcesses([&](uint32_t processId, const std::string& path) {
        if (path == ownServer)
            ::kill(static_cast<pid_t>(processId), SIGTERM);
        return true;
    });
    ::usleep(500 * 1000);
    cv::DeleteDirectory(base);
    return ok;
}
}  // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!MeasurePollCost())
        return 1;
    const bool idleMeasured = MeasureIdleCpu();
    // The poll's ratio is the summary line: repeated last.
    std::printf("poll cost / floor: %.2f\n", g_PollRatio);
    return idleMeasured ? 0 : 1;
}
