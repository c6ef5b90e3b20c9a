/*
 * Implements the file system calls on Linux with POSIX calls. Names pass through
 * detail::PrepareName first. Existence is tested with lstat, or with a FileFinder when the last
 * component holds a wildcard. Folders are created parent first, and trees are emptied through
 * descriptors without following links. Copies, saves and moves across file systems go through
 * FileReplacement, so the target is replaced whole.
 */
#ifndef __linux__
#error "FileSystem.Linux.cpp is built on Linux only"
#endif

#include "IO/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "Debug/Logger.h"
#include "IO/FileReplacement.h"
#include "IO/FileSystemDetail.h"
#include "IO/IOFile.h"

namespace cv
{

namespace
{
bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Whether the exact, normalised name is an entry of the file system. A wildcard in
// the last component asks whether any entry matches it.
bool EntryExists(const std::string& normalised)
{
    // A wildcard name exists when the first Next finds any match.
    if (detail::HasWildcard(GetFileNamePart(normalised)))
    {
        FileFinder finder(normalised, IOFILEFLAG_ExactPath);
        return finder.Next();
    }
    struct stat info;
    // lstat is used, so a dangling link still counts as an entry.
    return ::lstat(normalised.c_str(), &info) == 0;
}

// Deletes the entries of an open folder. Entries are addressed relative to the
// folder and never followed, so a link to somewhere else is removed, not emptied.
void DeleteEntriesAt(int folderFd)
{
    // fdopendir takes over the descriptor it gets, and closedir closes it. The duplicate keeps
    // folderFd open for fstatat, for unlinkat and for the caller.
    const int listFd = ::dup(folderFd);
    if (listFd < 0)
        return;
    DIR* listing = ::fdopendir(listFd);
    if (listing == nullptr)
    {
        ::close(listFd);
        return;
    }
    while (const struct dirent* entry = ::readdir(listing))
    {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat info;
        if (::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
        {
            // O_NOFOLLOW keeps the descent off links. The recursion goes one level deeper for each
            // nested folder.
            const int childFd = ::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (childFd >= 0)
            {
                DeleteEntriesAt(childFd);
                ::close(childFd);
            }
            ::unlinkat(folderFd, name, AT_REMOVEDIR);
        }
        else
        {
            ::unlinkat(folderFd, name, 0);
        }
    }
    ::closedir(listing);
}

bool PrepareTwoNames(std::string_view from, std::string_view to, std::string& fromName, std::string& toName)
{
    if (!detail::PrepareName(from, FILESYSTEM_MaxName, fromName) || !detail::PrepareName(to, FILESYSTEM_MaxName, toName))
        return false;
    const std::string folder = GetDirectoryPart(toName);
    // The destination's folder, parents included, is created before either operation.
    return folder.empty() || CreateDirectory(folder);
}
}  // namespace

size_t NormalizePath(char* path)
{
    if (path == nullptr)
        return 0;
    size_t read = 0;
    size_t written = 0;
    // A leading pair names a network path: its first separator stays on its own.
    if (IsSeparator(path[0]) && IsSeparator(path[1]))
    {
        path[written++] = '/';
        read = 1;
    }
    while (path[read] != '\0')
    {
        const char c = path[read++];
        if (IsSeparator(c))
        {
            path[written++] = '/';
            while (IsSeparator(path[read]))
                ++read;
        }
        else
        {
            path[written++] = c;
        }
    }
    path[written] = '\0';
    return written;
}

size_t NormalizePath(std::string& path)
{
    // Writes through data(), then shrinks the string to the new length.
    path.resize(NormalizePath(path.data()));
    return path.size();
}

bool ResolvePath(std::string& out, std::string_view name, uint32_t openFlags, size_t areaSize)
{
    std::string resolved;
    if (!detail::PrepareName(name, std::min(areaSize, FILESYSTEM_MaxName), resolved))
        return false;
    // out takes the name even when the entry turns out to be missing.
    out = resolved;
    if (!AnyBitsSet(openFlags, IOFILEFLAG_Write))
        return EntryExists(out);
    const std::string folder = GetDirectoryPart(out);
    // For writing, only the folder is made. A failure to make it is not reported, and the result
    // stays true.
    if (!folder.empty())
        CreateDirectory(folder);
    return true;
}

bool ResolvePath(char* dest, size_t destSize, const char* name, uint32_t openFlags)
{
    if (dest == nullptr || name == nullptr)
        return false;
    std::string resolved;
    const bool ok = ResolvePath(resolved, name, openFlags, destSize);
    // The name is copied only when it fits with its terminator. Otherwise dest is left unchanged,
    // and the result is still returned.
    if (!resolved.empty() && resolved.size() < destSize)
        std::memcpy(dest, resolved.c_str(), resolved.size() + 1);
    return ok;
}

bool FileExists(std::string_view path, uint32_t openFlags)
{
    std::string name;
    if (AnyBitsSet(openFlags, IOFILEFLAG_ExactPath))
        return detail::PrepareName(path, FILESYSTEM_MaxName - 4, name) && EntryExists(name);
    // The write flag is removed, so this check never creates folders.
    return ResolvePath(name, path, openFlags & ~IOFILEFLAG_Write);
}

bool IsDirectory(std::string_view path)
{
    std::string name;
    struct stat info;
    return detail::PrepareName(path, FILESYSTEM_MaxName, name) && ::stat(name.c_str(), &info) == 0 &&
           S_ISDIR(info.st_mode);
}

bool CreateDirectory(std::string_view path)
{
    std::string name;
    // Everything from an embedded NUL onward is dropped.
    path = path.substr(0, path.find('\0'));
    if (path.size() >= FILESYSTEM_MaxFolderName)
    {
        CV_LOG(e_CodeError, e_IOFIle, "INFO: Failed to create directory: %s", std::string(path));
        return false;
    }
    name.assign(path);
    NormalizePath(name);
    // A trailing separator is dropped, except in the root "/".
    if (name.size() > 1 && name.back() == '/')
        name.pop_back();

    const size_t slash = name.rfind('/');
    // An empty parent is the root of an absolute path, which always exists.
    if (slash != std::string::npos && slash > 0 && name.find_first_not_of('/') < slash)
    {
        if (!CreateDirectory(std::string_view(name).substr(0, slash)))
            return false;
    }
    // Any existing entry of that name counts as done, even one that is not a folder.
    if (!name.empty() && EntryExists(name))
        return true;
    // 0777 is narrowed by the process's umask.
    if (::mkdir(name.c_str(), 0777) == 0)
    {
        CV_LOG(e_Info2, e_IOFIle, "INFO: Created directory: %s", name);
        return true;
    }
    // Someone else made it between the test and the mkdir: the folder is there.
    if (errno == EEXIST && IsDirectory(name))
        return true;
    CV_LOG(e_CodeError, e_IOFIle, "INFO: Failed to create directory: %s", name);
    return false;
}

bool DeleteFile(std::string_view path, uint32_t openFlags)
{
    std::string name;
    if (!detail::PrepareName(path, FILESYSTEM_MaxName, name))
        return false;
    // A name that names nothing is already deleted.
    return ::unlink(name.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR;
}

bool DeleteDirectory(std::string_view path)
{
    std::string name;
    // The folder is emptied first; rmdir then fails if anything in it could not be removed.
    if (!DeleteTree(path) || !detail::PrepareName(path, FILESYSTEM_MaxName, name))
        return false;
    return ::rmdir(name.c_str()) == 0;
}

bool DeleteTree(std::string_view path)
{
    std::string name;
    if (!detail::PrepareName(path, FILESYSTEM_MaxName, name))
        return false;
    // A link in place of the folder is not followed either: emptying its target
    // would delete what lies outside the tree that was named. A trailing separator
    // would make the system follow it.
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    const int folderFd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0)
        return false;
    DeleteEntriesAt(folderFd);
    ::close(folderFd);
    // Returns true once the folder opened, even when some entries could not be deleted. The folder
    // itself stays.
    return true;
}

bool CopyFile(std::string_view from, std::string_view to)
{
    std::string fromName;
    std::string toName;
    return PrepareTwoNames(from, to, fromName, toName) && ReplaceFileWithCopy(fromName, toName);
}

bool MoveFile(std::string_view from, std::string_view to)
{
    std::string fromName;
    std::string toName;
    if (!PrepareTwoNames(from, to, fromName, toName))
        return false;
    if (::rename(fromName.c_str(), toName.c_str()) == 0)
        return true;
    // Only a move across file systems falls back to copying; any other rename error is final.
    if (errno != EXDEV)
        return false;
    // Another file system: a durable copy first, then the original goes.
    return ReplaceFileWithCopy(fromName, toName) && ::unlink(fromName.c_str()) == 0;
}

uint64_t GetFileSize(std::string_view path)
{
    std::string name;
    struct stat info;
    // A name that is rejected, missing or a folder reports 0, as an empty file does.
    if (!detail::PrepareName(path, FILESYSTEM_MaxName, name) || ::stat(name.c_str(), &info) != 0 ||
        S_ISDIR(info.st_mode))
        return 0;
    return static_cast<uint64_t>(info.st_size);
}

uint64_t GetFileWriteTime(std::string_view path)
{
    std::string name;
    struct stat info;
    // Returns 0 when the name is rejected or missing.
    if (!detail::PrepareName(path, FILESYSTEM_MaxName, name) || ::stat(name.c_str(), &info) != 0)
        return 0;
    return detail::TicksFromUnixTime(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
}

std::string GetModuleFileName()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
    // readlink adds no terminator and truncates silently. A length that fills the buffer may be
    // cut short, so it gives an empty name.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(buffer))
        return {};
    return std::string(buffer, static_cast<size_t>(length));
}

bool SaveFile(std::string_view name, const void* data, uint64_t size)
{
    std::string path;
    // Resolving for writing also creates the folder. An empty path means the name was rejected.
    ResolvePath(path, name.substr(0, name.find('\0')), IOFILEFLAG_Write);
    if (path.empty() || (size > 0 && data == nullptr))
        return false;
    return ReplaceFileContents(path, std::string_view(static_cast<const char*>(data), static_cast<size_t>(size)));
}
}  // namespace cv
