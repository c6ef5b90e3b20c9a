// Starting programs without a shell: the Windows argument rules, the started program's
// clean state (own session, standard streams, signals, descriptors), no zombies, failures.

#include "Support/LogCapture.h"
#include "Support/ProbeRecord.h"
#include "Support/TestSupport.h"
#include "Win32Toolbox/Shell.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace
{
using namespace std::chrono_literals;
using test::ProbeRecord;
using test::ReadProbeRecord;

// Returns the parent pid from /proc, or -1 when the stat text holds no ')'.
pid_t ParentOf(pid_t pid)
{
    // The command name may hold blanks and ')': the fields start after the last ')'.
    const std::string stat = test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(nameEnd + 1));
    char state = 0;
    pid_t parent = -1;
    // After the name come the state letter and then the parent pid.
    fields >> state >> parent;
    return parent;
}

// A process counts as gone when its stat text has no ')' or its state is Z, an ended process not
// yet reaped.
bool IsGone(pid_t pid)
{
    const std::string stat = test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t nameEnd = stat.rfind(')');
    // The state field is one letter with a blank on each side, right after the ')'.
    return nameEnd == std::string::npos || stat.compare(nameEnd + 1, 3, " Z ") == 0;
}

// True when some child of this process has ended and waits to be reaped.
bool HasEndedChild()
{
    int status = 0;
    // WNOHANG gives 0 while children still run and -1 when there are none; a positive result also
    // reaps that child, so a later call sees only children that ended since.
    return ::waitpid(-1, &status, WNOHANG) > 0;
}

class ShellTest : public ::testing::Test
{
protected:
    // An empty path means the temporary folder could not be made.
    void SetUp() override { ASSERT_FALSE(m_Folder.Path().empty()); }

    // The probe program built beside the tests writes what it got and the state it started in to
    // the record file.
    static std::string Probe() { return test::BinDir() + "/ShellProbe"; }
    std::string Record() const { return m_Folder / "record"; }
    // Passing this path makes the probe wait until the file exists, so it can be inspected while
    // it runs.
    std::string Release() const { return m_Folder / "release"; }

    ProbeRecord WaitForRecord() const
    {
        // OpenProgram returns without waiting, so the record may come later; EXPECT rather than
        // ASSERT still reads whatever is there, and m_Complete then tells whether it was fully
        // written.
        EXPECT_TRUE(test::WaitFor([&] { return test::FileExists(Record()); }, 30s));
        return ReadProbeRecord(Record());
    }

    // Lets a waiting probe exit and waits (bounded) until it has gone.
    void ReleaseProbe(pid_t pid) const
    {
        test::WriteFile(Release(), "");
        // Polls /proc rather than waitpid, because the probe is not a child of this process.
        EXPECT_TRUE(test::WaitFor([&] { return IsGone(pid); }, 30s));
    }

    test::TempFolder m_Folder;
};

TEST(SplitCommandLine, FollowsTheWindowsRules)
{
    struct Case
    {
        const char* m_Text;
        std::vector<std::string> m_Arguments;
    };
    // Backslashes count only right before a quote, and only blanks and tabs split, so shell
    // characters stay as they are.
    const Case cases[] = {
        {"", {}},
        {" \t ", {}},
        {"a b  c", {"a", "b", "c"}},
        {"\ta\tb\t", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"x\"a b\"y", {"xa by"}},                   // quotes group inside an argument
        {"\"\"", {""}},                             // an empty argument
        {"a \"\" b", {"a", "", "b"}},
        {"\"unterminated text", {"unterminated text"}},
        {"a\\b c\\\\d", {"a\\b", "c\\\\d"}},          // backslashes not before a quote stay
        {"a\\\"b", {"a\"b"}},                       // 2n+1 backslashes: n and a literal quote
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},               // 2n backslashes: n and the quote groups
        {"\"C:\\dir\\\\\" x", {"C:\\dir\\", "x"}},
        {"C:\\dir\\ x", {"C:\\dir\\", "x"}},
        {"\"a\"\"b\"", {"a\"b"}},                   // "" inside quotes: a quote, still grouped
        {"\"a\"\"b c\" d", {"a\"b c", "d"}},
        {"\"\"\"", {"\""}},
        {"line\nbreak", {"line\nbreak"}},           // only blanks and tabs separate
        {"; | $(id) `id` $HOME 'q r'", {";", "|", "$(id)", "`id`", "$HOME", "'q", "r'"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Text);
        EXPECT_EQ(cv::SplitCommandLine(c.m_Text), c.m_Arguments);
    }
}

