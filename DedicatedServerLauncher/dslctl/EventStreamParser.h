#pragma once
// Server-Sent Events read from bytes as they arrive, in pieces cut anywhere: a line may
// end in one piece and its "\r\n" be split across two.

#include <string>
#include <string_view>
#include <vector>

namespace dslctl
{
struct ServerEvent
{
    std::string m_Name = "message";
    std::string m_Data;  // the data lines joined by '\n'
};

class EventStreamParser
{
public:
    // Appends every event that the bytes complete (a blank line ends an event).
    void Feed(std::string_view bytes, std::vector<ServerEvent>& events);

private:
    void TakeLine(std::vector<ServerEvent>& events);

    std::string m_Line;
    ServerEvent m_Event;
    bool m_HasData = false;
    bool m_AfterCarriageReturn = false;
};
}  // namespace dslctl
