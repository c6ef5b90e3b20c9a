#include "Common/LogFile.h"

#include "Common/FileUtils.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace standin
{
bool LogFile::Open(const std::string& path, LogOpenMode mode, std::string& error)
{
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_APPEND | (mode == LogOpenMode::e_StartAnew ? O_TRUNC : 0);
    m_Fd.Reset(::open(path.c_str(), flags, 0644));
    if (!m_Fd.IsValid())
    {
        error = "cannot open log '" + path + "': " + LastErrorText();
        return false;
    }
    return true;
}

void LogFile::Line(std::string_view text)
{
    if (!m_Fd.IsValid())
        return;
    std::string line = "[" + UtcTimeStamp() + "] ";
    line.append(text);
    line.push_back('\n');
    // One write per line: O_APPEND keeps lines of concurrent writers whole.
    size_t offset = 0;
    while (offset < line.size())
    {
        const ssize_t written = ::write(m_Fd.Get(), line.data() + offset, line.size() - offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;  // a full disk loses log lines, never the program
        offset += static_cast<size_t>(written);
    }
}

void LogFile::Printf(const char* format, ...)
{
    char buffer[2048];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (length < 0)
        return;
    // A longer message is cut at the buffer's end rather than dropped.
    Line(std::string_view(buffer, static_cast<size_t>(length) < sizeof(buffer) ? static_cast<size_t>(length) : sizeof(buffer) - 1));
}

std::string EscapeForLog(std::string_view text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text)
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\n')
            escaped += "\\n";
        else if (c == '\r')
            escaped += "\\r";
        else if (c == '\t')
            escaped += "\\t";
        else if (byte < 0x20 || byte == 0x7F)
        {
            escaped += "\\x";
            escaped.push_back(hex[byte >> 4]);
            escaped.push_back(hex[byte & 0xF]);
        }
        else
            escaped.push_back(c);
    }
    return escaped;
}

std::string UtcTimeStamp()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    ::gmtime_r(&now.tv_sec, &utc);
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%04d.%02d.%02d-%02d.%02d.%02d:%03ld", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec, now.tv_nsec / 1000000);
    return buffer;
}
}  // namespace standin
