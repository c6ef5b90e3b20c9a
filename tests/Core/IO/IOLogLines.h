/*
 * Test helper that replaces the logger's output function for as long as it exists: the installed
 * lambda drops every category but e_IOFIle, formats each remaining entry with fmt::vsprintf and
 * appends it under m_Lock, and Get copies the list under the same lock.
 */
#pragma once
// Takes the entries the file-system code logs while it lives, formatted, in place
// of the logger's queue.

#include <mutex>
#include <string>
#include <vector>

#include "Debug/Logger.h"

namespace test
{
class IOLogLines
{
public:
    struct Line
    {
        cv::DebugLevel m_Level;
        std::string m_Text;
        bool operator==(const Line&) const = default;
    };

    IOLogLines()
    {
        cv::LogContext::Get().SetLogFunction(
            [this](cv::DebugLevel level, cv::CodeNames category, const char* format, fmt::printf_args args) {
                if (category != cv::e_IOFIle)
                    return;
                std::lock_guard<std::mutex> lock(m_Lock);
                m_Lines.push_back({level, fmt::vsprintf(fmt::string_view(format), args)});
            });
    }
    // The lambda captures this, so the hook has to be removed here; left installed, it would write
    // into a destroyed object.
    ~IOLogLines() { cv::LogContext::Get().SetLogFunction(nullptr); }
    IOLogLines(const IOLogLines&) = delete;
    IOLogLines& operator=(const IOLogLines&) = delete;

    std::vector<Line> Get() const
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Lines;
    }

private:
    mutable std::mutex m_Lock;
    std::vector<Line> m_Lines;
};

inline void PrintTo(const IOLogLines::Line& line, std::ostream* out)
{
    *out << line.m_Level << ": " << line.m_Text;
}
}  // namespace test
