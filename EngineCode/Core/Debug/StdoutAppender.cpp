/*
 * Writes each log entry to stdout as a grey "[date time.ms] " prefix, then a "[TID:n] " block
 * coloured per thread for threads other than the logger's creator, then the line in its level's
 * colour, and resets to grey afterwards. Write sends entries to the replacement function when one
 * is set, and otherwise to WriteToConsole. Colours are applied only while m_UseColours holds,
 * which the constructor and SetColourMode decide. The std::cerr capture object lives exactly as
 * long as the appender.
 */
#include "Debug/StdoutAppender.h"

#include <cstdio>
#include <iostream>

#include "Debug/CodeNames.h"
#include "Debug/ConsoleOutput.h"
#include "Debug/Logger.h"
#include "Debug/LoggerStream.h"

namespace cv
{
namespace
{
constexpr int ATTRIBUTE_Grey = 7;
constexpr int ATTRIBUTE_CycleLength = 16;
}  // namespace

StdoutAppender::StdoutAppender(LogContext& logger)
    : m_StderrCapture(std::make_unique<ologgerstream>(std::cerr, STDERR_CaptureSize, &logger)),
      m_UseColours(ConsoleShowsColours())
{
}

StdoutAppender::~StdoutAppender()
{
    std::fflush(stdout);
}

void StdoutAppender::Write(const LogQueuedOutput& entry, std::string_view line, LogContext& logger)
{
    if (m_Output)
        m_Output(entry, line, logger);
    else
        WriteToConsole(entry, line, logger);
}

void StdoutAppender::Flush()
{
    std::fflush(stdout);
}

void StdoutAppender::SetOutputFunction(OutputFunction output)
{
    m_Output = std::move(output);
}

void StdoutAppender::SetColourMode(ColourMode mode)
{
    m_UseColours = mode == ColourMode::e_Always || (mode == ColourMode::e_Auto && ConsoleShowsColours());
}

int StdoutAppender::AttributeOfThread(uint64_t threadId)
{
    auto found = m_ThreadAttributes.find(threadId);
    if (found != m_ThreadAttributes.end())
        return found->second;
    // Cycles through 1..16 starting from 0: the first new thread gets 1, the fifteenth gets 15,
    // the sixteenth gets 16 and shows as grey 7, and the seventeenth wraps to 16 % 16 + 1 = 1.
    // Each thread id stays in the map, so its later entries reuse the same colour.
    m_LastThreadAttribute = m_LastThreadAttribute % ATTRIBUTE_CycleLength + 1;
    const int attribute = m_LastThreadAttribute == ATTRIBUTE_CycleLength ? ATTRIBUTE_Grey : m_LastThreadAttribute;
    m_ThreadAttributes.emplace(threadId, attribute);
    return attribute;
}

void StdoutAppender::SetColour(int attribute)
{
    if (m_UseColours)
        SetConsoleColour(attribute);
}

void StdoutAppender::WriteToConsole(const LogQueuedOutput& entry, std::string_view line, LogContext& logger)
{
    SetColour(ATTRIBUTE_Grey);
    size_t length = 1;
    m_Prefix[0] = '[';
    // FormatTime writes after the '[' with one byte less room. length counts the bytes written so
    // far, and the millisecond part continues from there.
    length += FormatTime(entry.m_Time, m_Prefix + 1, sizeof(m_Prefix) - 1, true, "%Y-%m-%d %H:%M:%S");
    length += static_cast<size_t>(
        std::snprintf(m_Prefix + length, sizeof(m_Prefix) - length, ".%03u] ", MillisecondsPart(entry.m_Time)));
    std::fwrite(m_Prefix, 1, length, stdout);

    if (entry.m_ThreadId != logger.GetCreatorThreadId())
    {
        SetColour(AttributeOfThread(entry.m_ThreadId));
        const int written = std::snprintf(m_Prefix, sizeof(m_Prefix), "[TID:%llu] ",
                                          static_cast<unsigned long long>(entry.m_ThreadId));
        std::fwrite(m_Prefix, 1, static_cast<size_t>(written), stdout);
    }

    // A level outside the display table falls back to grey.
    SetColour(entry.m_Debuglevel < e_DebugLevelCount ? g_InfoLevelDisplay[entry.m_Debuglevel].m_ConsoleAttribute
                                                     : ATTRIBUTE_Grey);
    std::fwrite(line.data(), 1, line.size(), stdout);
    SetColour(ATTRIBUTE_Grey);

    if (logger.IsDebuggerEchoOn())
        WriteDebuggerOutput(line);
}
}  // namespace cv
