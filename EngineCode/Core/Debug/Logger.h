#pragma once
// The process-wide logger: any thread formats and queues entries, one output
// thread writes them to the appenders.

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/printf.h>

#include "Debug/LogTypes.h"

namespace cv
{
class LogContext
{
public:
    // The one logger, created on first use (thread-safe).
    static LogContext& Get();

    // Whether an entry of that level and category is wanted. Lock-free; true for
    // everything until logging has started.
    static bool IsEnabled(DebugLevel level, CodeNames category);

    template <typename... Args>
    void Log(DebugLevel level, CodeNames category, const char* format, const Args&... args)
    {
        LogV(level, category, format, fmt::make_printf_args(args...));
    }
    void LogV(DebugLevel level, CodeNames category, const char* format, fmt::printf_args args);
    // Queues a text as it is, never read as a format.
    void LogText(DebugLevel level, CodeNames category, std::string_view text);

    // Installs the appenders chosen by the outputs flags (LogOutputs) and starts
    // the output thread. With stopAtExit the logger stops at process exit.
    void StartLogging(uint32_t outputs, bool stopAtExit);
    // Stops the output thread after it has written everything queued so far.
    void StopLogging();
    // Waits until every entry queued before the call is written, then flushes.
    void FlushLog();

    // The file appender's current path; empty without a file appender.
    std::string GetLogFilePath();
    void SetCategoryLevel(CodeNames category, uint32_t minimumLevel);
};

const char* CategoryName(CodeNames category);
const char* LevelName(DebugLevel level);

// Formats a message and sends it straight to the debugger output, not queued.
void DebugTraceText(std::string_view message);
template <typename... Args>
void DebugTrace(const char* format, const Args&... args)
{
    DebugTraceText(fmt::sprintf(format, args...));
}
}  // namespace cv

// Logs when wanted; the arguments are only evaluated for wanted entries.
#define CV_LOG(level, category, ...)                                   \
    do                                                                 \
    {                                                                  \
        if (::cv::LogContext::IsEnabled((level), (category)))          \
            ::cv::LogContext::Get().Log((level), (category), __VA_ARGS__); \
    } while (0)
