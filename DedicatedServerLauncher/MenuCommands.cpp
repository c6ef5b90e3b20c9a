// Menu 103: Exit, the two web pages, the about box and launch on login.
#include <unistd.h>

#include "Crypt/md5.h"
#include "DedicatedServerLauncher.h"
#include "ResourceIds.h"
#include "Win32Toolbox/Autostart.h"
#include "Win32Toolbox/MessageBox.h"
#include "Win32Toolbox/Shell.h"

namespace dsl
{
// The same server folder always gives the same name, so IsLaunchOnLogin finds the entry that
// SetLaunchOnLogin wrote.
std::string DedicatedServerLauncher::LaunchOnLoginName() const
{
    // Named after the installation, so launchers of different installations keep their own entries.
    return "DedicatedServerLauncher_" + cv::Md5Hex(m_Paths.m_ServerFolder);
}

bool DedicatedServerLauncher::IsLaunchOnLogin() const
{
    return !cv::GetAutostartCommand(LaunchOnLoginName()).empty();
}

// Turning it off deletes the entry; turning it on registers m_CommandLine together with the
// current working folder, so the command later starts from the folder this launcher runs in.
bool DedicatedServerLauncher::SetLaunchOnLogin(bool on)
{
    if (!on)
        return cv::DeleteAutostartCommand(LaunchOnLoginName());
    char folder[4096] = {};
    // When getcwd fails, for example on a path longer than the 4096-byte buffer, the entry gets an
    // empty working folder.
    const std::string workingFolder = ::getcwd(folder, sizeof(folder)) != nullptr ? folder : "";
    return cv::SetAutostartCommand(LaunchOnLoginName(), m_CommandLine, workingFolder);
}

bool DedicatedServerLauncher::OnMenuCommand(int commandId)
{
    switch (commandId)
    {
    case IDM_Exit:
        OnClose();
        return true;
    case IDM_Documentation:
        cv::OpenWebAddress(DSL_DOCUMENTATION_URL);
        return true;
    case IDM_SupportForum:
        cv::OpenWebAddress(DSL_SUPPORT_FORUM_URL);
        return true;
    case IDM_About:
        cv::ShowMessageBox(cv::MSGBOX_IconInformation,
                           "Dedicated Server Launcher %s\r\n\r\nInstalls, configures, runs and watches the "
                           "TarvosDriftlands dedicated server.\r\n\r\nMade by the TarvosDriftlands team.",
                           GetVersion());
        return true;
    case IDM_LaunchOnLogin:
    {
        // The new state comes from the stored entry rather than from the menu check, so the toggle
        // follows what is really registered.
        const bool wanted = !IsLaunchOnLogin();
        SetMenuCheck(IDM_LaunchOnLogin, wanted);
        SetLaunchOnLogin(wanted);
        return true;
    }
    default:
        return false;
    }
}
}  // namespace dsl
