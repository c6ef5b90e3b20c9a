// A debugger on Linux is a tracer: /proc/self/status names its process in TracerPid.
#ifndef __linux__
#error "Debugger.Linux.cpp is built on Linux only"
#endif

#include "Debug/Debugger.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace cv
{
// Answers whether the TracerPid field of the process's status text is nonzero; a file that cannot
// be opened or lacks the field means no debugger.
bool IsDebuggerAttached()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[4096];
    size_t filled = 0;
    // One byte stays free for the terminator; text past 4095 bytes is not read.
    while (filled < sizeof(text) - 1)
    {
        const ssize_t got = ::read(fd, text + filled, sizeof(text) - 1 - filled);
        // A read interrupted by a signal is retried; an error or end of file ends the loop.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += static_cast<size_t>(got);
    }
    ::close(fd);
    text[filled] = '\0';
    // The leading newline matches the name only at the start of a line.
    const char* field = std::strstr(text, "\nTracerPid:");
    if (field == nullptr)
        return false;
    return std::strtol(field + std::strlen("\nTracerPid:"), nullptr, 10) != 0;
}

void BreakIntoDebugger()
{
    // Without a tracer, SIGTRAP's default action would end the process.
    if (IsDebuggerAttached())
        ::raise(SIGTRAP);
}
}  // namespace cv
