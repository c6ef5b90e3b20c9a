/*
 * Lists one folder's entries for FileFinder. Start splits the pattern into a folder part, kept in
 * m_Path, and a name pattern, then opens that folder. ReadNextEntry walks the listing and skips
 * "." and "..", names that do not match, and entries that cannot be stat'ed. For each hit it
 * rewrites m_Path and fills the directory flag, the size and the write time.
 */
#ifndef __linux__
#error "FileFinder.Linux.cpp is built on Linux only"
#endif

#include "IO/FileFinder.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cstring>

#include "IO/FileSystem.h"
#include "IO/FileSystemDetail.h"

namespace cv
{
namespace
{
// Only '*' and '?' are wildcards in a name; fnmatch would also read '[' and '\'.
std::string ToMatchPattern(std::string_view name)
{
    // "*.*" has always meant every entry, with or without a dot in its name.
    if (name == "*.*")
        return "*";
    std::string pattern;
    for (char c : name)
    {
        // Escapes fnmatch's bracket and backslash, so "a[1].txt" is matched literally.
        if (c == '[' || c == ']' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}
}  // namespace

void FileFinder::Close()
{
    if (m_Search != nullptr)
        ::closedir(static_cast<DIR*>(m_Search));
    m_Search = nullptr;
    m_State = FinderState::e_Idle;
}

bool FileFinder::Start()
{
    std::string pattern = m_Pattern;
    NormalizePath(pattern);
    const size_t slash = pattern.rfind('/');
    m_FolderLength = slash == std::string::npos ? 0 : slash + 1;
    m_Path = pattern.substr(0, m_FolderLength);
    m_NamePattern = ToMatchPattern(std::string_view(pattern).substr(m_FolderLength));
    if (m_NamePattern.empty())
        return false;
    const std::string folder = m_FolderLength == 0 ? std::string(".") : m_Path;
    m_Search = ::opendir(folder.c_str());
    return m_Search != nullptr;
}

bool FileFinder::ReadNextEntry()
{
    DIR* search = static_cast<DIR*>(m_Search);
    while (const struct dirent* entry = ::readdir(search))
    {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // With no flags, '*' also matches a leading dot, so "*" lists hidden entries too.
        if (::fnmatch(m_NamePattern.c_str(), name, 0) != 0)
            continue;
        struct stat info;
        // A link describes what it points to; a dangling one describes itself.
        if (::fstatat(::dirfd(search), name, &info, 0) != 0 &&
            ::fstatat(::dirfd(search), name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Truncating to the folder part drops the previous entry's name.
        m_Path.resize(m_FolderLength);
        m_Path += name;
        m_IsDirectory = S_ISDIR(info.st_mode);
        m_Size = m_IsDirectory ? 0 : static_cast<uint64_t>(info.st_size);
        m_WriteTime = detail::TicksFromUnixTime(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
        return true;
    }
    return false;
}
}  // namespace cv
