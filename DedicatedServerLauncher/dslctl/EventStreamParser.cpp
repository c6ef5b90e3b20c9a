/*
 * Turns a byte stream into events: Feed splits it into lines, taking "\r", "\n" or "\r\n" each as
 * one line end, and hands each line to TakeLine, which applies it to the event being built. The
 * line and event in progress, and whether the last byte was '\r', persist between Feed calls.
 */
#include "dslctl/EventStreamParser.h"

namespace dslctl
{
void EventStreamParser::Feed(std::string_view bytes, std::vector<ServerEvent>& events)
{
    for (const char c : bytes)
    {
        // "\r\n" is one line end, even when the two come in different pieces.
        const bool secondHalf = c == '\n' && m_AfterCarriageReturn;
        m_AfterCarriageReturn = c == '\r';
        if (secondHalf)
            continue;
        if (c == '\r' || c == '\n')
            TakeLine(events);
        else
            m_Line += c;
    }
}

void EventStreamParser::TakeLine(std::vector<ServerEvent>& events)
{
    // The moved-from string's contents are unspecified, so the clear below is what leaves m_Line
    // empty for the next line.
    const std::string line = std::move(m_Line);
    m_Line.clear();
    if (line.empty())
    {
        // An event that had only "event:" lines and no "data:" line is dropped here, and its name
        // is reset.
        if (m_HasData)
            events.push_back(std::move(m_Event));
        m_Event = ServerEvent();
        m_HasData = false;
        return;
    }
    if (line.front() == ':')
        return;  // a comment: the keep-alive
    // A line with no colon is a field name with an empty value; fields other than event and data
    // are ignored.
    const size_t colon = line.find(':');
    const std::string field = line.substr(0, colon);
    std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ')
        value.erase(0, 1);
    if (field == "event")
        m_Event.m_Name = value;
    else if (field == "data")
    {
        // "data: a" then "data:b" give "a\nb", one leading space having been dropped from each.
        m_Event.m_Data += (m_HasData ? "\n" : "") + value;
        m_HasData = true;
    }
}
}  // namespace dslctl
