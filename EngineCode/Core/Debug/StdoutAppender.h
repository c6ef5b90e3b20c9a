#pragma once
// The console output: local-time prefix, a coloured thread block for threads other
// than the logger's creator, the line in its level's colour. While it exists,
// text written to std::cerr is logged (category StdErr).

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "Debug/LogAppender.h"

namespace cv
{
class ologgerstream;

class StdoutAppender : public LogAppender
{
public:
    using OutputFunction = std::function<void(const LogQueuedOutput& entry, std::string_view line, LogContext& logger)>;
    enum class ColourMode
    {
        e_Auto,    // colours only when the standard output is a terminal
        e_Always,
        e_Never,
    };

    static constexpr size_t STDERR_CaptureSize = 16384;

    explicit StdoutAppender(LogContext& logger);
    ~StdoutAppender() override;

    void Write(const LogQueuedOutput& entry, std::string_view line, LogContext& logger) override;
    void Flush() override;
    int GetType() const override { return e_AppenderStdout; }

    // Replaces the console output; an empty function restores it.
    void SetOutputFunction(OutputFunction output);
    void SetColourMode(ColourMode mode);

    // The colour of a thread's block: each new thread takes the next attribute of the
    // cycle 1..16 (16 shows as 7).
    int AttributeOfThread(uint64_t threadId);

private:
    void WriteToConsole(const LogQueuedOutput& entry, std::string_view line, LogContext& logger);
    void SetColour(int attribute);

    std::unique_ptr<ologgerstream> m_StderrCapture;
    OutputFunction m_Output;
    bool m_UseColours = false;
    std::unordered_map<uint64_t, int> m_ThreadAttributes;
    int m_LastThreadAttribute = 0;
    char m_Prefix[PREFIX_BufferSize];
};
}  // namespace cv
