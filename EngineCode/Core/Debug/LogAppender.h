#pragma once
// An output of the logger. Appenders are only called from the output thread (and
// from FlushLog), one at a time, under the logger's appender lock.

#include <cstddef>
#include <string_view>

namespace cv
{
class LogContext;
struct LogQueuedOutput;

enum LogAppenderType : int
{
    e_AppenderStdout = 1,
    e_AppenderLogFile = 2,
};

class LogAppender
{
public:
    // Size of the work buffer in which an appender composes its line prefix.
    static constexpr size_t PREFIX_BufferSize = 16384;

    LogAppender() = default;
    virtual ~LogAppender() = default;
    LogAppender(const LogAppender&) = delete;
    LogAppender& operator=(const LogAppender&) = delete;

    // line is the composed line, line end included.
    virtual void Write(const LogQueuedOutput& entry, std::string_view line, LogContext& logger) = 0;
    virtual void Flush() = 0;
    virtual int GetType() const = 0;

    bool IsEnabled() const { return m_Enabled; }
    void SetEnabled(bool enabled) { m_Enabled = enabled; }

private:
    bool m_Enabled = true;
};
}  // namespace cv
