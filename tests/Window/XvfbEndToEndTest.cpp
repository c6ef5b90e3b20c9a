// The whole flow on a real X display (Xvfb): Start installs and starts the server, the
// window says so, Stop stops it.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "LauncherPaths.h"
#include "Support/ChildProcess.h"
#include "Support/Launcher/ServerInstallation.h"
#include "Support/TestSupport.h"

using namespace std::chrono_literals;

namespace
{
// An Xvfb server on a display number it picks itself.
class VirtualDisplay
{
public:
    // Returns false when the Xvfb binary is not executable or the pipe cannot be made. Otherwise
    // it forks, and the child runs Xvfb with -displayfd, which makes Xvfb pick a free display
    // itself and write that display's number to the pipe. The parent then reads the number.
    bool Start()
    {
        if (::access("/usr/bin/Xvfb", X_OK) != 0)
            return false;
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return false;
        // The pid is kept even when the number never arrives, so the destructor still ends that
        // child.
        m_Pid = ::fork();
        // In the child, the read end is closed and the child gets its own process group. The child
        // exits with 127 only when execl fails.
        if (m_Pid == 0)
        {
            ::close(pipeFds[0]);
            ::setpgid(0, 0);
            // The write end is passed by its descriptor number as text; the descriptor stays open
            // across execl because the pipe was made without close-on-exec.
            const std::string fd = std::to_string(pipeFds[1]);
            ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten",
                    "tcp", "-nolisten", "unix", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        // Collects the digits Xvfb writes before its newline; for example, "99\n" gives the number
        // "99".
        std::string number;
        pollfd readable{pipeFds[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        char c = 0;
        // Reads one byte per pass, and each poll waits at most 200 ms. The loop ends at the
        // 10-second deadline, on a poll error, on a failed or empty read, or on the newline.
        while (std::chrono::steady_clock::now() < deadline && ::poll(&readable, 1, 200) >= 0)
        {
            // A poll that timed out leaves revents at 0 and loops again. POLLHUP is included so
            // that a closed write end is read as end of file and ends the loop.
            if ((readable.revents & (POLLIN | POLLHUP)) == 0)
                continue;
            if (::read(pipeFds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        ::close(pipeFds[0]);
        // An empty number means Start fails; otherwise the display is named ":" plus the number,
        // such as ":99".
        m_Display = number.empty() ? std::string() : ":" + number;
        return !m_Display.empty();
    }
    // Sends SIGTERM and waits to reap the child; does nothing when no child was forked (m_Pid
    // stays -1).
    ~VirtualDisplay()
    {
        if (m_Pid > 0)
        {
            ::kill(m_Pid, SIGTERM);
            int status = 0;
            ::waitpid(m_Pid, &status, 0);
        }
    }
    const std::string& Display() const { return m_Display; }

private:
    pid_t m_Pid = -1;
    std::string m_Display;
};
}  // namespace

// Skips when no virtual display could be started. Otherwise it runs the WindowDriver program on
// that display with the xcb platform and checks its output, its picture and the server's log.
TEST(XvfbEndToEnd, StartShowsTheServerRunningAndStopStopsIt)
{
    VirtualDisplay display;
    if (!display.Start())
        GTEST_SKIP() << "Xvfb is not available (Debian package xvfb)";
    test::TempFolder base;
    test::TempFolder runtime;
    ::chmod(runtime.Path().c_str(), 0700);
    const std::string picture = base.Path() + "running.png";
    const dsl::LauncherPaths paths = dsl::DerivePaths(base.Path(), "TarvosDriftlandsDedicatedServer", 0);
    // Ports of its own on 127.0.0.1, so tests running beside it never meet it.
    test::InstallationSettings settings;
    settings.m_Ports = test::FindFreeServerPorts();
    test::WriteInstallationSettings(paths.m_SavedFolder, settings);
    // The port test and bug report servers point at port 1 on loopback, so the driver reaches no
    // outside service. The driver gets 120 s to finish.
    const test::ProgramResult result = test::RunProgram(
        {test::BinDir() + "/WindowDriver", base.Path(), picture, "-porttestserver", "127.0.0.1:1", "-bugreportserver",
         "127.0.0.1:1"},
        {"DISPLAY=" + display.Display(), "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + runtime.Path(),
         "XDG_CONFIG_HOME=" + runtime.Path() + "config"},
        120s);
    EXPECT_TRUE(result.m_Exited);
    EXPECT_EQ(result.m_ExitCode, 0) << result.m_Output;
    // The driver prints these lines as it sees the window say the server is running and then
    // stopped.
    EXPECT_NE(result.m_Output.find("running; clicking Stop"), std::string::npos) << result.m_Output;
    EXPECT_NE(result.m_Output.find("stopped"), std::string::npos);
    EXPECT_TRUE(test::FileExists(picture));
    // The server log's orderly shutdown line shows that Stop ended the server cleanly rather than
    // killing it.
    EXPECT_NE(test::ReadFile(paths.m_ServerLogFile).find("Server shut down cleanly"), std::string::npos);
    // Keep the picture for a look at the real window.
    test::WriteFile(test::BinDir() + "/../launcher-running.png", test::ReadFile(picture));
}
