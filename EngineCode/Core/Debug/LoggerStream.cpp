/*
 * Turns writes to a standard stream into log entries. ologgerstream puts its loggerbuf into both
 * the target stream and itself. Single characters (overflow), runs (xsputn) and flushes (sync) all
 * take the buffer's mutex and go through Collect, which hands each finished line or full buffer to
 * LogCollected. LogCollected checks the level first and sends the text through LogText, so '%' in
 * captured output is never read as a format.
 */
#include "Debug/LoggerStream.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string_view>

#include "Debug/Logger.h"

namespace cv
{
// A size of 0 is raised to 1, so Collect always has room for at least one character.
loggerbuf::loggerbuf(size_t bufferSize, DebugLevel level, CodeNames category, LogContext* logger)
    : m_Buffer(new char[std::max<size_t>(bufferSize, 1)]),
      m_Capacity(std::max<size_t>(bufferSize, 1)),
      m_Level(level),
      m_Category(category),
      m_Logger(logger)
{
}

loggerbuf::~loggerbuf()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    LogCollected();
}

loggerbuf::int_type loggerbuf::overflow(int_type ch)
{
    // EOF adds nothing; not_eof reports success to the stream.
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    std::lock_guard<std::mutex> lock(m_Lock);
    Collect(&c, 1);
    return ch;
}

std::streamsize loggerbuf::xsputn(const char* text, std::streamsize count)
{
    if (count <= 0)
        return 0;
    std::lock_guard<std::mutex> lock(m_Lock);
    Collect(text, static_cast<size_t>(count));
    return count;
}

int loggerbuf::sync()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    LogCollected();
    return 0;
}

void loggerbuf::Collect(const char* text, size_t count)
{
    while (count > 0)
    {
        // Text that does not fit logs what is already collected first, so a line is split only
        // when it is longer than the buffer. Example: with capacity 8 and 5 bytes used, 6 incoming
        // bytes first log the 5, then start a fresh buffer.
        if (m_Used + count > m_Capacity)
            LogCollected();
        const size_t piece = std::min(count, m_Capacity - m_Used);
        std::memcpy(m_Buffer.get() + m_Used, text, piece);
        m_Used += piece;
        text += piece;
        count -= piece;
        // Only the last copied byte is tested, so a '\n' in the middle of one run stays in the
        // same entry as the text after it.
        if (m_Used == m_Capacity || m_Buffer[m_Used - 1] == '\n')
            LogCollected();
    }
}

void loggerbuf::LogCollected()
{
    if (m_Used == 0)
        return;
    const std::string_view text(m_Buffer.get(), m_Used);
    m_Used = 0;
    if (m_Logger != nullptr)
    {
        if (m_Logger->WantsEntry(m_Level, m_Category))
            m_Logger->LogText(m_Level, m_Category, text);
    }
    else if (LogContext::IsEnabled(m_Level, m_Category))
    {
        LogContext::Get().LogText(m_Level, m_Category, text);
    }
}

ologgerstream::ologgerstream(std::ostream& target, size_t bufferSize, LogContext* logger)
    : std::ostream(nullptr),
      m_Capture(bufferSize, e_Important, CategoryOfTarget(target), logger),
      m_Target(target),
      m_TargetBuffer(target.rdbuf(&m_Capture)),
      m_TargetFlags(target.flags())
{
    rdbuf(&m_Capture);
    // std::cerr flushes after every output operation, which would split one line
    // written in pieces into several entries; lines are what the capture logs.
    m_Target.unsetf(std::ios_base::unitbuf);
}

ologgerstream::~ologgerstream()
{
    // The target gets its own buffer back before the final sync, so nothing written afterwards
    // reaches the capture.
    m_Target.rdbuf(m_TargetBuffer);
    m_Target.flags(m_TargetFlags);
    m_Capture.pubsync();
}

CodeNames ologgerstream::CategoryOfTarget(const std::ostream& target)
{
    if (&target == &std::cout)
        return e_StdOut;
    if (&target == &std::cerr)
        return e_StdErr;
    return e_Main;
}
}  // namespace cv
