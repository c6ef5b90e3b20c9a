/*
 * Test doubles for the logger: CapturingAppender copies each composed line and its thread id into
 * storage owned by a LineSink, TestApplication reports a chosen log folder, MakeEntry builds a
 * queued entry by hand, and AssertionRecorder routes assertion reports into process-wide lists. A
 * sink hands out appenders that point at its own vector and mutex, so appenders fill it from the
 * output thread while the test reads it under the same lock. The recorder keeps its data in
 * function-local statics because the reporter it installs is a plain function with no object to
 * reach.
 */
#pragma once
// Fixtures for the logger's tests: an appender that keeps what it is given, a small
// application whose log folder is a test folder, entries with explicit times, and a
// recorder of assertion reports.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Application.h"
#include "Debug/Assert.h"
#include "Debug/LogAppender.h"
#include "Debug/LogQueuedOutput.h"

namespace test
{
// One line as an appender received it, with the thread id the entry was queued under.
struct CapturedLine
{
    std::string m_Line;
    uint64_t m_ThreadId;
};

// Holds references, not copies, so the LineSink that made it must outlive the logger that owns it.
class CapturingAppender : public cv::LogAppender
{
public:
    explicit CapturingAppender(std::vector<CapturedLine>& lines, std::mutex& lock) : m_Lines(lines), m_Lock(lock) {}
    void Write(const cv::LogQueuedOutput& entry, std::string_view line, cv::LogContext&) override
    {
        // The lock is the sink's, so Lines and Captured never see a half-grown vector.
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Lines.push_back({std::string(line), entry.m_ThreadId});
    }
    void Flush() override {}
    int GetType() const override { return 99; }

private:
    std::vector<CapturedLine>& m_Lines;
    std::mutex& m_Lock;
};

// Owns the lines a CapturingAppender fills.
class LineSink
{
public:
    // Each call returns a new appender that writes into this same sink.
    std::unique_ptr<cv::LogAppender> MakeAppender() { return std::make_unique<CapturingAppender>(m_Lines, m_Lock); }
    // Copies just the text under the lock; a caller gets a snapshot that later writes do not
    // change.
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        std::vector<std::string> lines;
        for (const CapturedLine& captured : m_Lines)
            lines.push_back(captured.m_Line);
        return lines;
    }
    std::vector<CapturedLine> Captured()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Lines;
    }

private:
    std::vector<CapturedLine> m_Lines;
    std::mutex m_Lock;
};

// GetLogFolder returns the folder given at construction, which lets a test choose where file logs
// land.
class TestApplication : public cv::Application
{
public:
    explicit TestApplication(std::string logFolder) : m_LogFolder(std::move(logFolder)) {}
    int GetApplicationType() const override { return cv::e_ApplicationTool; }
    const char* GetProductName() const override { return nullptr; }
    const char* GetApplicationName() const override { return "LoggerTest"; }
    const char* GetVersion() const override { return "2.5"; }
    std::string GetLogFolder() const override { return m_LogFolder; }

private:
    std::string m_LogFolder;
};

// Fills the fields the tests compare and leaves every other field of the entry at its default.
inline cv::LogQueuedOutput MakeEntry(cv::PreciseTime time, cv::DebugLevel level, cv::CodeNames category,
                                     std::string_view message, uint64_t threadId)
{
    cv::LogQueuedOutput entry;
    entry.m_Time = time;
    entry.m_Debuglevel = level;
    entry.m_Category = category;
    entry.m_ThreadId = threadId;
    entry.m_Message.append(message.data(), message.data() + message.size());
    return entry;
}

// Collects the expression texts of failed assertions while it exists.
class AssertionRecorder
{
public:
    // Clears what an earlier recorder left before installing the reporter, so Taken starts empty.
    AssertionRecorder()
    {
        Expressions().clear();
        cv::SetAssertionReporter(&Record);
    }
    // Removing the reporter here is why a recorder must outlive any logger that can still report.
    ~AssertionRecorder() { cv::SetAssertionReporter(nullptr); }
    // Swapping out under the lock empties the list, so a second call returns only reports made
    // after the first.
    std::vector<std::string> Taken()
    {
        std::lock_guard<std::mutex> guard(Lock());
        std::vector<std::string> taken;
        taken.swap(Expressions());
        return taken;
    }
    // Public and never cleared by the recorder, so it accumulates across every recorder in the
    // process.
    static std::vector<std::string>& Files()
    {
        static std::vector<std::string> s_Files;
        return s_Files;
    }

private:
    static void Record(const cv::AssertionReport& report)
    {
        std::lock_guard<std::mutex> guard(Lock());
        Expressions().push_back(report.m_Expression);
        Files().push_back(std::string(report.m_File));
    }
    static std::vector<std::string>& Expressions()
    {
        static std::vector<std::string> s_Expressions;
        return s_Expressions;
    }
    static std::mutex& Lock()
    {
        static std::mutex s_Lock;
        return s_Lock;
    }
};
}  // namespace test