TEST_F(ShellTest, OpenProgramPassesTheSplitArgumentsUntouched)
{
    // Mixes shell syntax, escaped quotes, backslashes not before a quote, an empty quoted argument
    // and a tab inside quotes.
    const std::string tail = "\"two words\" ;|$(id) `id` $HOME 'single' \\\"q\\\" back\\\\slash \"\" \"tab\there\"";
    const std::vector<std::string> expected = {"two words", ";|$(id)", "`id`", "$HOME", "'single'",
                                               "\"q\"", "back\\\\slash", "", "tab\there"};
    // Splitting is checked first, so a mismatch at the end points at passing the arguments, not at
    // splitting them.
    ASSERT_EQ(cv::SplitCommandLine(tail), expected);

    // Probe arguments: record path, exit code 0, and "-" for no release file, so the probe ends at
    // once, then the tail.
    ASSERT_TRUE(cv::OpenProgram(Probe(), Record() + " 0 - " + tail));
    const ProbeRecord record = WaitForRecord();
    ASSERT_TRUE(record.m_Complete);
    EXPECT_EQ(record.m_Arguments, expected);
}

TEST_F(ShellTest, OpenedProgramIsDetachedCleanAndLeavesNoZombie)
{
    // State of ours that must not reach the program: a descriptor without close-on-exec,
    // a blocked signal and an ignored one.
    const int leaky = ::open(m_Folder.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(leaky, 0);
    sigset_t blocked, previousMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    // The signal mask is inherited across fork and exec, so OpenProgram must clear it for the
    // program.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);
    struct sigaction ignore{}, previousAction{};
    ignore.sa_handler = SIG_IGN;
    // An ignored disposition survives exec, so OpenProgram must reset SIGUSR1 to its default.
    ASSERT_EQ(::sigaction(SIGUSR1, &ignore, &previousAction), 0);

    // The release path keeps the probe alive until ReleaseProbe.
    const bool started = cv::OpenProgram(Probe(), Record() + " 0 " + Release() + " x");

    ::sigaction(SIGUSR1, &previousAction, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::close(leaky);
    // Our state is restored before asserting, since a failed ASSERT returns at once.
    ASSERT_TRUE(started);

    const ProbeRecord record = WaitForRecord();
    ASSERT_TRUE(record.m_Complete);
    const pid_t pid = std::atoi(record.m_Fields.at("pid").c_str());
    ASSERT_GT(pid, 0);

    // A different session from ours, and the one the kernel reports for the pid: the program leads
    // a session of its own.
    EXPECT_NE(std::atoi(record.m_Fields.at("sid").c_str()), ::getsid(0));
    EXPECT_EQ(::getsid(pid), std::atoi(record.m_Fields.at("sid").c_str()));
    // Not our child: it was started through an intermediate process, so it is not tied to this
    // process.
    EXPECT_NE(ParentOf(pid), ::getpid());
    EXPECT_EQ(record.m_Fields.at("stdin"), "/dev/null");
    EXPECT_EQ(record.m_Fields.at("stdout"), "/dev/null");
    EXPECT_EQ(record.m_Fields.at("stderr"), "/dev/null");
    // Only the three standard streams are open, so the leaky descriptor did not reach it.
    EXPECT_EQ(record.m_Fields.at("fds"), "0,1,2");
    EXPECT_EQ(record.m_Fields.at("sigblk"), "0000000000000000");
    EXPECT_EQ(record.m_Fields.at("sigign"), "0000000000000000");

    // The intermediate process has been reaped: nothing of ours is left to reap, now or
    // a little later.
    EXPECT_FALSE(HasEndedChild());
    // A short wait catches an intermediate process that would end a little late and stay unreaped.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(HasEndedChild());

    ReleaseProbe(pid);
    // The probe's exit leaves nothing for us to reap either.
    EXPECT_FALSE(HasEndedChild());
}

TEST_F(ShellTest, ProgramsThatCannotRunAreReportedAsFailures)
{
    ASSERT_TRUE(test::WriteFile(m_Folder / "plain.txt", "not a program\n"));
    ASSERT_EQ(::chmod((m_Folder / "plain.txt").c_str(), 0644), 0);
    // Starts like an ELF header but holds no program, so only exec itself can find the fault.
    ASSERT_TRUE(test::WriteFile(m_Folder / "garbage", "\x7f" "ELF but not really"));
    ASSERT_EQ(::chmod((m_Folder / "garbage").c_str(), 0755), 0);
    const std::string programs[] = {
        m_Folder / "missing",
        m_Folder / "plain.txt",            // not executable
        m_Folder.Path(),                   // a folder
        m_Folder / "garbage",              // executable bits, but no program
        "no-such-program-in-path-7f3a",
        "",
    };
    // Every kind of program that cannot start must make both calls fail.
    for (const std::string& program : programs)
    {
        SCOPED_TRACE(program);
        test::LogCapture capture;
        EXPECT_FALSE(cv::OpenProgram(program, "a b"));
        int exitCode = 99;
        EXPECT_FALSE(cv::RunProgramAndWait(program, "a b", &exitCode));
        // The seeded 99 must be replaced by -1 when nothing ran.
        EXPECT_EQ(exitCode, -1);
        int failures = 0;
        for (const test::CapturedEntry& entry : capture.Entries())
        {
            // A prefix match: rfind at position 0 only looks at the start of the message.
            if (entry.m_Level == cv::e_DataError && entry.m_Category == cv::e_Server &&
                entry.m_Message.rfind("Failed starting", 0) == 0)
                ++failures;
        }
        // One failure message for each of the two calls.
        EXPECT_EQ(failures, 2);
    }
    // Failed starts leave no child to reap.
    EXPECT_FALSE(HasEndedChild());
}

TEST_F(ShellTest, ErrnoTextOfAFailedStartIsLogged)
{
    test::LogCapture capture;
    ASSERT_TRUE(test::WriteFile(m_Folder / "plain.txt", "text\n"));
    ASSERT_EQ(::chmod((m_Folder / "plain.txt").c_str(), 0644), 0);
    EXPECT_FALSE(cv::OpenProgram(m_Folder / "plain.txt", ""));
    // The errno of the failed execve is logged as text: a file without execute bits gives
    // "Permission denied".
    EXPECT_TRUE(capture.Contains(cv::e_Server, "Failed starting '" + (m_Folder / "plain.txt") +
                                                   "': execve failed: Permission denied"));
}

TEST_F(ShellTest, RunProgramAndWaitReturnsTheExitCode)
{
    int exitCode = -1;
    // Exit code 7, "-" for no release file, and one quoted argument that must arrive without its
    // quotes.
    ASSERT_TRUE(cv::RunProgramAndWait(Probe(), Record() + " 7 - \"an argument\"", &exitCode));
    EXPECT_EQ(exitCode, 7);
    // It has waited: the record is there the moment the call returns.
    const ProbeRecord record = ReadProbeRecord(Record());
    ASSERT_TRUE(record.m_Complete);
    EXPECT_EQ(record.m_Arguments, std::vector<std::string>{"an argument"});
    // A program that is waited for also runs as the leader of its own session.
    EXPECT_EQ(record.m_Fields.at("sid"), record.m_Fields.at("pid"));
    EXPECT_EQ(record.m_Fields.at("fds"), "0,1,2");

    // Names without a folder are found in PATH.
    EXPECT_TRUE(cv::RunProgramAndWait("false", "", &exitCode));
    EXPECT_EQ(exitCode, 1);
    // "true" ignores its arguments and exits 0; "false" before it exits 1, so any non-zero code is
    // passed back too.
    EXPECT_TRUE(cv::RunProgramAndWait("true", "ignored arguments", &exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(HasEndedChild());
}

TEST_F(ShellTest, OpenWebAddressRefusesAnythingButWebAddresses)
{
    // Refused: an empty text, other schemes, text that looks like an option, a plain path, and a
    // scheme that only begins with "http".
    const char* refused[] = {"", "file:///etc/passwd", "--help", "javascript:alert(1)", "ftp://127.0.0.1/",
                             "/usr/bin/xterm", "httpx://127.0.0.1/"};
    for (const char* address : refused)
    {
        SCOPED_TRACE(address);
        test::LogCapture capture;
        EXPECT_FALSE(cv::OpenWebAddress(address));
        EXPECT_TRUE(capture.Contains(cv::e_Server, "Refusing to open"));
    }
}

TEST_F(ShellTest, OpenWebAddressHandsTheAddressToXdgOpenAsOneArgument)
{
    // A probe named xdg-open, found first in PATH, records what it was given.
    const std::string tools = m_Folder / "tools";
    ASSERT_EQ(::mkdir(tools.c_str(), 0755), 0);
    // The link runs the probe under the name xdg-open; it takes its record path from the
    // environment, since xdg-open gets only the address.
    ASSERT_EQ(::symlink(Probe().c_str(), (tools + "/xdg-open").c_str()), 0);
    const char* oldPath = std::getenv("PATH");
    // Keeps the old PATH so it can be put back after the call.
    const std::string savedPath = oldPath != nullptr ? oldPath : "";
    ::setenv("PATH", (tools + ":" + savedPath).c_str(), 1);
    ::setenv("SHELL_PROBE_RECORD", Record().c_str(), 1);

    // An upper-case scheme is allowed; blanks, ';', $(...) and quotes must still arrive as one
    // argument.
    const std::string address = "HTTPS://127.0.0.1:8080/a page?x=1;y=$(id)&z=\"q\"";
    const bool opened = cv::OpenWebAddress(address);

    ::setenv("PATH", savedPath.c_str(), 1);
    ::unsetenv("SHELL_PROBE_RECORD");
    // The environment is put back before asserting, so a failure leaves no altered PATH behind.
    ASSERT_TRUE(opened);
    const ProbeRecord record = WaitForRecord();
    ASSERT_TRUE(record.m_Complete);
    EXPECT_EQ(record.m_Arguments, std::vector<std::string>{address});
}
}  // namespace
