/*
 * Holds a per-user exclusive lock on a file derived from a name, so a second holder of the same
 * name fails. Acquire finds a folder only this user can use, turns the name into a file name
 * there, opens that file without following links and takes a non-blocking flock on it. The lock
 * lasts as long as m_Fd stays open. Release closes the descriptor, and both Acquire and the
 * destructor call it.
 */
#ifndef __linux__
#error "InstanceLock.Linux.cpp is built on Linux only"
#endif

#include "Win32Toolbox/InstanceLock.h"

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Crypt/md5.h"
#include "Debug/Logger.h"

namespace cv
{
namespace
{
constexpr size_t c_MaxFileNameLength = 200;
}  // namespace

// A folder is private when it is a real folder (not a link), ours, and closed to others.
bool InstanceLock::IsPrivateFolder(const std::string& path)
{
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    // lstat reports a link as a link, so a link fails S_ISDIR. The mask rejects any group or other
    // permission bit.
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

InstanceLock::~InstanceLock()
{
    Release();
}

std::string InstanceLock::LockFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && IsPrivateFolder(runtime))
    {
        std::string folder = runtime;
        // Trailing slashes are trimmed but a lone "/" is kept: "/a/b//" becomes "/a/b".
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        return folder;
    }
    const std::string folder = "/tmp/DedicatedServerLauncher-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    // Someone else may have planted the folder (or a link) first: refuse it.
    return IsPrivateFolder(folder) ? folder : std::string();
}

std::string InstanceLock::LockFileName(const std::string& name)
{
    std::string fileName = name;
    for (char& c : fileName)
    {
        if (c == '/' || c == '\0')
            c = '_';
    }
    // Names over 200 characters become a fixed prefix plus the hash of the original, unsanitised
    // name.
    if (fileName.size() > c_MaxFileNameLength)
        fileName = "DedicatedServerLauncher-" + Md5Hex(name);
    return fileName;
}

std::string InstanceLock::LockFilePath(const std::string& name)
{
    const std::string folder = LockFolder();
    return folder.empty() ? std::string() : folder + "/" + LockFileName(name);
}

bool InstanceLock::Acquire(const std::string& name, int* outError)
{
    Release();
    const std::string path = LockFilePath(name);
    if (path.empty())
    {
        CV_LOG(e_CodeError, e_Server, "No private folder for the lock file of '%s'", name);
        if (outError != nullptr)
            *outError = EACCES;
        return false;
    }
    // O_NOFOLLOW makes open fail when the file is a link. O_CLOEXEC keeps programs started later
    // from inheriting the descriptor, and with it the lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        const int error = errno;
        CV_LOG(e_CodeError, e_Server, "Cannot open the lock file '%s': %s", path, std::strerror(error));
        if (outError != nullptr)
            *outError = error;
        return false;
    }
    // With LOCK_NB, a lock held elsewhere fails at once with EWOULDBLOCK, reported through
    // outError, instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        const int error = errno;
        ::close(fd);
        if (outError != nullptr)
            *outError = error;
        return false;
    }
    m_Fd = fd;
    return true;
}

void InstanceLock::Release()
{
    if (m_Fd >= 0)
    {
        ::close(m_Fd);
        m_Fd = -1;
    }
}
}  // namespace cv
