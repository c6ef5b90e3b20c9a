/*
 * Reads a file in 4096-byte chunks until read returns 0, since /proc files report no usable size.
 */
#ifndef __linux__
#error "ProcFile.Linux.cpp is built on Linux only"
#endif

#include "Win32Toolbox/ProcFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace cv
{
bool ReadProcFile(const std::string& path, std::string& text, size_t limit, int* outError)
{
    text.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        if (outError != nullptr)
            *outError = errno;
        return false;
    }
    int error = 0;
    char chunk[4096];
    for (;;)
    {
        const ssize_t got = ::read(fd, chunk, sizeof(chunk));
        // An interrupted read is retried rather than reported.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            error = errno;  // ESRCH: the process ended while its file was read
            break;
        }
        if (got == 0)
            break;
        // With limit 5000, a second chunk of 1000 bytes after 4096 makes 5096, which fails with
        // EFBIG.
        if (text.size() + static_cast<size_t>(got) > limit)
        {
            error = EFBIG;
            break;
        }
        text.append(chunk, static_cast<size_t>(got));
    }
    ::close(fd);
    // On any failure the text is cleared, so a caller never gets part of a file.
    if (error != 0)
    {
        text.clear();
        if (outError != nullptr)
            *outError = error;
        return false;
    }
    return true;
}
}  // namespace cv
