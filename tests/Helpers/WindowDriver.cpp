// Plays the operator on a real display: opens the launcher's window on a base folder,
// clicks Start, waits for "Game server is running", takes a picture, clicks Stop and
// waits for "Server is not running". Exit code 0 when all of that happened in time.
//   WindowDriver <base folder> <screenshot.png> <launcher options...>

#include <QApplication>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "DedicatedServerLauncher.h"
#include "ResourceIds.h"
#include "Win32Toolbox/DesktopSession.h"
#include "Win32Toolbox/QtDialog.h"

namespace
{
// The timer walks through these stages in this order; e_Done ignores all further ticks.
enum class Stage
{
    e_WaitForWindow,
    e_WaitForRunning,
    e_WaitForStopped,
    e_Done,
};
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: WindowDriver <base folder> <screenshot.png> [launcher options]\n");
        return 2;
    }
    const std::string screenshot = argv[2];
    // The launcher gets the program name, then "-basefolder" and the folder, then the options
    // after the screenshot path. The trailing nullptr ends the array as argv does, which is why
    // launcherArgc leaves it out.
    std::vector<char*> launcherArguments = {argv[0], const_cast<char*>("-basefolder"), argv[1]};
    for (int i = 3; i < argc; ++i)
        launcherArguments.push_back(argv[i]);
    launcherArguments.push_back(nullptr);
    int launcherArgc = static_cast<int>(launcherArguments.size()) - 1;

    if (!cv::StartDesktopSession(launcherArgc, launcherArguments.data()))
    {
        std::fprintf(stderr, "WindowDriver: no display\n");
        return 3;
    }
    dsl::DedicatedServerLauncher launcher;
    Stage stage = Stage::e_WaitForWindow;
    // One deadline covers every stage, from the window appearing to the server stopping.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    bool succeeded = false;

    // The script runs on this timer inside the message loop that launcher.Run starts below. It is
    // connected before Run, so it ticks from the loop's start.
    QTimer script;
    script.setInterval(200);
    QObject::connect(&script, &QTimer::timeout, [&] {
        // The backend is not a QtDialog before the window exists. The deadline is checked first,
        // so a window that never appears still ends the run.
        auto* window = dynamic_cast<cv::QtDialog*>(launcher.GetBackend());
        if (std::chrono::steady_clock::now() > deadline)
        {
            std::fprintf(stderr, "WindowDriver: gave up with the status '%s'\n", launcher.GetStatusText().c_str());
            // Quitting with 0 still makes the driver exit with 1, because succeeded stays false.
            launcher.QuitMessageLoop(0);
            return;
        }
        if (window == nullptr)
            return;
        const std::string status = launcher.GetStatusText();
        switch (stage)
        {
        case Stage::e_WaitForWindow:
            // Start and Stop share one button; it is clicked only once it is visible and enabled.
            if (window->GetWindow()->isVisible() && window->IsEnabled(dsl::IDC_StartStop))
            {
                std::printf("clicking Start (status '%s')\n", status.c_str());
                QTest::mouseClick(window->GetWidget(dsl::IDC_StartStop), Qt::LeftButton);
                stage = Stage::e_WaitForRunning;
            }
            break;
        case Stage::e_WaitForRunning:
            if (status == "Game server is running")
            {
                // Let the log view and the status bar catch up before the picture.
                QTest::qWait(6000);
                window->GetWindow()->grab().save(QString::fromStdString(screenshot));
                std::printf("running; clicking Stop\n");
                QTest::mouseClick(window->GetWidget(dsl::IDC_StartStop), Qt::LeftButton);
                stage = Stage::e_WaitForStopped;
            }
            break;
        case Stage::e_WaitForStopped:
            if (status == "Server is not running")
            {
                std::printf("stopped\n");
                succeeded = true;
                stage = Stage::e_Done;
                // Ending the message loop makes Run return, and main then needs both succeeded and
                // a zero exit code.
                launcher.QuitMessageLoop(0);
            }
            break;
        case Stage::e_Done:
            break;
        }
        // Flushing after each tick shows progress at once even when the output goes to a pipe.
        std::fflush(stdout);
    });
    script.start();

    const int exitCode = launcher.Run(launcherArgc, launcherArguments.data(), nullptr);
    // The desktop session ends only after the launcher's loop has returned.
    cv::EndDesktopSession();
    return succeeded && exitCode == 0 ? 0 : 1;
}
