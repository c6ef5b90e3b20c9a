/*
 * Tests the process lookup, the instance lock and the message box without a window. FakeProc
 * builds a temporary folder shaped like /proc, so FindProcessByPath can be pointed at it through
 * its root argument; another test searches the real /proc. InstanceLockTest points XDG_RUNTIME_DIR
 * at a private owner-only folder for each test and restores the earlier value afterwards, since
 * InstanceLock uses it to choose where lock files live.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "Support/LogCapture.h"
#include "Support/TestSupport.h"
#include "Win32Toolbox/InstanceLock.h"
#include "Win32Toolbox/MessageBox.h"
#include "Win32Toolbox/ProcessList.h"

namespace
{
// A /proc-like folder whose process entries link to made-up executables.
class FakeProc
{
public:
    // Creates <root>/<id>/exe as a symlink to the given path; a symlink's target need not exist.
    void Add(const std::string& processId, const std::string& executable)
    {
        const std::string folder = m_Root / processId;
        ::mkdir(folder.c_str(), 0755);
        // ASSERT in a void helper returns only from Add; the calling test goes on.
        ASSERT_EQ(::symlink(executable.c_str(), (folder + "/exe").c_str()), 0);
    }
    void AddUnreadable(const std::string& processId)
    {
        // A regular file where the link should be: readlink fails, as for another user's process.
        ASSERT_TRUE(test::WriteFile(m_Root / (processId + "/exe"), "x"));
    }
    std::string Root() const { return m_Root.Path(); }

private:
    test::TempFolder m_Root;
};

const std::string c_Server = "/srv/dsl/Game/TarvosSandbox/Binaries/Win64/TarvosSandboxServer-Win64-Test.exe";
}  // namespace

TEST(ProcessList, FindsByPathEndWithoutRegardToCase)
{
    FakeProc proc;
    proc.Add("17", "/usr/bin/bash");
    proc.AddUnreadable("18");
    proc.Add("19", "/srv/DSL/game/TarvosSandbox/Binaries/Win64/TARVOSSANDBOXSERVER-Win64-Test.exe");
    proc.Add("self", c_Server);  // not a process id
    proc.Add("25", "/other/steamcmd.exe (deleted)");

    struct Case
    {
        std::string m_Wanted;
        uint32_t m_Id;
        std::string m_Path;
    };
    // A match compares the end of each link target with the wanted string, ignoring case, so
    // c_Server finds 19 despite DSL, game and TARVOS. A " (deleted)" suffix is dropped before
    // comparing and from the returned path. A wanted string longer than every path, or an empty
    // one, finds nothing and returns 0. Entry 18, whose link cannot be read, and the non-numeric
    // "self" are skipped.
    const Case cases[] = {
        {c_Server, 19, "/srv/DSL/game/TarvosSandbox/Binaries/Win64/TARVOSSANDBOXSERVER-Win64-Test.exe"},
        {"steamcmd.exe", 25, "/other/steamcmd.exe"},  // replaced while running: still found by its path
        {"/x" + c_Server, 0, ""},                     // longer than every path
        {"bash", 17, "/usr/bin/bash"},
        {"", 0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Wanted);
        // Seeded with "stale" so that a miss can be seen to clear the output to empty.
        std::string found = "stale";
        EXPECT_EQ(cv::FindProcessByPath(c.m_Wanted, &found, proc.Root()), c.m_Id);
        EXPECT_EQ(found, c.m_Path);
    }
}

TEST(ProcessList, FindsThisProcessInTheRealList)
{
    char self[4096] = {};
    // readlink writes no terminator; the zeroed buffer and the size minus one keep the result
    // null-terminated.
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    std::string found;
    // Without a root argument the real /proc is searched, and this test process must find itself.
    EXPECT_NE(cv::FindProcessByPath(self, &found), 0u);
    EXPECT_EQ(found, self);
    // A root that does not exist makes EnumerateProcesses return false.
    EXPECT_FALSE(cv::EnumerateProcesses([](uint32_t, const std::string&) { return true; }, "/no/such/proc"));
}

class InstanceLockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The earlier value, and whether there was one at all, is kept so TearDown can restore or
        // unset it.
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        m_OldRuntime = old != nullptr ? old : "";
        m_HadRuntime = old != nullptr;
        ::chmod(m_Runtime.Path().c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", m_Runtime.Path().c_str(), 1);
    }
    void TearDown() override
    {
        if (m_HadRuntime)
            ::setenv("XDG_RUNTIME_DIR", m_OldRuntime.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    test::TempFolder m_Runtime;
    std::string m_OldRuntime;
    bool m_HadRuntime = false;
};

TEST_F(InstanceLockTest, OneHolderPerNameUntilReleased)
{
    const std::string name = "DedicatedServerLauncher-/srv/a/";
    // The lock file lies in XDG_RUNTIME_DIR, named after the lock with each '/' replaced by '_'.
    EXPECT_EQ(cv::InstanceLock::LockFilePath(name), m_Runtime / "DedicatedServerLauncher-_srv_a_");

    cv::InstanceLock first;
    cv::InstanceLock second;
    ASSERT_TRUE(first.Acquire(name));
    int error = 0;
    // The optional error argument receives EWOULDBLOCK while another object holds the name, even
    // one in the same process.
    EXPECT_FALSE(second.Acquire(name, &error));
    EXPECT_EQ(error, EWOULDBLOCK);
    cv::InstanceLock other;
    EXPECT_TRUE(other.Acquire("DedicatedServerLauncher-/srv/b/"));
    // Release frees the name, so the next Acquire on it succeeds.
    first.Release();
    EXPECT_TRUE(second.Acquire(name));
}

TEST_F(InstanceLockTest, OverlongNamesStillGetAFileName)
{
    const std::string name = "DedicatedServerLauncher-/" + std::string(600, 'x') + "/";
    const std::string path = cv::InstanceLock::LockFilePath(name);
    // The path minus the folder part is the file name, which must stay under the usual 255-byte
    // limit even for a 600-character lock name.
    EXPECT_LT(path.size() - m_Runtime.Path().size(), 255u);
    cv::InstanceLock lock;
    EXPECT_TRUE(lock.Acquire(name));
}

TEST_F(InstanceLockTest, RefusesPlantedLinksAndSharedFolders)
{
    const std::string name = "DedicatedServerLauncher-/srv/c/";
    const std::string victim = m_Runtime / "victim.txt";
    ASSERT_TRUE(test::WriteFile(victim, "keep"));
    // A symlink planted at the lock file's path makes Acquire fail, and the file it points to
    // keeps its contents.
    ASSERT_EQ(::symlink(victim.c_str(), cv::InstanceLock::LockFilePath(name).c_str()), 0);
    cv::InstanceLock lock;
    EXPECT_FALSE(lock.Acquire(name));
    EXPECT_EQ(test::ReadFile(victim), "keep");

    // A runtime folder that others may write to is not used.
    ::chmod(m_Runtime.Path().c_str(), 0777);
    // With the folder writable by all, LockFolder names another folder; the added "/" is needed
    // because Path() ends in a separator and LockFolder does not.
    EXPECT_NE(cv::InstanceLock::LockFolder() + "/", m_Runtime.Path());
    ::chmod(m_Runtime.Path().c_str(), 0700);
}

TEST(MessageBoxWithoutWindow, LogsAndAnswersZero)
{
    test::LogCapture capture;
    // Without a window the printf-style arguments are formatted ("%%" gives "%"), the message is
    // logged under e_Server with a trailing space, and the answer is 0.
    EXPECT_EQ(cv::ShowMessageBox(cv::MSGBOX_IconError, "Failed %s at %d%%", "twice", 3), 0);
    EXPECT_EQ(capture.MessagesOf(cv::e_Server),
              std::vector<std::string>{"[MessageBox] Message 'Failed twice at 3%' was answered by '0' "});
}
