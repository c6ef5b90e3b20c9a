#pragma once
// Which part of the server log has been shown, by byte offset, so that text that arrives
// twice (a catch-up request and an event covering the same bytes) is shown once and a
// hole (bytes written while no stream was open) is noticed and filled.

#include <cstdint>
#include <string>

namespace dslctl
{
class LogFollower
{
public:
    explicit LogFollower(uint64_t shownUpTo) : m_ShownUpTo(shownUpTo) {}

    // The log began anew (a new run of the server): it is shown from its start.
    void Restart() { m_ShownUpTo = 0; }
    // Whether text starting at `offset` leaves unseen bytes before it.
    bool LeavesHole(uint64_t offset) const { return offset > m_ShownUpTo; }
    // The part of text (which starts at `offset`) not shown yet; the caller shows it.
    std::string Take(uint64_t offset, const std::string& text);
    uint64_t ShownUpTo() const { return m_ShownUpTo; }

private:
    uint64_t m_ShownUpTo;
};

// The last `count` lines of text (a final line without its line break counts).
std::string LastLines(const std::string& text, uint32_t count);
// How many line breaks the text holds.
size_t CountLineBreaks(const std::string& text);
}  // namespace dslctl
