// The launcher's resource table: registers the bytes that LauncherResources.S carries.
// Linked straight into every program that uses the launcher's code (not through the
// static library, whose linker would drop a table nothing refers to).

#include "ResourceIds.h"
#include "Win32Toolbox/RawResource.h"

extern "C"
{
    extern const unsigned char g_SteamCmdBootstrapperBegin[];
    extern const unsigned char g_SteamCmdBootstrapperEnd[];
    extern const unsigned char g_CorvaneVersionProbeBegin[];
    extern const unsigned char g_CorvaneVersionProbeEnd[];
}

namespace dsl
{
namespace
{
struct LauncherResourceTable
{
    LauncherResourceTable()
    {
        cv::RegisterRawResource(IDR_SteamCmdBootstrapper, g_SteamCmdBootstrapperBegin,
                                static_cast<size_t>(g_SteamCmdBootstrapperEnd - g_SteamCmdBootstrapperBegin));
        // Empty in a build without the Windows tool chain: then there is no such resource.
        cv::RegisterRawResource(IDR_CorvaneVersionProbe, g_CorvaneVersionProbeBegin,
                                static_cast<size_t>(g_CorvaneVersionProbeEnd - g_CorvaneVersionProbeBegin));
    }
};

const LauncherResourceTable s_LauncherResourceTable;
}  // namespace
}  // namespace dsl
