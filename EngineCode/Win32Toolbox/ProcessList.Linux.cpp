#ifndef __linux__
#error "ProcessList.Linux.cpp is built on Linux only"
#endif

#include "Win32Toolbox/ProcessList.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string_view>
#include <unistd.h>

#include "Debug/Logger.h"

namespace cv
{
namespace
{
// A running process whose file was replaced still names the path it was started from.
constexpr std::string_view c_DeletedSuffix = " (deleted)";
// A process id has at most 10 digits (UINT32_MAX); longer names are not processes.
constexpr size_t c_MaxIdDigits = 10;

bool ParseProcessId(const char* name, uint32_t& id)
{
    // Most entries of /proc that are not processes start with a letter: reject them
    // before anything else.
    if (*name < '1' || *name > '9')
        return false;
    uint64_t value = 0;
    size_t digits = 0;
    for (const char* c = name; *c != '\0'; ++c)
    {
        if (*c < '0' || *c > '9' || ++digits > c_MaxIdDigits)
            return false;
        value = value * 10 + static_cast<uint64_t>(*c - '0');
    }
    if (value > UINT32_MAX)
        return false;
    id = static_cast<uint32_t>(value);
    return true;
}

char FoldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EndsWithNoCase(std::string_view path, std::string_view wanted)
{
    if (wanted.empty() || path.size() < wanted.size())
        return false;
    // Compared from the end: executables differ mostly in their file names, so a
    // mismatch shows after a character or two.
    const char* p = path.data() + path.size();
    const char* w = wanted.data() + wanted.size();
    while (w != wanted.data())
    {
        --p;
        --w;
        if (*p != *w && FoldAscii(*p) != FoldAscii(*w))
            return false;
    }
    return true;
}

struct FolderCloser
{
    void operator()(DIR* folder) const { ::closedir(folder); }
};

void ReportUnreadableList(const std::string& procRoot, int error)
{
    // The poll asks every second; one line says enough.
    static std::atomic<bool> s_Reported{false};
    if (!s_Reported.exchange(true))
        CV_LOG(e_CodeError, e_Server, "Cannot list the processes in '%s': %s", procRoot.c_str(), std::strerror(error));
}

// The first element of a process's command line and its working folder, read relative
// to the open /proc folder; false when the process is gone or not ours to read.
bool ReadWineArgument(int folderFd, const char* processName, std::string& argument, std::string& workingFolder)
{
    char name[c_MaxIdDigits + sizeof("/cmdline")];
    std::snprintf(name, sizeof(name), "%s/cmdline", processName);
    const int fd = ::openat(folderFd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[PATH_MAX];
    const ssize_t length = ::read(fd, buffer, sizeof(buffer) - 1);
    ::close(fd);
    if (length <= 0)
        return false;
    buffer[length] = '\0';
    argument.assign(buffer);  // up to the first NUL: the first argument
    std::snprintf(name, sizeof(name), "%s/cwd", processName);
    char target[PATH_MAX];
    const ssize_t folderLength = ::readlinkat(folderFd, name, target, sizeof(target));
    workingFolder.assign(target, folderLength > 0 && static_cast<size_t>(folderLength) < sizeof(target)
                                     ? static_cast<size_t>(folderLength)
                                     : 0);
    return true;
}

std::string_view BaseName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool LooksLikeWineLoader(std::string_view executable, std::string_view configuredLoader)
{
    if (!configuredLoader.empty() && executable == configuredLoader)
        return true;
    const std::string_view name = BaseName(executable);
    return name == "wine" || name == "wine64" || name == "wine-preloader" || name == "wine64-preloader";
}

// Calls visit(processId, path, folderFd, name) for every process of procRoot; path is
// empty when the executable's link cannot be read and is valid only during the call.
// One readdir pass and one readlinkat per process, relative to the open folder, with no
// allocation per process.
template <typename Visit>
bool WalkProcesses(const std::string& procRoot, Visit&& visit)
{
    std::unique_ptr<DIR, FolderCloser> folder(::opendir(procRoot.c_str()));
    if (!folder)
    {
        ReportUnreadableList(procRoot, errno);
        return false;
    }
    const int folderFd = ::dirfd(folder.get());
    char link[c_MaxIdDigits + sizeof("/exe")];
    char target[PATH_MAX];
    while (const dirent* entry = ::readdir(folder.get()))
    {
        uint32_t processId = 0;
        if (!ParseProcessId(entry->d_name, processId))
            continue;
        const size_t nameLength = std::strlen(entry->d_name);  // at most c_MaxIdDigits
        std::memcpy(link, entry->d_name, nameLength);
        std::memcpy(link + nameLength, "/exe", sizeof("/exe"));
        const ssize_t length = ::readlinkat(folderFd, link, target, sizeof(target));
        // A process that vanished, is not ours to read or has too long a path has no path.
        std::string_view path;
        if (length > 0 && static_cast<size_t>(length) < sizeof(target))
        {
            path = std::string_view(target, static_cast<size_t>(length));
            if (path.size() > c_DeletedSuffix.size() && path.ends_with(c_DeletedSuffix))
                path.remove_suffix(c_DeletedSuffix.size());
        }
        if (!visit(processId, path, folderFd, entry->d_name))
            break;
    }
    return true;
}
}  // namespace

bool IsWineLoader(const std::string& executable, const std::string& configuredLoader)
{
    return LooksLikeWineLoader(executable, configuredLoader);
}

std::string UnixPathOfWineArgument(const std::string& argument, const std::string& workingFolder)
{
    std::string path = argument;
    // A Windows command line may keep its quotes around a path with blanks.
    if (path.size() >= 2 && path.front() == '"')
    {
        const size_t closing = path.find('"', 1);
        path = path.substr(1, closing == std::string::npos ? std::string::npos : closing - 1);
    }
    const bool drive = path.size() >= 2 && path[1] == ':';
    if (drive && path[0] != 'Z' && path[0] != 'z')
        return {};
    if (drive)
        path.erase(0, 2);
    for (char& c : path)
    {
        if (c == '\\')
            c = '/';
    }
    if (path.empty())
        return {};
    if (path.front() != '/')
    {
        if (workingFolder.empty())
            return {};
        path = workingFolder + "/" + path;
    }
    return std::filesystem::path(path).lexically_normal().string();
}

bool EnumerateProcesses(const ProcessVisitor& visitor, const std::string& procRoot)
{
    std::string pathText;
    return WalkProcesses(procRoot, [&](uint32_t processId, std::string_view path, int, const char*) {
        pathText.assign(path);
        return visitor(processId, pathText);
    });
}

bool PathEndsWithNoCase(const std::string& path, const std::string& wanted)
{
    return EndsWithNoCase(path, wanted);
}

bool FindProcessesByPaths(const std::vector<std::string>& wanted, std::vector<FoundProcess>& found,
                          const std::string& procRoot, uint32_t* outExamined)
{
    found.resize(wanted.size());
    size_t missing = 0;
    for (size_t i = 0; i < wanted.size(); ++i)
    {
        found[i].m_ProcessId = 0;
        found[i].m_Path.clear();
        if (!wanted[i].empty())
            ++missing;
    }
    uint32_t examined = 0;
    const bool listed = WalkProcesses(procRoot, [&](uint32_t processId, std::string_view path, int, const char*) {
        ++examined;
        if (path.empty())
            return true;
        for (size_t i = 0; i < wanted.size(); ++i)
        {
            if (found[i].m_ProcessId != 0 || !EndsWithNoCase(path, wanted[i]))
                continue;
            found[i].m_ProcessId = processId;
            found[i].m_Path.assign(path);
            --missing;
        }
        return missing != 0;
    });
    if (outExamined != nullptr)
        *outExamined = examined;
    return listed;
}

bool FindProcesses(const std::vector<WantedProcess>& wanted, std::vector<FoundProcess>& found, const std::string& procRoot,
                   const std::string& wineLoader, uint32_t* outExamined)
{
    found.assign(wanted.size(), FoundProcess());
    size_t missing = 0;
    bool anyUnderWine = false;
    for (const WantedProcess& one : wanted)
    {
        missing += one.m_Path.empty() ? 0 : 1;
        anyUnderWine = anyUnderWine || (one.m_AlsoUnderWine && !one.m_Path.empty());
    }
    uint32_t examined = 0;
    std::string argument;
    std::string workingFolder;
    const bool listed = WalkProcesses(procRoot, [&](uint32_t processId, std::string_view path, int folderFd, const char* name) {
        ++examined;
        if (path.empty())
            return true;
        std::string hosted;  // the program a Wine loader runs, once read
        const bool wine = anyUnderWine && LooksLikeWineLoader(path, wineLoader);
        if (wine && ReadWineArgument(folderFd, name, argument, workingFolder))
            hosted = UnixPathOfWineArgument(argument, workingFolder);
        for (size_t i = 0; i < wanted.size(); ++i)
        {
            if (found[i].m_ProcessId != 0 || wanted[i].m_Path.empty())
                continue;
            const bool direct = EndsWithNoCase(path, wanted[i].m_Path);
            const bool underWine = !direct && wanted[i].m_AlsoUnderWine && EndsWithNoCase(hosted, wanted[i].m_Path);
            if (!direct && !underWine)
                continue;
            found[i].m_ProcessId = processId;
            found[i].m_Path = direct ? std::string(path) : hosted;
            found[i].m_UnderWine = underWine;
            --missing;
        }
        return missing != 0;
    });
    if (outExamined != nullptr)
        *outExamined = examined;
    return listed;
}

uint32_t FindProcessByPath(const std::string& wanted, std::string* outPath, const std::string& procRoot)
{
    std::vector<FoundProcess> found;
    FindProcessesByPaths({wanted}, found, procRoot);
    if (outPath != nullptr)
        *outPath = std::move(found[0].m_Path);
    return found[0].m_ProcessId;
}
}  // namespace cv
