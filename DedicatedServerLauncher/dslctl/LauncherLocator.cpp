#include "dslctl/LauncherLocator.h"

#include "IO/FileSystem.h"
#include "LauncherOptions.h"
#include "LauncherPaths.h"
#include "String/StringUtils.h"
#include "Win32Toolbox/ProcessInfo.h"

namespace dslctl
{
std::string ResolveBaseFolder(const std::string& givenFolder)
{
    // The launcher's own steps: made absolute with a trailing separator, then resolved.
    const std::string folder = givenFolder.empty() ? dsl::DefaultBaseFolder(cv::GetModuleFileName())
                                                   : cv::EnsureTrailingSeparator(dsl::MakeAbsoluteFolder(givenFolder), '/');
    return dsl::ResolveFolder(folder, false);
}

bool FindLauncher(const std::string& resolvedBaseFolder, dsl::ControlEndpoint& endpoint)
{
    for (const std::string& candidate : dsl::ControlFileCandidates(resolvedBaseFolder))
    {
        dsl::ControlEndpoint found;
        if (!dsl::ReadControlFile(candidate, found) || found.m_ProcessId <= 0)
            continue;
        // A launcher that was killed leaves its file behind; its process is the proof.
        cv::PreciseTime started = 0;
        if (!cv::GetProcessCreationTime(static_cast<uint32_t>(found.m_ProcessId), started))
            continue;
        endpoint = found;
        return true;
    }
    return false;
}
}  // namespace dslctl
