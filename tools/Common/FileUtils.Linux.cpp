/*
 * Linux versions of the shared file helpers, built on POSIX calls. Errors become text from errno
 * through LastErrorText at the point of failure, before another call can change it. ReplaceFile
 * writes a temporary file beside the target, sets its mode, flushes and renames it, and removes
 * the temporary on each failure path.
 */
#ifndef __linux__
#error "FileUtils.Linux.cpp is built on Linux only"
#endif

#include "Common/FileUtils.h"

#include "Common/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace standin
{
std::string LastErrorText()
{
    return std::strerror(errno);
}

std::string OwnExecutablePath()
{
    char buffer[4096];
    // One byte is kept spare; a result that fills it may be truncated, so it fails like an error.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(buffer) - 1)
        return {};
    std::string path(buffer, static_cast<size_t>(length));
    // The kernel marks a replaced image; the path it was started from is still the one we want.
    const std::string deletedMark = " (deleted)";
    // Only a trailing mark is removed, and only when something comes before it.
    if (path.size() > deletedMark.size() && path.compare(path.size() - deletedMark.size(), deletedMark.size(), deletedMark) == 0)
        path.resize(path.size() - deletedMark.size());
    return path;
}

bool ReadWholeFile(const std::string& path, std::string& content, std::string& error)
{
    content.clear();
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.IsValid())
    {
        error = "cannot open '" + path + "': " + LastErrorText();
        return false;
    }
    char buffer[16384];
    for (;;)
    {
        const ssize_t got = ::read(fd.Get(), buffer, sizeof(buffer));
        // Zero is end of file; an interrupted read is retried below.
        if (got == 0)
            return true;
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            error = "cannot read '" + path + "': " + LastErrorText();
            return false;
        }
        content.append(buffer, static_cast<size_t>(got));
    }
}

bool CreateFolders(const std::string& path, std::string& error)
{
    std::error_code code;
    std::filesystem::create_directories(path, code);
    if (code)
    {
        error = "cannot create folder '" + path + "': " + code.message();
        return false;
    }
    return true;
}

bool FileIsReadable(const std::string& path)
{
    return ::access(path.c_str(), R_OK) == 0;
}

// Loops because write may take fewer bytes than asked; on failure errno is left for LastErrorText.
static bool WriteAll(int fd, const unsigned char* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool ReplaceFile(const std::string& path, const void* data, size_t size, uint32_t unixMode, std::string& error)
{
    const mode_t mode = static_cast<mode_t>(unixMode);
    // The pid in the name keeps two processes replacing the same file from sharing a temporary.
    const std::string temporary = path + ".new-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());  // a leftover of an earlier run that died with our pid
    // O_EXCL makes the open fail rather than reuse a file that appeared after the unlink.
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!fd.IsValid())
    {
        error = "cannot create '" + temporary + "': " + LastErrorText();
        return false;
    }
    // The umask must not take the execute bits off an installed program.
    const bool written = WriteAll(fd.Get(), static_cast<const unsigned char*>(data), size) && ::fchmod(fd.Get(), mode) == 0 &&
                         ::fsync(fd.Get()) == 0;
    // The steps above stop at the first failure, so errno names that one.
    if (!written)
    {
        error = "cannot write '" + temporary + "': " + LastErrorText();
        fd.Reset();
        ::unlink(temporary.c_str());
        return false;
    }
    fd.Reset();
    // The temporary sits in the target's folder, so the rename replaces the target in one step.
    if (::rename(temporary.c_str(), path.c_str()) != 0)
    {
        error = "cannot rename '" + temporary + "' to '" + path + "': " + LastErrorText();
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}
}  // namespace standin
