#pragma once
// The processes running on the machine, found by the path of their executable.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cv
{
// Called once per process with its id and its executable's full path (empty when
// it cannot be read); returns false to stop the walk.
using ProcessVisitor = std::function<bool(uint32_t processId, const std::string& path)>;

// Walks every process of procRoot (a /proc-like folder). False when the list
// itself cannot be read.
bool EnumerateProcesses(const ProcessVisitor& visitor, const std::string& procRoot = "/proc");

// True when path names the wanted executable: it is at least as long and ends
// with the wanted path, compared without regard to (ASCII) case.
bool PathEndsWithNoCase(const std::string& path, const std::string& wanted);

// One process found for one wanted path; id 0 and an empty path when none matched.
struct FoundProcess
{
    uint32_t m_ProcessId = 0;
    std::string m_Path;
    bool m_UnderWine = false;  // a Wine loader runs it
};

// A program looked for: its executable's path, and whether a Windows program that Wine
// runs counts too. Wine's loader is then the process's executable, and the program is
// named by the first argument of its command line: a Unix path, one relative to the
// process's working folder, or its Z: form.
struct WantedProcess
{
    std::string m_Path;
    bool m_AlsoUnderWine = false;
};

// Whether an executable is one of Wine's loaders: named wine, wine64, wine-preloader or
// wine64-preloader, or exactly the loader given.
bool IsWineLoader(const std::string& executable, const std::string& configuredLoader = {});
// The Unix path a Wine process's first argument names (see WantedProcess), lexically
// normalised; empty for a drive other than Z:.
std::string UnixPathOfWineArgument(const std::string& argument, const std::string& workingFolder);

// FindProcessesByPaths for programs that may also run under Wine. Reading a process's
// command line and working folder is left to the processes whose executable is a Wine
// loader, so the walk costs about the same as without Wine.
bool FindProcesses(const std::vector<WantedProcess>& wanted, std::vector<FoundProcess>& found,
                   const std::string& procRoot = "/proc", const std::string& wineLoader = {},
                   uint32_t* outExamined = nullptr);

// Looks for several executables in one walk. found gets one entry per wanted path,
// in the same order: the first process of the walk whose path ends with it (as
// PathEndsWithNoCase), with that process's full path. The walk stops as soon as
// every wanted path has its process; an empty wanted path never matches.
// outExamined, when given, receives the number of processes looked at. False when
// the list itself cannot be read (found then holds no matches).
bool FindProcessesByPaths(const std::vector<std::string>& wanted, std::vector<FoundProcess>& found,
                          const std::string& procRoot = "/proc", uint32_t* outExamined = nullptr);

// The first process whose path ends with the wanted path; 0 when none. The found
// path goes to outPath, which is cleared when nothing matched.
uint32_t FindProcessByPath(const std::string& wanted, std::string* outPath = nullptr,
                           const std::string& procRoot = "/proc");
}  // namespace cv
