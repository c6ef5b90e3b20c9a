#pragma once
// The desktop's dialogs for choosing a folder or a file, and showing a file's folder in
// the file manager. Each needs a desktop session (DesktopSession.h); without one they
// log and return empty or do nothing.

#include <string>
#include <utility>
#include <vector>

namespace cv
{
// The folder the operator chose, starting at initialFolder; empty when cancelled.
// Writes "path: " and the initial folder as a line to standard output.
std::string BrowseForFolder(const std::string& title, const std::string& initialFolder);

// An existing file the operator chose; empty when cancelled. Each filter is a name and
// its patterns separated by ';' ("Batch scripts", "*.BAT"); the first one is selected.
std::string BrowseForFile(const std::string& title, const std::vector<std::pair<std::string, std::string>>& filters);

// Opens the folder that holds the path (the text before its last '/' or '\') in the
// desktop's file manager. Nothing happens for a path without a folder part.
void RevealInExplorer(const std::string& path);
}  // namespace cv
