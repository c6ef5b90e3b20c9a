#pragma once
// Takes every entry logged while it lives, formatted, instead of queueing it.

#include <mutex>
#include <string>
#include <vector>

#include "Debug/LogTypes.h"

namespace test
{
struct CapturedEntry
{
    cv::DebugLevel m_Level;
    cv::CodeNames m_Category;
    std::string m_Message;
};

class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<CapturedEntry> Entries() const;
    std::vector<std::string> MessagesOf(cv::CodeNames category) const;
    // Whether some entry of the category holds the text.
    bool Contains(cv::CodeNames category, const std::string& text) const;

private:
    mutable std::mutex m_Lock;
    std::vector<CapturedEntry> m_Entries;
};
}  // namespace test
