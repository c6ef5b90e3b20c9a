#include "dslctl/LauncherLocator.h"

#include "IO/FileSystem.h"
#include "LauncherPaths.h"
#include "String/StringUtils.h"
#include "dslctl/CtlSystem.h"

namespace dslctl
{
std::string ResolveBaseFolder(const std::string& givenFolder)
{
    // The launcher's own steps, except that a missing folder is not made: made absolute
    // with a trailing separator, then resolved.
    const std::string folder = givenFolder.empty() ? dsl::DefaultBaseFolder(cv::GetModuleFileName())
                                                   : cv::EnsureTrailingSeparator(dsl::MakeAbsoluteFolder(givenFolder), '/');
    return dsl::ResolveFolder(folder, false);
}

LauncherSearch FindLauncher(const std::string& resolvedBaseFolder, dsl::ControlEndpoint& endpoint)
{
    LauncherSearch search = LauncherSearch::e_NoFile;
    for (const std::string& candidate : dsl::ControlFileCandidates(resolvedBaseFolder))
    {
        dsl::ControlEndpoint found;
        if (!dsl::ReadControlFile(candidate, found))
            continue;
        // A launcher that was killed leaves its file behind: only its process tells. The
        // token is not even offered to whoever may have taken the dead launcher's port.
        if (!ProcessExists(found.m_ProcessId))
        {
            search = LauncherSearch::e_StaleFile;
            continue;
        }
        endpoint = found;
        return LauncherSearch::e_Found;
    }
    return search;
}
}  // namespace dslctl
