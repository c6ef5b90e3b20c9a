// Saves the launcher's settings in a loop until it is killed, for the drills that kill
// a save at random moments.
//
//   SaveLoop <base folder> <reference folder> [--once]
//
// First saves the two settings sets once each and copies the files that each gives to
// <reference folder>/A/ and /B/, then creates <reference folder>/ready and saves them
// in turn for ever (with --once it ends there).

#include <cstring>
#include <memory>

#include "DedicatedServerLauncher.h"
#include "IO/FileSystem.h"
#include "Support/Launcher/SafetyDrills.h"
#include "Support/TestSupport.h"
#include "Win32Toolbox/MemoryDialog.h"

namespace
{
const char* const g_Files[] = {"Engine.ini", "ServerSettings.ini", "Game.ini"};
}

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string references = argv[2];
    const bool once = argc > 3 && std::strcmp(argv[3], "--once") == 0;

    dsl::DedicatedServerLauncher launcher;
    launcher.GetOptions().m_BaseFolder = argv[1];
    launcher.GetOptions().m_PortTestServer = {"127.0.0.1", 1};
    launcher.DerivePathsFromOptions();
    auto owned = std::make_unique<cv::MemoryDialog>();
    cv::MemoryDialog& window = *owned;
    if (!launcher.CreateMainWindow(std::move(owned)))
        return 3;
    const std::string config = cv::GetDirectoryPart(launcher.GetPaths().m_EngineIni) + "/";

    for (int set = 0; set < 2; ++set)
    {
        test::TypeSettingsSet(window, set);
        if (!launcher.SaveSettings())
            return 4;
        for (const char* file : g_Files)
            test::WriteFile(references + (set == 0 ? "A/" : "B/") + file, test::ReadFile(config + file));
    }
    test::WriteFile(references + "ready", "");
    for (int set = 0; !once; set = 1 - set)
    {
        test::TypeSettingsSet(window, set);
        launcher.SaveSettings();
    }
    launcher.Destroy();
    return 0;
}
