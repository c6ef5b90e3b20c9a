#include "Debug/CrashHandling.h"

#include <pwd.h>
#include <unistd.h>

#include "Application.h"
#include "IO/UserStore.h"

namespace cv
{
namespace
{
std::string g_DefaultUserName;

std::string LoginName()
{
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr)
        return found->pw_name;
    if (const char* name = ::getlogin())
        return name;
    return {};
}

void DetermineDefaultUserName()
{
    g_DefaultUserName.clear();
    if (Application* application = Application::GetInstance())
        g_DefaultUserName = application->GetUserName();
    if (g_DefaultUserName.empty())
    {
        std::string stored;
        if (UserStore::GetValue("Software\\Veltrane\\CV5\\Tools\\LoginDialog", "UserName", stored))
            g_DefaultUserName = stored.substr(0, 1023);
    }
    if (g_DefaultUserName.empty())
        g_DefaultUserName = LoginName();
}
}  // namespace

bool InstallCrashHandling()
{
    DetermineDefaultUserName();
    return true;
}

const std::string& GetDefaultUserName()
{
    return g_DefaultUserName;
}
}  // namespace cv
