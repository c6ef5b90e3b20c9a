/*
 * The follower's only state is the offset up to which bytes were shown; Take returns just the part
 * of a piece past that offset and moves it to the piece's end.
 */
#include "dslctl/LogFollower.h"

#include <algorithm>

namespace dslctl
{
std::string LogFollower::Take(uint64_t offset, const std::string& text)
{
    const uint64_t end = offset + text.size();
    // Example: m_ShownUpTo 120, offset 100, 50 bytes: the last 30 are returned and 150 is kept.
    if (offset > m_ShownUpTo || end <= m_ShownUpTo)
        return {};
    std::string fresh = text.substr(static_cast<size_t>(m_ShownUpTo - offset));
    m_ShownUpTo = end;
    return fresh;
}

std::string LastLines(const std::string& text, uint32_t count)
{
    if (count == 0 || text.empty())
        return {};
    // A final line break ends the last line; it does not begin another.
    size_t start = text.size() - (text.back() == '\n' ? 1 : 0);
    for (uint32_t found = 0; found < count; ++found)
    {
        // "a\nb\nc\n", count 2: start 5, break at 3, then 1, giving "b\nc\n".
        const size_t lineBreak = start == 0 ? std::string::npos : text.rfind('\n', start - 1);
        // Fewer lines than asked: the whole text.
        if (lineBreak == std::string::npos)
            return text;
        start = lineBreak;
    }
    return text.substr(start + 1);
}

size_t CountLineBreaks(const std::string& text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}
}  // namespace dslctl
