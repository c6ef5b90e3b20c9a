/*
 * The platform-independent half of LogFile. Line and Printf build a stamped line and pass it to
 * the platform's Append. EscapeForLog and UtcTimeStamp prepare the text that goes into such lines.
 */
#include "Common/LogFile.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>

namespace standin
{
void LogFile::Line(std::string_view text)
{
    if (!IsOpen())
        return;
    const std::string stamp = UtcTimeStamp();
    std::string line;
    // The four extra bytes are "[", "] " and the newline.
    line.reserve(stamp.size() + text.size() + 4);
    line.append("[").append(stamp).append("] ").append(text).append("\n");
    Append(line);
}

void LogFile::Printf(const char* format, ...)
{
    char buffer[2048];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the whole message would need, which can exceed the buffer. A
    // 3000-character message gives a 2047-byte line, because the last byte holds the terminating
    // null.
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
        // Newline, carriage return and tab get their C escapes. Other bytes below 0x20, and 0x7F,
        // become \x with two upper-case hex digits, so 0x1B gives "\x1B". Bytes from 0x80 up pass
        // unchanged, so UTF-8 text survives.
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
    using namespace std::chrono;
    // The milliseconds since the epoch are split at midnight. The day gives the calendar date, and
    // the remainder gives the time of day, whose subseconds are the milliseconds.
    const auto now = floor<milliseconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss time(now - day);
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%04d.%02u.%02u-%02d.%02d.%02d:%03d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
                  static_cast<int>(time.subseconds().count()));
    return buffer;
}
}  // namespace standin
