/*
 * Captures log entries for tests. The constructor installs a log function that formats each entry
 * and appends it under the mutex, and the destructor uninstalls it. Entries() returns a snapshot
 * copy, and MessagesOf and Contains search that snapshot.
 */
#include "Support/LogCapture.h"

#include "Debug/Logger.h"

namespace test
{
LogCapture::LogCapture()
{
    cv::LogContext::Get().SetLogFunction(
        [this](cv::DebugLevel level, cv::CodeNames category, const char* format, fmt::printf_args args) {
            // Formatting happens before the lock is taken, which keeps the locked section down to
            // one push_back.
            std::string message = fmt::vsprintf(fmt::string_view(format), args);
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Entries.push_back({level, category, std::move(message)});
        });
}

LogCapture::~LogCapture()
{
    cv::LogContext::Get().SetLogFunction(nullptr);
}

std::vector<CapturedEntry> LogCapture::Entries() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Returns a copy, so callers can iterate it without holding the lock while other threads keep
    // logging.
    return m_Entries;
}

std::vector<std::string> LogCapture::MessagesOf(cv::CodeNames category) const
{
    std::vector<std::string> messages;
    for (const CapturedEntry& entry : Entries())
    {
        if (entry.m_Category == category)
            messages.push_back(entry.m_Message);
    }
    return messages;
}

bool LogCapture::Contains(cv::CodeNames category, const std::string& text) const
{
    for (const CapturedEntry& entry : Entries())
    {
        if (entry.m_Category == category && entry.m_Message.find(text) != std::string::npos)
            return true;
    }
    return false;
}
}  // namespace test
