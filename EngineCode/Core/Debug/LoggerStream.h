#pragma once
// Capture streams: while an ologgerstream exists, whatever is written to its target
// standard stream is logged instead, one entry per line.

#include <cstddef>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>

#include "Debug/LogTypes.h"

namespace cv
{
class LogContext;

// Collects characters and logs them as plain text (never read as a format) on a
// line feed, when the buffer is full, or on flush.
class loggerbuf : public std::streambuf
{
public:
    // Without a logger, entries go to the process-wide one.
    loggerbuf(size_t bufferSize, DebugLevel level, CodeNames category, LogContext* logger = nullptr);
    ~loggerbuf() override;

    DebugLevel GetLevel() const { return m_Level; }
    CodeNames GetCategory() const { return m_Category; }

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    void Collect(const char* text, size_t count);
    void LogCollected();

    std::unique_ptr<char[]> m_Buffer;
    size_t m_Capacity = 0;
    size_t m_Used = 0;
    DebugLevel m_Level;
    CodeNames m_Category;
    LogContext* m_Logger;
    // Standard streams are shared by every thread.
    std::mutex m_Lock;
};

// An output stream over one loggerbuf that takes the target's place: the target's
// own buffer comes back when the stream is destroyed. The category follows the
// target: std::cout -> StdOut, std::cerr -> StdErr, others -> Main; level IMPORTANT.
class ologgerstream : public std::ostream
{
public:
    ologgerstream(std::ostream& target, size_t bufferSize, LogContext* logger = nullptr);
    ~ologgerstream() override;
    ologgerstream(const ologgerstream&) = delete;
    ologgerstream& operator=(const ologgerstream&) = delete;

    static CodeNames CategoryOfTarget(const std::ostream& target);

private:
    loggerbuf m_Capture;
    std::ostream& m_Target;
    std::streambuf* m_TargetBuffer;
    std::ios_base::fmtflags m_TargetFlags;
};
}  // namespace cv
