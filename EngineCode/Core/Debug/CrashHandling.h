#pragma once
// Turns failures into evidence: installed once at start-up by Application::Initialize.

#include <string>

namespace cv
{
bool InstallCrashHandling();

// The name bug reports carry when a report names nobody: "-username", then the
// user store's "UserName", then the login name.
const std::string& GetDefaultUserName();
}  // namespace cv
