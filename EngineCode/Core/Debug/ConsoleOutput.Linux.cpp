#ifndef __linux__
#error "ConsoleOutput.Linux.cpp is built on Linux only"
#endif

#include "Debug/ConsoleOutput.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace cv
{
bool ConsoleShowsColours()
{
    return ::isatty(STDOUT_FILENO) == 1;
}

void SetConsoleColour(int attribute)
{
    // ANSI colour codes run red=1, green=2, blue=4; console attributes run blue=1,
    // green=2, red=4. The console's normal grey is the terminal's own default.
    if (attribute == 7)
    {
        std::fputs("\x1b[0m", stdout);
        return;
    }
    const int ansi = ((attribute & 4) ? 1 : 0) | (attribute & 2) | ((attribute & 1) ? 4 : 0);
    std::fprintf(stdout, "\x1b[%dm", ((attribute & 8) ? 90 : 30) + ansi);
}

void WriteDebuggerOutput(std::string_view text)
{
    // No debugger channel here: standard error by its descriptor, so that a capture
    // of std::cerr by the logger cannot feed the text back into the log.
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0)
    {
        const ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        left -= static_cast<size_t>(written);
    }
}
}  // namespace cv
