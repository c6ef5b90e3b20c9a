#include "DedicatedServerLauncher.h"

#include "Debug/Logger.h"
#include "GameLayout.h"
#include "IO/FileSystem.h"
#include "String/StringUtils.h"
#include "Threads/Thread.h"
#include "Win32Toolbox/MessageBox.h"
#include "Win32Toolbox/ProcessList.h"

namespace dsl
{
namespace
{
template <typename... Args>
void LauncherLog(cv::DebugLevel level, const char* format, const Args&... args)
{
    CV_LOG(level, cv::e_DedicatedServerLauncher, format, args...);
}
}  // namespace

DedicatedServerLauncher::DedicatedServerLauncher()
{
    m_Options.m_BaseFolder = DefaultBaseFolder(cv::GetModuleFileName());
    m_Options.m_GameFolder = cv::TrimChars(LAUNCHER_DefaultGameFolder, LAUNCHER_GameFolderTrimSet);
}

DedicatedServerLauncher::~DedicatedServerLauncher() = default;

int DedicatedServerLauncher::Run(int argc, char** argv, const char** extraLines)
{
    ParseLauncherOptions(argc, argv, m_Options);
    return cv::Application::Run(argc, argv, extraLines);
}

void DedicatedServerLauncher::RequestShutdown()
{
    LauncherLog(cv::e_Important, "DedicatedServerLauncher shutdown initiated");
}

std::string DedicatedServerLauncher::GetLogFolder() const
{
    return m_Options.m_BaseFolder + LAUNCHER_LogFolderName;
}

bool DedicatedServerLauncher::StartServer()
{
    LauncherLog(cv::e_Important, "DedicatedServerLauncher Started");
    m_Paths = DerivePaths(m_Options.m_BaseFolder, m_Options.m_GameFolder, m_Options.m_ClientAppId);

    if (!TakeInstanceLock() || !CheckServerLocation())
        return false;

    m_InstanceLock.Release();
    LauncherLog(cv::e_Important, "DedicatedServerLauncher Stopped");
    cv::ThreadSleep(1000);
    return true;
}

bool DedicatedServerLauncher::TakeInstanceLock()
{
    const std::string name = InstanceLockName(m_Options.m_BaseFolder);
    if (m_InstanceLock.Acquire(name))
        return true;
    LauncherLog(cv::e_CodeError, "%s already exists (another DedicatedServerLauncher is already running for this installation)",
                name);
    cv::ShowMessageBox(cv::MSGBOX_IconError,
                       "There's already a Dedicated Server Launcher running for this Game Server Installation location.\r\n"
                       "The program will now quit.");
    return false;
}

bool DedicatedServerLauncher::CheckServerLocation()
{
    std::string foundPath;
    if (cv::FindProcessByPath(m_Paths.m_ServerExecutable, &foundPath) == 0)
        return true;
    if (cv::StartsWithNoCase(foundPath, m_Paths.m_ServerFolder))
        return true;
    cv::ShowMessageBox(cv::MSGBOX_IconWarning,
                       "A dedicated server is running from an unexpected location.\r\n\r\nExpected:\r\n%s...\r\n\r\n"
                       "But found instead:\r\n%s\r\n\r\n"
                       "You cannot use the dedicated server launcher to manage a separate server installation.",
                       m_Paths.m_ServerFolder, foundPath);
    return false;
}
}  // namespace dsl
