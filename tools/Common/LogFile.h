#pragma once
// A plain text log: one line per call, each with a UTC time stamp, written straight to
// the file so that a reader (or a crash) sees every line that was logged.

#include <cstdint>
#include <string>
#include <string_view>

namespace standin
{
enum class LogOpenMode
{
    e_StartAnew,  // emptied when opened: one file per run
    e_Append,     // every run adds to the end
};

class LogFile
{
public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    bool Open(const std::string& path, LogOpenMode mode, std::string& error);
    bool IsOpen() const { return m_File != LOGFILE_Closed; }

    // The line is written as given, after the time stamp; a log that is not open drops it.
    void Line(std::string_view text);
    void Printf(const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));

private:
    static constexpr intptr_t LOGFILE_Closed = -1;

    // Writes the whole line at the end of the file in one call, so that lines of
    // concurrent writers stay whole. A full disk loses log lines, never the program.
    void Append(const std::string& line);
    void Close();

    intptr_t m_File = LOGFILE_Closed;  // a descriptor on Linux, a HANDLE on Windows
};

// Outside text put into a log line: control characters are shown escaped, so that a
// peer cannot end the line and forge the next one.
std::string EscapeForLog(std::string_view text);

// "2024.05.06-12.34.56:789" in UTC.
std::string UtcTimeStamp();
}  // namespace standin
