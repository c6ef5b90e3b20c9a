/*
 * Reads the launcher's options from the command line in two passes. The first pass scans every
 * argument for the flag -headless and for -controltls, which takes the two arguments after it. The
 * second pass walks the arguments as (option, value) pairs and skips past each value it uses.
 * Options that cannot be used are recorded in m_ControlProblem or logged, and parsing goes on.
 */
#include "LauncherOptions.h"

#include <cstring>

#include "Debug/Logger.h"
#include "LauncherPaths.h"
#include "String/StringUtils.h"

namespace dsl
{
void ParseLauncherOptions(int argc, char** argv, LauncherOptions& options)
{
    for (int i = 0; i < argc; ++i)
    {
        if (argv[i] != nullptr && std::strcmp(argv[i], "-headless") == 0)
        {
            options.m_Headless = true;
            CV_LOG(cv::e_Important, cv::e_DedicatedServerLauncher, "Using command line option: -headless");
        }
        // The only option with two values: taken here so the pairs below stay in step.
        else if (argv[i] != nullptr && std::strcmp(argv[i], "-controltls") == 0)
        {
            // Both values must exist. For example, with {"prog", "-controltls", "c.pem"}, i is 1
            // and i+2 = 3 is not below 3, so a problem is recorded.
            if (i + 2 < argc && argv[i + 1] != nullptr && argv[i + 2] != nullptr)
            {
                options.m_Control.m_CertificateFile = argv[i + 1];
                options.m_Control.m_KeyFile = argv[i + 2];
                CV_LOG(cv::e_Important, cv::e_DedicatedServerLauncher, "Using command line option: -controltls %s %s",
                       argv[i + 1], argv[i + 2]);
            }
            else
                options.m_ControlProblem = "-controltls needs a certificate file and a key file";
        }
    }

    // Each argument is paired with the one after it. An unknown option advances by one only, so
    // with "-headless -steamid 5" the pair (-headless, -steamid) is passed over and (-steamid, 5)
    // is then matched.
    for (int i = 1; i < argc; ++i)
    {
        const char* option = argv[i - 1];
        const char* value = argv[i];
        if (option == nullptr || value == nullptr || option[0] != '-')
            continue;
        if (std::strcmp(option, "-steamid") == 0)
        {
            options.m_ServerAppId = cv::ToInt(value);
            CV_LOG(cv::e_Important, cv::e_DedicatedServerLauncher, "Using command line option: -steamid %d",
                   options.m_ServerAppId);
        }
        else if (std::strcmp(option, "-steamidclient") == 0)
        {
            options.m_ClientAppId = cv::ToInt(value);
            CV_LOG(cv::e_Important, cv::e_DedicatedServerLauncher, "Using command line option: -steamidclient %d",
                   options.m_ClientAppId);
        }
        else if (std::strcmp(option, "-gamefolder") == 0)
        {
            options.m_GameFolder = cv::TrimChars(value, LAUNCHER_GameFolderTrimSet);
            CV_LOG(cv::e_Important, cv::e_DedicatedServerLauncher, "Using command line option: -gamefolder %s",
                   options.m_GameFolder);
        }
        else if (std::strcmp(option, "-basefolder") == 0)
        {
            // The spelling as given is kept beside the absolute form, so Run can log when
            // resolution changed it.
            options.m_GivenBaseFolder = value;
            options.m_BaseFolder = cv::EnsureTrailingSeparator(MakeAbsoluteFolder(value), '/');
            CV_LOG(cv::e_Important, cv::e_DedicatedServerLauncher, "Using command line option: -basefolder %s",
                   options.m_BaseFolder);
        }
        else if (std::strcmp(option, "-control") == 0)
        {
            if (ParseControlOption(value, options.m_Control))
                CV_LOG(cv::e_Important, cv::e_DedicatedServerLauncher, "Using command line option: -control %s", value);
            else
                options.m_ControlProblem = std::string("-control takes ADDRESS:PORT or off, not '") + value + "'";
        }
        else if (std::strcmp(option, "-controltls") == 0)
        {
            // Its two values were taken above.
            i += 1;
        }
        else if (std::strcmp(option, "-porttestserver") == 0)
        {
            PortTestServer server;
            if (ParsePortTestServer(value, server))
            {
                options.m_PortTestServer = server;
                CV_LOG(cv::e_Important, cv::e_DedicatedServerLauncher, "Using command line option: -porttestserver %s",
                       value);
            }
            else
            {
                // An unparsable value leaves the default port test server in place.
                CV_LOG(cv::e_DataError, cv::e_DedicatedServerLauncher,
                       "Ignoring the command line option -porttestserver %s: not host[:port]", value);
            }
        }
        else
        {
            continue;
        }
        // This step, together with the loop's own increment, moves past the value that was used.
        // For example, with {"prog", "-controltls", "c", "k", "-steamid", "7"}, at i=2 the extra
        // step takes i to 3, this one to 4, and the loop to 5, which yields (-steamid, 7).
        ++i;
    }
}
}  // namespace dsl
