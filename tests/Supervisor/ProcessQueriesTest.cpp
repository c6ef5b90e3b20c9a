/*
 * Tests the process queries against two kinds of source. One is a FakeProc folder laid out like
 * /proc, whose numeric entries hold an exe link and, for Wine cases, cmdline and cwd entries
 * pointing at made-up paths. The other is real children started through ChildProcess or
 * ForkedChild. The finder tests check first-match order along the directory walk, matching by full
 * path or by file name, the early stop, and servers run through a Wine loader. The parsers for
 * stat, status, the cpu line, os-release and Windows version names get text directly. ForkedChild
 * kills and reaps its process however a test ends, so no zombie is left behind for later tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Support/ChildProcess.h"
#include "Support/TestSupport.h"
#include "Win32Toolbox/ProcessInfo.h"
#include "Win32Toolbox/ProcessList.h"
#include "Win32Toolbox/SystemInfo.h"

using namespace std::chrono_literals;

namespace
{
// A /proc-like folder whose process entries link to made-up executables.
class FakeProc
{
public:
    // The link target need not exist, since only the link text is read. The mkdir result is
    // ignored, so calling Add again for an id whose exe link was removed reuses the folder.
    void Add(const std::string& processId, const std::string& executable)
    {
        const std::string folder = m_Root / processId;
        ::mkdir(folder.c_str(), 0755);
        ASSERT_EQ(::symlink(executable.c_str(), (folder + "/exe").c_str()), 0);
    }
    // A process that Wine's loader runs: its command line's elements and working folder.
    void AddWine(const std::string& processId, const std::string& loader, const std::vector<std::string>& commandLine,
                 const std::string& workingFolder)
    {
        // The exe link names the loader, as it does for a program Wine runs; the program itself is
        // visible only in cmdline.
        Add(processId, loader);
        std::string text;
        for (const std::string& element : commandLine)
            text += element + '\0';
        text += std::string(8, '\0');  // Wine leaves the rest of the old argument area empty
        ASSERT_TRUE(test::WriteFile(m_Root / (processId + "/cmdline"), text));
        // The cwd link is what a relative command-line path is resolved against (see the
        // working-folder cases).
        ASSERT_EQ(::symlink(workingFolder.c_str(), (m_Root / (processId + "/cwd")).c_str()), 0);
    }
    void AddUnreadable(const std::string& processId)
    {
        // A regular file where the link should be: readlink fails, as for another user's process.
        ASSERT_TRUE(test::WriteFile(m_Root / (processId + "/exe"), "x"));
    }
    // The process ids in the order the folder lists them, which is the walk's order.
    std::vector<uint32_t> WalkOrder() const
    {
        // Keeps only names a process id can have: digits only, no leading zero, at most 10 digits
        // (the most a 32-bit id needs). readdir gives no numeric order, so tests take positions
        // from this list instead of sorting ids. If the folder cannot be opened, the loop
        // condition is null at once and the list is empty.
        std::vector<uint32_t> order;
        DIR* folder = ::opendir(m_Root.Path().c_str());
        while (const dirent* entry = folder != nullptr ? ::readdir(folder) : nullptr)
        {
            const std::string name = entry->d_name;
            if (!name.empty() && name.size() <= 10 && name[0] != '0' &&
                std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
                order.push_back(static_cast<uint32_t>(std::stoul(name)));
        }
        if (folder != nullptr)
            ::closedir(folder);
        return order;
    }
    std::string Root() const { return m_Root.Path(); }

private:
    test::TempFolder m_Root;
};

const std::string c_Server = "/srv/dsl/Game/TarvosSandbox/Binaries/Win64/TarvosSandboxServer-Win64-Test.exe";
const std::string c_SteamCmd = "/srv/dsl/SteamCMD/steamcmd.exe";

// The 1-based position of the id in the walk; an id not in the walk gets size() + 1.
size_t PositionInWalk(const std::vector<uint32_t>& order, uint32_t processId)
{
    return static_cast<size_t>(std::find(order.begin(), order.end(), processId) - order.begin()) + 1;
}

// A forked child running body(); killed and reaped when the test ends however it ends.
class ForkedChild
{
public:
    // If fork fails, m_Pid stays negative and the destructor does nothing.
    template <typename Body>
    explicit ForkedChild(Body body)
    {
        m_Pid = ::fork();
        if (m_Pid == 0)
            body();  // never returns
    }
    // Only a child that was started and not yet reaped is killed, so an id that may already belong
    // to another process is never signalled.
    ~ForkedChild()
    {
        if (m_Pid > 0 && !m_Reaped)
        {
            ::kill(m_Pid, SIGKILL);
            Reap();
        }
    }
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    pid_t Pid() const { return m_Pid; }
    uint32_t Id() const { return static_cast<uint32_t>(m_Pid); }
    // Waits up to the limit for the child to end; its status then goes to m_Status.
    bool WaitForExit(std::chrono::milliseconds limit)
    {
        // The assignment inside the condition marks the child reaped only when waitpid returned
        // its id, so the destructor neither kills nor waits again.
        return test::WaitFor([&] { return ::waitpid(m_Pid, &m_Status, WNOHANG) == m_Pid && (m_Reaped = true); }, limit);
    }
    void Reap()
    {
        // Retries only after an interrupting signal; any other error ends the loop, and the child
        // is still marked reaped.
        while (::waitpid(m_Pid, &m_Status, 0) < 0 && errno == EINTR)
        {
        }
        m_Reaped = true;
    }
    int Status() const { return m_Status; }

private:
    pid_t m_Pid = -1;
    int m_Status = 0;
    bool m_Reaped = false;
};

// Returns 0 when the stat file cannot be read or parsed, for example once the process has been
// reaped.
char StateOf(uint32_t processId)
{
    cv::ProcStat stat;
    return cv::ParseProcStat(test::ReadFile("/proc/" + std::to_string(processId) + "/stat"), stat) ? stat.m_State : 0;
}
}  // namespace

TEST(FindProcessesByPaths, FirstMatchOfEachWantedPathInOneWalk)
{
    FakeProc proc;
    proc.Add("17", "/usr/bin/bash");
    proc.AddUnreadable("18");
    proc.Add("19", "/srv/DSL/game/TarvosSandbox/Binaries/Win64/TARVOSSANDBOXSERVER-Win64-Test.exe");
    proc.Add("20", c_Server);
    proc.Add("self", c_Server);          // not a process id
    proc.Add("12345678901", c_Server);   // too many digits for a process id
    proc.Add("25", c_SteamCmd + " (deleted)");  // replaced while running: still named by its path
    const std::vector<uint32_t> order = proc.WalkOrder();
    // Five of the seven entries count: 17, 18, 19, 20 and 25. "self" and the 11-digit name are not
    // process ids.
    ASSERT_EQ(order.size(), 5u);
    // Two processes run the server: the one listed first wins.
    const uint32_t firstServer = PositionInWalk(order, 19) < PositionInWalk(order, 20) ? 19 : 20;

    struct Case
    {
        const char* m_Label;
        std::vector<std::string> m_Wanted;
        std::vector<cv::FoundProcess> m_Expected;
    };
    const std::string firstServerPath =
        firstServer == 19 ? "/srv/DSL/game/TarvosSandbox/Binaries/Win64/TARVOSSANDBOXSERVER-Win64-Test.exe" : c_Server;
    // The expectations pin down the rules. Letter case is ignored (19 matches c_Server). A wanted
    // name without a folder matches by file name. The " (deleted)" suffix is dropped from the
    // reported path. Results follow the order of the wanted list, and one process may satisfy
    // several entries. An unmatched entry gives id 0 and an empty path.
    const Case cases[] = {
        {"both", {c_SteamCmd, c_Server}, {{25, c_SteamCmd}, {firstServer, firstServerPath}}},
        {"file name only", {"steamcmd.EXE", "bash"}, {{25, c_SteamCmd}, {17, "/usr/bin/bash"}}},
        {"one missing", {"/other" + c_SteamCmd, c_Server}, {{0, ""}, {firstServer, firstServerPath}}},
        {"one process for both", {"bash", "/usr/bin/bash"}, {{17, "/usr/bin/bash"}, {17, "/usr/bin/bash"}}},
        {"empty never matches", {"", "bash"}, {{0, ""}, {17, "/usr/bin/bash"}}},
        {"nothing wanted", {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Label);
        // Four stale slots: the call must resize to the number of wanted paths and overwrite each
        // one, leaving nothing at all when nothing is wanted.
        std::vector<cv::FoundProcess> found(4, cv::FoundProcess{99, "stale"});
        ASSERT_TRUE(cv::FindProcessesByPaths(c.m_Wanted, found, proc.Root()));
        ASSERT_EQ(found.size(), c.m_Expected.size());
        for (size_t i = 0; i < found.size(); ++i)
        {
            EXPECT_EQ(found[i].m_ProcessId, c.m_Expected[i].m_ProcessId) << i;
            EXPECT_EQ(found[i].m_Path, c.m_Expected[i].m_Path) << i;
        }
    }

    // The old single-path form gives the same first match.
    std::string path;
    EXPECT_EQ(cv::FindProcessByPath(c_Server, &path, proc.Root()), firstServer);
    EXPECT_EQ(path, firstServerPath);
}

TEST(FindProcesses, AWindowsServerIsFoundThroughTheProgramWineRuns)
{
    const std::string windowsServer = "Z:\\srv\\dsl\\Game\\TarvosSandbox\\Binaries\\Win64\\TarvosSandboxServer-Win64-Test.exe";
    struct Case
    {
        const char* m_What;
        std::string m_Loader;
        std::vector<std::string> m_CommandLine;
        std::string m_WorkingFolder;
        bool m_Found;
    };
    // The program is the first command-line element. It may be a Unix path; a Z: path, mapped to
    // the root with either slash and either letter case; a quoted path with arguments inside one
    // element; or a path relative to cwd, even with "..". A C: path does not map. A loader counts
    // when it looks like Wine or equals the configured loader passed last, so python3 does not.
    const Case cases[] = {
        {"a Unix path", "/usr/lib/wine/wine64", {c_Server, "-MULTIHOME=127.0.0.1"}, "/", true},
        {"its Z: form, as a Windows parent starts it", "/usr/lib/wine/wine64", {windowsServer}, "/tmp", true},
        {"Z: with forward slashes and in small letters", "/opt/wine/bin/wine", {"z:/srv/dsl/Game/TarvosSandbox/Binaries/Win64/TarvosSandboxServer-Win64-Test.exe"}, "/", true},
        {"quoted, as one piece", "/usr/lib/wine/wine64-preloader", {"\"" + windowsServer + "\" -log"}, "/", true},
        {"relative to the working folder", "/usr/bin/wine64", {"TarvosSandbox/Binaries/Win64/TarvosSandboxServer-Win64-Test.exe"}, "/srv/dsl/Game", true},
        {"a step up in the path", "/usr/bin/wine64", {"../Game/TarvosSandbox/Binaries/Win64/TarvosSandboxServer-Win64-Test.exe"}, "/srv/dsl/Other", true},
        {"another drive", "/usr/lib/wine/wine64", {"C:\\srv\\dsl\\Game\\TarvosSandbox\\Binaries\\Win64\\TarvosSandboxServer-Win64-Test.exe"}, "/", false},
        {"another installation", "/usr/lib/wine/wine64", {"/srv/other/Game/TarvosSandbox/Binaries/Win64/TarvosSandboxServer-Win64-Test.exe"}, "/", false},
        {"not a Wine loader", "/usr/bin/python3", {c_Server}, "/", false},
        {"the configured loader, whatever its name", "/opt/custom/bin/my-wine-build", {c_Server}, "/", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        FakeProc proc;
        proc.Add("30", "/usr/bin/bash");
        proc.AddWine("31", c.m_Loader, c.m_CommandLine, c.m_WorkingFolder);
        std::vector<cv::FoundProcess> found;
        // Only entries flagged true may match through a loader. c_SteamCmd, flagged false, stays
        // 0, and m_UnderWine marks that the match came through Wine. The reported path is the
        // resolved Unix path, not the command-line text.
        ASSERT_TRUE(cv::FindProcesses({{c_SteamCmd, false}, {c_Server, true}}, found, proc.Root(), "/opt/custom/bin/my-wine-build"));
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[0].m_ProcessId, 0u);
        EXPECT_EQ(found[1].m_ProcessId, c.m_Found ? 31u : 0u);
        EXPECT_EQ(found[1].m_UnderWine, c.m_Found);
        if (c.m_Found)
        {
            EXPECT_EQ(found[1].m_Path, c_Server);
        }
        // Without asking for Wine a loader never counts.
        ASSERT_TRUE(cv::FindProcesses({{c_Server, false}}, found, proc.Root()));
        EXPECT_EQ(found[0].m_ProcessId, 0u);
    }
}

TEST(FindProcessesByPaths, StopsOnceEveryPathIsFound)
{
    FakeProc proc;
    for (int id = 100; id < 140; ++id)
        proc.Add(std::to_string(id), "/usr/bin/other" + std::to_string(id));
    const std::vector<uint32_t> order = proc.WalkOrder();
    ASSERT_EQ(order.size(), 40u);
    // Make the 5th and 12th processes of the walk the wanted ones.
    const std::string steamCmdId = std::to_string(order[4]);
    const std::string serverId = std::to_string(order[11]);
    std::filesystem::remove(proc.Root() + steamCmdId + "/exe");
    std::filesystem::remove(proc.Root() + serverId + "/exe");
    proc.Add(steamCmdId, c_SteamCmd);
    proc.Add(serverId, c_Server);
    // Rewriting two links must not reorder the listing, or the counts below would not hold.
    ASSERT_EQ(proc.WalkOrder(), order);

    std::vector<cv::FoundProcess> found;
    uint32_t examined = 0;
    ASSERT_TRUE(cv::FindProcessesByPaths({c_Server, c_SteamCmd}, found, proc.Root(), &examined));
    EXPECT_EQ(found[0].m_ProcessId, order[11]);
    EXPECT_EQ(found[1].m_ProcessId, order[4]);
    // The walk stops right after the 12th entry, where the last wanted path was found.
    EXPECT_EQ(examined, 12u);

    // With an empty wanted path it stops as early; with one that matches nothing it walks them all.
    ASSERT_TRUE(cv::FindProcessesByPaths({c_Server, ""}, found, proc.Root(), &examined));
    EXPECT_EQ(examined, 12u);
    ASSERT_TRUE(cv::FindProcessesByPaths({c_Server, "/none"}, found, proc.Root(), &examined));
    EXPECT_EQ(examined, 40u);
    EXPECT_EQ(found[1].m_ProcessId, 0u);

    // A missing root makes the call fail, but it still resets each found entry to 0 and examined
    // to 0.
    EXPECT_FALSE(cv::FindProcessesByPaths({c_Server}, found, proc.Root() + "missing", &examined));
    EXPECT_EQ(found[0].m_ProcessId, 0u);
    EXPECT_EQ(examined, 0u);
}

TEST(ProcessQueries, ChildFromCopiedExecutableUntilItIsKilled)
{
    test::TempFolder folder;
    // A copy of sleep under a temporary folder gives an executable path no other test shares.
    const std::string executable = folder / "TarvosSandbox/Binaries/Win64/TarvosSandboxServer-Win64-Test.exe";
    std::error_code error;
    std::filesystem::create_directories(folder / "TarvosSandbox/Binaries/Win64", error);
    ASSERT_TRUE(std::filesystem::copy_file("/bin/sleep", executable, error)) << error.message();
    ::chmod(executable.c_str(), 0755);

    test::ChildProcess child;
    const cv::PreciseTime before = cv::PreciseNow();
    ASSERT_TRUE(child.Start({executable, "60"}));
    const uint32_t id = static_cast<uint32_t>(child.Pid());
    std::vector<cv::FoundProcess> found;
    // Polls because the child's exe link names the copy only once exec has happened.
    ASSERT_TRUE(test::WaitFor([&] {
        // The whole path: other tests may run servers of the same name at the same time.
        return cv::FindProcessesByPaths({c_SteamCmd, executable}, found) &&
               found[1].m_ProcessId != 0;
    }, 30s));
    EXPECT_EQ(found[0].m_ProcessId, 0u);
    EXPECT_EQ(found[1].m_ProcessId, id);
    EXPECT_EQ(found[1].m_Path, executable);

    // The boot time counts in whole seconds and the start in clock ticks.
    cv::PreciseTime creation = 0;
    ASSERT_TRUE(cv::GetProcessCreationTime(id, creation));
    // The two-second margins cover rounding the boot time to whole seconds and the start time to
    // clock ticks.
    EXPECT_GT(creation + 2 * cv::TICKS_PerSecond, before);
    EXPECT_LT(creation, cv::PreciseNow() + 2 * cv::TICKS_PerSecond);
    cv::PreciseTime again = 0;
    ASSERT_TRUE(cv::GetProcessCreationTime(id, again));
    // Boot time and start ticks are both fixed, so a second reading must be identical.
    EXPECT_EQ(again, creation);

    cv::ProcessMemoryCounters memory;
    ASSERT_TRUE(cv::GetProcessMemoryCounters(id, memory));
    EXPECT_GT(memory.m_WorkingSetSize, 0u);
    EXPECT_GE(memory.m_PeakWorkingSetSize, memory.m_WorkingSetSize);
    EXPECT_LT(memory.m_PeakWorkingSetSize, 1ULL << 30);
    // A live process the caller may signal stands as its own main window: the id comes back
    // unchanged.
    EXPECT_EQ(cv::FindProcessMainWindow(id), id);

    // An update renames a new file over the running one: the process still counts as the server.
    ASSERT_TRUE(test::WriteFile(executable + ".new", "new build"));
    // The rename replaces the directory entry. The running image's exe link then ends in "
    // (deleted)", which the finder strips, as in the fake case for id 25.
    ASSERT_EQ(::rename((executable + ".new").c_str(), executable.c_str()), 0);
    EXPECT_EQ(cv::FindProcessByPath(executable), id);

    ASSERT_TRUE(child.Stop(SIGKILL, 30s));
    // Once the child is gone, every query fails or returns 0.
    EXPECT_EQ(cv::FindProcessByPath(executable), 0u);
    EXPECT_FALSE(cv::GetProcessCreationTime(id, creation));
    EXPECT_FALSE(cv::GetProcessMemoryCounters(id, memory));
    EXPECT_EQ(cv::FindProcessMainWindow(id), 0u);
}

TEST(ProcessQueries, NoWindowForZombiesOrIdsOutOfRange)
{
    // The child exits at once and nobody waits for it, so it stays a zombie ('Z') until Reap.
    ForkedChild zombie([] { ::_exit(0); });
    ASSERT_GT(zombie.Pid(), 0);
    ASSERT_TRUE(test::WaitFor([&] { return StateOf(zombie.Id()) == 'Z'; }, 30s));
    EXPECT_EQ(::kill(zombie.Pid(), 0), 0);  // still signallable, yet it will never answer
    EXPECT_EQ(cv::FindProcessMainWindow(zombie.Id()), 0u);
    cv::ProcessMemoryCounters memory;
    EXPECT_FALSE(cv::GetProcessMemoryCounters(zombie.Id(), memory));
    // Reaped here, so the destructor sends no SIGKILL.
    zombie.Reap();

    // 0 and ids that turn negative as a pid_t name no process (kill() would take them
    // for process groups); 0x80000000 is the one the kernel refuses by itself, so
    // sending it is harmless even if the check were missing.
    cv::PreciseTime creation = 0;
    EXPECT_FALSE(cv::GetProcessCreationTime(0, creation));
    EXPECT_EQ(cv::FindProcessMainWindow(0), 0u);
    // 0xFFFFFFFF turns into -1 as a pid_t, and kill(-1, ...) would signal every process the caller
    // may signal.
    EXPECT_EQ(cv::FindProcessMainWindow(0xFFFFFFFFu), 0u);
    EXPECT_EQ(cv::FindProcessMainWindow(0x80000000u), 0u);
    EXPECT_FALSE(cv::PostCloseRequest(0));
    EXPECT_FALSE(cv::PostCloseRequest(0x80000000u));
}

TEST(ProcessQueries, NoWindowForAProcessWeMayNotSignal)
{
    // kill with signal 0 only probes permission: it succeeds for root or for the owner of process
    // 1.
    if (::geteuid() == 0 || ::kill(1, 0) == 0)
        GTEST_SKIP() << "process 1 can be signalled from here (running as root or as its owner)";
    EXPECT_EQ(cv::FindProcessMainWindow(1), 0u);
    EXPECT_FALSE(cv::PostCloseRequest(1));
}

TEST(ProcessQueries, CloseRequestLetsTheProcessEndInItsOwnWay)
{
    // A readiness pipe: the child writes only after installing its SIGTERM handler. Without it,
    // the close request could arrive first and kill the child by the default action.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    ForkedChild child([&] {
        static volatile sig_atomic_t s_Asked = 0;
        struct sigaction action = {};
        // A captureless lambda converts to the plain function pointer sa_handler needs; the flag
        // is static because a handler cannot capture.
        action.sa_handler = [](int) { s_Asked = 1; };
        ::sigaction(SIGTERM, &action, nullptr);
        ::close(ready[0]);
        static_cast<void>(::write(ready[1], "r", 1));
        while (s_Asked == 0)
            ::pause();
        ::_exit(7);  // an orderly exit of its own, after "saving"
    });
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    const uint32_t window = cv::FindProcessMainWindow(child.Id());
    ASSERT_EQ(window, child.Id());
    EXPECT_TRUE(cv::PostCloseRequest(window));
    ASSERT_TRUE(child.WaitForExit(30s));
    ASSERT_TRUE(WIFEXITED(child.Status()));
    // Exit code 7 shows the child left through its own path after the request, not by the signal.
    EXPECT_EQ(WEXITSTATUS(child.Status()), 7);
    EXPECT_FALSE(cv::PostCloseRequest(window));  // gone: nothing to send to
}

TEST(ProcParsers, StatLine)
{
    // Builds a full stat line whose start time is the 22nd field, counting the pid as 1 and the
    // parenthesised name as 2.
    const auto line = [](const std::string& name, const std::string& state, const std::string& start) {
        return "4242 (" + name + ") " + state + " 1 4242 4242 0 -1 4194560 120 0 0 0 3 1 0 0 20 0 1 0 " + start +
               " 2478080 187 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 1 0 0 0 0 0\n";
    };
    struct Case
    {
        std::string m_Line;
        bool m_Ok;
        const char* m_Name;
        char m_State;
        uint64_t m_Start;
    };
    // The name runs to the last ')', so "a) b) Z (x" stays whole. The state must be one character,
    // and the start time plain digits.
    const Case cases[] = {
        {line("sleep", "S", "123456"), true, "sleep", 'S', 123456},
        {line("my server", "R", "7"), true, "my server", 'R', 7},          // space in the name
        {line("a) b) Z (x", "Z", "99"), true, "a) b) Z (x", 'Z', 99},       // ')' and a state-like word in the name
        {line("", "D", "0"), true, "", 'D', 0},
        {"42 (x) S 1 2 3", false, "", 0, 0},                                // too few fields for the start time
        {line("x", "SS", "5"), false, "", 0, 0},                            // a state of two characters
        {line("x", "S", "12a"), false, "", 0, 0},
        {line("x", "S", "-5"), false, "", 0, 0},
        {"42 server S 1 42", false, "", 0, 0},                              // no parentheses
        {"", false, "", 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Line);
        cv::ProcStat stat;
        ASSERT_EQ(cv::ParseProcStat(c.m_Line, stat), c.m_Ok);
        if (c.m_Ok)
        {
            EXPECT_EQ(stat.m_Name, c.m_Name);
            EXPECT_EQ(stat.m_State, c.m_State);
            EXPECT_EQ(stat.m_StartTicks, c.m_Start);
        }
    }
}

TEST(ProcParsers, StatusMemoryLines)
{
    struct Case
    {
        const char* m_Text;
        bool m_Ok;
        uint64_t m_Current;
        uint64_t m_Peak;
    };
    // Both VmRSS and VmHWM must be present and in kB; each is multiplied by 1024 (880 kB gives
    // 901120 bytes). 2^54 kB times 1024 is 2^64 bytes, one past the 64-bit range, so it is
    // refused.
    const Case cases[] = {
        {"Name:\tsleep\nVmPeak:\t   5000 kB\nVmHWM:\t     900 kB\nVmRSS:\t     880 kB\nThreads:\t1\n", true, 880 * 1024, 900 * 1024},
        {"VmRSS:\t1 kB\nVmHWM:\t2 kB", true, 1024, 2048},                  // no final line break
        {"Name:\tkthreadd\nState:\tS (sleeping)\nThreads:\t1\n", false, 0, 0},  // kernel thread: no memory
        {"VmRSS:\t880 kB\n", false, 0, 0},
        {"VmRSS:\t880 MB\nVmHWM:\t900 kB\n", false, 0, 0},
        {"VmRSS:\t\nVmHWM:\t900 kB\n", false, 0, 0},
        {"VmRSS:\t99999999999999999999 kB\nVmHWM:\t900 kB\n", false, 0, 0},  // beyond 64 bits
        {"VmRSS:\t18014398509481984 kB\nVmHWM:\t900 kB\n", false, 0, 0},     // 2^54 kB: bytes overflow
        {"XVmRSS:\t880 kB\nVmHWM:\t900 kB\n", false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Text);
        // Preset to 5 so a failed parse is shown to leave both counters untouched.
        cv::ProcessMemoryCounters counters{5, 5};
        ASSERT_EQ(cv::ParseProcStatus(c.m_Text, counters), c.m_Ok);
        EXPECT_EQ(counters.m_WorkingSetSize, c.m_Ok ? c.m_Current : 5);
        EXPECT_EQ(counters.m_PeakWorkingSetSize, c.m_Ok ? c.m_Peak : 5);
    }
}

TEST(CpuLoad, TimesAndLoadBetweenReadings)
{
    struct ParseCase
    {
        const char* m_Text;
        bool m_Ok;
        uint64_t m_Idle;
        uint64_t m_Total;
    };
    // Only the aggregate "cpu" line counts. Idle is idle + iowait: 400 + 5 = 405. Total is the
    // first eight fields: 100+2+30+400+5+6+7+8 = 558; the guest fields are left out because user
    // and nice already contain them. With only four fields, idle is 80 and total 100.
    const ParseCase parseCases[] = {
        {"cpu  100 2 30 400 5 6 7 8 900 900\ncpu0 1 1 1 1\n", true, 405, 558},  // guest fields are not summed again
        {"cpu 10 0 10 80\n", true, 80, 100},                                     // old kernel: four fields
        {"cpu  10 0 10\n", false, 0, 0},
        {"cpu  10 x 10 80\n", false, 0, 0},
        {"cpu0 10 0 10 80\n", false, 0, 0},
        {"intr 1 2 3\n", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const ParseCase& c : parseCases)
    {
        SCOPED_TRACE(c.m_Text);
        cv::CpuTimes times;
        ASSERT_EQ(cv::ParseCpuTimes(c.m_Text, times), c.m_Ok);
        EXPECT_EQ(times.m_Idle, c.m_Idle);
        EXPECT_EQ(times.m_Total, c.m_Total);
    }

    struct LoadCase
    {
        const char* m_Label;
        cv::CpuTimes m_Previous;
        cv::CpuTimes m_Current;
        float m_Load;
    };
    // Load is 100 * (1 - idle change / total change): half busy gives 1 - 100/200 = 50%. An
    // all-zero previous reading counts as no reading and gives 0. Idle going backwards counts as
    // no idle time (100%). Idle beyond the total clamps to 0, and a total that does not grow gives
    // 0.
    const LoadCase loadCases[] = {
        {"first reading", {0, 0}, {500, 1000}, 0.0f},
        {"no time passed", {500, 1000}, {500, 1000}, 0.0f},
        {"half busy", {500, 1000}, {600, 1200}, 50.0f},
        {"all busy", {500, 1000}, {500, 1100}, 100.0f},
        {"all idle", {500, 1000}, {600, 1100}, 0.0f},
        {"idle went backwards", {500, 1000}, {490, 1100}, 100.0f},
        {"idle beyond the total", {500, 1000}, {700, 1100}, 0.0f},
        {"total went backwards", {500, 1000}, {400, 900}, 0.0f},
    };
    for (const LoadCase& c : loadCases)
    {
        SCOPED_TRACE(c.m_Label);
        EXPECT_FLOAT_EQ(cv::CpuLoadBetween(c.m_Previous, c.m_Current), c.m_Load);
    }
}

TEST(CpuLoad, FirstCallIsZero)
{
    // Run in a fresh copy of this program, so that no earlier test has called it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe death-test style re-runs this binary for the statement, so the reading
    // GetSystemCpuLoad keeps between calls starts out empty.
    EXPECT_EXIT(
        {
            const float load = cv::GetSystemCpuLoad();
            std::fprintf(stderr, "first load %f\n", load);
            std::_Exit(load == 0.0f ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "first load 0.0");
}

TEST(CpuLoad, ShowsBusyWorkWithinBounds)
{
    // The first call only records a reading; the second measures the 300 ms of spinning against
    // it. volatile keeps the loop from being optimised away.
    cv::GetSystemCpuLoad();
    const auto end = std::chrono::steady_clock::now() + 300ms;
    volatile uint64_t spin = 0;
    while (std::chrono::steady_clock::now() < end)
        spin = spin + 1;
    const float load = cv::GetSystemCpuLoad();
    EXPECT_GT(load, 0.0f);
    EXPECT_LE(load, 100.0f);
}

TEST(OperatingSystemName, FromOsReleaseAndKernel)
{
    const char* osRelease =
        "# written by the distribution\n"
        "NAME=\"Debian GNU/Linux\"\n"
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\r\n"
        "ID=debian\n"
        "QUOTED='single \\ quotes'\n"
        "ESCAPED=\"say \\\"hi\\\" \\\\ \\$HOME\"\n"
        "XNAME=wrong\n";
    struct Case
    {
        const char* m_Key;
        const char* m_Value;
    };
    // Keys match whole: NAM finds nothing, and a missing key gives an empty string.
    const Case cases[] = {
        {"PRETTY_NAME", "Debian GNU/Linux 12 (bookworm)"},
        {"NAME", "Debian GNU/Linux"},
        {"ID", "debian"},
        {"QUOTED", "single \\ quotes"},
        {"ESCAPED", "say \"hi\" \\ $HOME"},
        {"VERSION", ""},
        {"NAM", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cv::OsReleaseValue(osRelease, c.m_Key), c.m_Value) << c.m_Key;
    EXPECT_EQ(cv::OsReleaseValue("ID=a\nID=b\n", "ID"), "b");  // the last assignment holds

    // The pretty name wins over the kernel name. "(Kernel ...)" is added only when a release is
    // known, and all-empty input gives "uname-failed".
    EXPECT_EQ(cv::ComposeSystemName("Debian GNU/Linux 12 (bookworm)", "Linux", "6.1.0-18-amd64"),
              "Debian GNU/Linux 12 (bookworm) (Kernel 6.1.0-18-amd64)");
    EXPECT_EQ(cv::ComposeSystemName("", "Linux", "6.1.0"), "Linux (Kernel 6.1.0)");
    EXPECT_EQ(cv::ComposeSystemName("Arch Linux", "", ""), "Arch Linux");
    EXPECT_EQ(cv::ComposeSystemName("", "", ""), "uname-failed");

    utsname kernel{};
    ASSERT_EQ(::uname(&kernel), 0);
    const std::string name = cv::GetOperatingSystemName();
    // The live name must end in the running kernel's release and have at least two characters
    // before that suffix.
    EXPECT_TRUE(name.ends_with(std::string(" (Kernel ") + kernel.release + ")")) << name;
    EXPECT_GT(name.size(), std::string(" (Kernel ").size() + std::strlen(kernel.release) + 1) << name;
}

TEST(WindowsVersionName, NamingTable)
{
    using cv::WINPLATFORM_NT;
    using cv::WINPLATFORM_Windows;
    using cv::WINPRODUCT_Workstation;
    using cv::WINPRODUCT_Server;
    using cv::WINPRODUCT_DomainController;
    struct Case
    {
        cv::WindowsVersionInfo m_Info;
        const char* m_Name;
    };
    // NT 5.2 workstations are Server 2003, plus R2 when flagged, and every 10.x is Windows 10. On
    // the other platform, 4.0 is 95, minors 10 to 89 are 98, and 90 is ME. A service-pack text
    // goes after " - " exactly as given. Unknown versions print major.minor as numbers, so 3 and
    // 10 give "3.10". Server kinds: DataCenter wins over Enterprise; Enterprise gives Advanced on
    // 4.0 and Enterprise on 5.2; Blade alone gives Web; Personal adds nothing.
    const Case cases[] = {
        {{WINPLATFORM_NT, WINPRODUCT_Workstation, 4, 0, 1381, 0, "Service Pack 6", false}, "Windows NT 4.0 (Build 1381 - Service Pack 6)"},
        {{WINPLATFORM_NT, WINPRODUCT_Workstation, 5, 0, 2195, 0, "", false}, "Windows 2000 (Build 2195)"},
        {{WINPLATFORM_NT, WINPRODUCT_Workstation, 5, 1, 2600, cv::WINSUITE_Personal, "", false}, "Windows XP Home Edition (Build 2600)"},
        {{WINPLATFORM_NT, WINPRODUCT_Workstation, 5, 1, 2600, 0, "Service Pack 3", false}, "Windows XP Professional Edition (Build 2600 - Service Pack 3)"},
        {{WINPLATFORM_NT, WINPRODUCT_Workstation, 5, 2, 3790, 0, "", false}, "Windows Server 2003 (Build 3790)"},
        {{WINPLATFORM_NT, WINPRODUCT_Workstation, 5, 2, 3790, 0, "", true}, "Windows Server 2003 R2 (Build 3790)"},
        {{WINPLATFORM_NT, WINPRODUCT_Workstation, 6, 0, 6002, 0, "", false}, "Windows Vista (Build 6002)"},
        {{WINPLATFORM_NT, WINPRODUCT_Workstation, 6, 1, 7601, 0, "Service Pack 1", false}, "Windows 7 (Build 7601 - Service Pack 1)"},
        {{WINPLATFORM_NT, WINPRODUCT_Workstation, 6, 2, 9200, 0, "", false}, "Windows 8.0 (Build 9200)"},
        {{WINPLATFORM_NT, WINPRODUCT_Workstation, 6, 3, 9600, 0, "", false}, "Windows 8.1 (Build 9600)"},
        {{WINPLATFORM_NT, WINPRODUCT_Workstation, 10, 0, 19045, 0, "", false}, "Windows 10 (Build 19045)"},
        {{WINPLATFORM_NT, WINPRODUCT_Workstation, 10, 1, 5, 0, "", false}, "Windows 10 (Build 5)"},
        {{WINPLATFORM_Windows, 0, 4, 0, 950, 0, "", false}, "Windows 95 (Build 950)"},
        {{WINPLATFORM_Windows, 0, 4, 10, 2222, 0, " A ", false}, "Windows 98 (Build 2222 -  A )"},
        {{WINPLATFORM_Windows, 0, 4, 89, 1, 0, "", false}, "Windows 98 (Build 1)"},
        {{WINPLATFORM_Windows, 0, 4, 90, 3000, 0, "", false}, "Windows ME (Build 3000)"},
        // Unknown workstation versions and other platforms carry no server kind.
        {{WINPLATFORM_NT, WINPRODUCT_Workstation, 6, 4, 9841, 0, "", false}, "Unknown Windows version 6.4 (Build 9841)"},
        {{WINPLATFORM_NT, WINPRODUCT_Workstation, 3, 51, 1057, 0, "", false}, "Unknown Windows version 3.51 (Build 1057)"},
        {{0, 0, 3, 10, 0, 0, "", false}, "Unknown Windows version 3.10 (Build 0)"},
        // Every NT product that is not a workstation is unknown, with its kind of server.
        {{WINPLATFORM_NT, WINPRODUCT_Server, 10, 0, 17763, 0, "", false}, "Unknown Windows version 10.0 Server (Build 17763)"},
        {{WINPLATFORM_NT, WINPRODUCT_DomainController, 10, 0, 17763, 0, "", false}, "Unknown Windows version 10.0 Server (Build 17763)"},
        {{WINPLATFORM_NT, WINPRODUCT_Server, 6, 1, 7601, cv::WINSUITE_DataCenter | cv::WINSUITE_Enterprise, "Service Pack 1", false},
         "Unknown Windows version 6.1 DataCenter Server (Build 7601 - Service Pack 1)"},
        {{WINPLATFORM_NT, WINPRODUCT_Server, 4, 0, 1381, cv::WINSUITE_Enterprise | cv::WINSUITE_Blade, "", false}, "Unknown Windows version 4.0 Advanced Server (Build 1381)"},
        {{WINPLATFORM_NT, WINPRODUCT_Server, 5, 2, 3790, cv::WINSUITE_Enterprise, "", true}, "Unknown Windows version 5.2 Enterprise Server (Build 3790)"},
        {{WINPLATFORM_NT, WINPRODUCT_Server, 5, 2, 3790, cv::WINSUITE_Blade, "", false}, "Unknown Windows version 5.2 Web Server (Build 3790)"},
        {{WINPLATFORM_NT, WINPRODUCT_Server, 5, 0, 2195, cv::WINSUITE_Personal, "", false}, "Unknown Windows version 5.0 Server (Build 2195)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cv::WindowsVersionName(c.m_Info), c.m_Name);
}
