#pragma once
// Which launcher dslctl talks to: the one that runs for the installation in the base
// folder, found through the control.json it wrote. The folder is named as the launcher
// names it at start-up (absolute, links resolved), so any spelling of the same folder
// finds the same launcher.

#include <string>

#include "Control/ControlAccess.h"

namespace dslctl
{
enum class LauncherSearch
{
    e_Found,
    e_NoFile,     // no launcher of that installation was started, or it ended in order
    e_StaleFile,  // a control.json whose launcher no longer runs (it was killed)
};

// The base folder as the launcher resolves it: the given one, or the launcher's default
// beside this executable (both programs are installed side by side).
std::string ResolveBaseFolder(const std::string& givenFolder);

// The first control.json of that installation whose launcher process still exists.
LauncherSearch FindLauncher(const std::string& resolvedBaseFolder, dsl::ControlEndpoint& endpoint);
}  // namespace dslctl
