/*
 * Parses a process's /proc stat line and status text. The stat parser takes the name between the
 * first '(' and the last ')', then the one-letter state and the start-time field. The status
 * parser picks the VmRSS and VmHWM lines and turns their kB values into bytes. Each parser writes
 * its output only when every needed value was read.
 */
#include "Win32Toolbox/ProcessInfo.h"

#include <charconv>

namespace cv
{
namespace
{
// Field 3 is the state, field 22 the start time; both counted from 1 at the process id.
constexpr int c_StateField = 3;
constexpr int c_StartTimeField = 22;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The next blank-separated word of text from offset; empty at the end.
std::string_view NextWord(std::string_view text, size_t& offset)
{
    while (offset < text.size() && IsBlank(text[offset]))
        ++offset;
    const size_t start = offset;
    while (offset < text.size() && !IsBlank(text[offset]))
        ++offset;
    return text.substr(start, offset - start);
}

bool ParseUnsigned(std::string_view word, uint64_t& value)
{
    if (word.empty())
        return false;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be digits, so "12a" or "-5" is rejected.
    return error == std::errc() && end == word.data() + word.size();
}

// "   123 kB" as bytes.
bool ParseKilobytes(std::string_view text, uint64_t& bytes)
{
    size_t offset = 0;
    uint64_t kilobytes = 0;
    // The text must hold exactly a number and "kB". For example, "  123 kB" becomes 125952 bytes.
    if (!ParseUnsigned(NextWord(text, offset), kilobytes) || NextWord(text, offset) != "kB" ||
        !NextWord(text, offset).empty())
        return false;
    // Checked before multiplying so the product cannot wrap.
    if (kilobytes > UINT64_MAX / 1024)
        return false;
    bytes = kilobytes * 1024;
    return true;
}
}  // namespace

bool ParseProcStat(std::string_view line, ProcStat& stat)
{
    // The command name may hold spaces and ')': the fields start after the LAST ')'.
    const size_t nameStart = line.find('(');
    const size_t nameEnd = line.rfind(')');
    if (nameStart == std::string_view::npos || nameEnd == std::string_view::npos || nameEnd < nameStart)
        return false;
    size_t offset = nameEnd + 1;
    const std::string_view state = NextWord(line, offset);
    if (state.size() != 1)
        return false;
    std::string_view word;
    // Reads fields 4 through 22, so word ends as the start time. A line that is too short leaves
    // word empty, and the parse below fails.
    for (int field = c_StateField; field < c_StartTimeField; ++field)
        word = NextWord(line, offset);
    uint64_t startTicks = 0;
    if (!ParseUnsigned(word, startTicks))
        return false;
    stat.m_Name.assign(line.substr(nameStart + 1, nameEnd - nameStart - 1));
    stat.m_State = state[0];
    stat.m_StartTicks = startTicks;
    return true;
}

bool ParseProcStatus(std::string_view text, ProcessMemoryCounters& counters)
{
    bool haveCurrent = false;
    bool havePeak = false;
    ProcessMemoryCounters read;
    size_t lineStart = 0;
    while (lineStart < text.size())
    {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = text.size();
        const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        // A repeated line overrides the earlier result, including a failed parse.
        if (line.starts_with("VmRSS:"))
            haveCurrent = ParseKilobytes(line.substr(6), read.m_WorkingSetSize);
        else if (line.starts_with("VmHWM:"))
            havePeak = ParseKilobytes(line.substr(6), read.m_PeakWorkingSetSize);
    }
    // Both values must have parsed. Otherwise counters keep their old contents.
    if (!haveCurrent || !havePeak)
        return false;
    counters = read;
    return true;
}
}  // namespace cv
