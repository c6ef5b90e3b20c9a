// Temporary logger: writes each entry to standard error at once. Replaced by the
// queued logger with its output thread.
#include "Debug/Logger.h"

#include <cstdio>

namespace cv
{
LogContext& LogContext::Get()
{
    static LogContext s_Context;
    return s_Context;
}

bool LogContext::IsEnabled(DebugLevel, CodeNames)
{
    return true;
}

void LogContext::LogV(DebugLevel level, CodeNames category, const char* format, fmt::printf_args args)
{
    LogText(level, category, fmt::vsprintf(fmt::string_view(format), args));
}

void LogContext::LogText(DebugLevel level, CodeNames category, std::string_view text)
{
    std::fprintf(stderr, "%s: %s - %.*s\n", LevelName(level), CategoryName(category), static_cast<int>(text.size()),
                 text.data());
}

void LogContext::StartLogging(uint32_t, bool) {}
void LogContext::StopLogging() {}
void LogContext::FlushLog() {}
std::string LogContext::GetLogFilePath()
{
    return {};
}
void LogContext::SetCategoryLevel(CodeNames, uint32_t) {}

const char* CategoryName(CodeNames category)
{
    return category == e_DedicatedServerLauncher ? "DedicatedServerLauncher" : "Server";
}

const char* LevelName(DebugLevel level)
{
    static const char* const names[] = {"INFO0",      "INFO1",     "INFO2",     "CODEWARNING",
                                        "DATAWARNING", "DATAERROR", "CODEERROR", "IMPORTANT"};
    return level < e_DebugLevelCount ? names[level] : "?";
}

void DebugTraceText(std::string_view message)
{
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
}
}  // namespace cv
