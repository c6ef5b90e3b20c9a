#ifndef __linux__
#error "SystemError.Linux.cpp is built on Linux only"
#endif

#include "Debug/SystemError.h"

#include <cstring>

namespace cv
{
std::string GetSystemErrorText(int code)
{
    char buffer[256];
    // The GNU form: the text may be a static string rather than the buffer.
    const char* text = ::strerror_r(code, buffer, sizeof(buffer));
    return text != nullptr ? text : std::string();
}
}  // namespace cv
