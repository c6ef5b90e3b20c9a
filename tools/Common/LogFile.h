#pragma once
// A plain text log: one line per call, each with a UTC time stamp, written straight to
// the file so that a reader (or a crash) sees every line that was logged.

#include "Common/UniqueFd.h"

#include <string>
#include <string_view>

namespace standin
{
enum class LogOpenMode
{
    e_StartAnew,  // truncated when opened: one file per run
    e_Append,     // every run adds to the end
};

class LogFile
{
public:
    bool Open(const std::string& path, LogOpenMode mode, std::string& error);
    bool IsOpen() const { return m_Fd.IsValid(); }

    // The line is written as given, after the time stamp; a log that is not open drops it.
    void Line(std::string_view text);
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    UniqueFd m_Fd;
};

// Outside text put into a log line: control characters are shown escaped, so that a
// peer cannot end the line and forge the next one.
std::string EscapeForLog(std::string_view text);

// "2024.05.06-12.34.56:789" in UTC.
std::string UtcTimeStamp();
}  // namespace standin
