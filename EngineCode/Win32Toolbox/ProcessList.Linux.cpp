#ifndef __linux__
#error "ProcessList.Linux.cpp is built on Linux only"
#endif

#include "Win32Toolbox/ProcessList.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <unistd.h>

namespace cv
{
namespace
{
// A running process whose file was replaced still names the path it was started from.
constexpr std::string_view c_DeletedSuffix = " (deleted)";

bool ParseProcessId(const char* name, uint32_t& id)
{
    uint64_t value = 0;
    if (*name == '\0')
        return false;
    for (const char* c = name; *c != '\0'; ++c)
    {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(*c - '0');
        if (value > UINT32_MAX)
            return false;
    }
    id = static_cast<uint32_t>(value);
    return id != 0;
}

std::string ReadExecutablePath(const std::string& procRoot, const char* processName)
{
    std::string link = procRoot;
    link += '/';
    link += processName;
    link += "/exe";
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof(target));
    // A process that vanished, is not ours to read or has too long a path never matches.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(target))
        return {};
    std::string path(target, static_cast<size_t>(length));
    if (path.size() > c_DeletedSuffix.size() && path.ends_with(c_DeletedSuffix))
        path.resize(path.size() - c_DeletedSuffix.size());
    return path;
}
}  // namespace

bool EnumerateProcesses(const ProcessVisitor& visitor, const std::string& procRoot)
{
    std::unique_ptr<DIR, decltype(&::closedir)> folder(::opendir(procRoot.c_str()), &::closedir);
    if (!folder)
        return false;
    while (const dirent* entry = ::readdir(folder.get()))
    {
        uint32_t processId = 0;
        if (!ParseProcessId(entry->d_name, processId))
            continue;
        if (!visitor(processId, ReadExecutablePath(procRoot, entry->d_name)))
            break;
    }
    return true;
}

bool PathEndsWithNoCase(const std::string& path, const std::string& wanted)
{
    if (wanted.empty() || path.size() < wanted.size())
        return false;
    const size_t offset = path.size() - wanted.size();
    for (size_t i = 0; i < wanted.size(); ++i)
    {
        if (std::tolower(static_cast<unsigned char>(path[offset + i])) !=
            std::tolower(static_cast<unsigned char>(wanted[i])))
            return false;
    }
    return true;
}

uint32_t FindProcessByPath(const std::string& wanted, std::string* outPath, const std::string& procRoot)
{
    uint32_t found = 0;
    if (outPath != nullptr)
        outPath->clear();
    EnumerateProcesses(
        [&](uint32_t processId, const std::string& path) {
            if (!PathEndsWithNoCase(path, wanted))
                return true;
            found = processId;
            if (outPath != nullptr)
                *outPath = path;
            return false;
        },
        procRoot);
    return found;
}
}  // namespace cv
