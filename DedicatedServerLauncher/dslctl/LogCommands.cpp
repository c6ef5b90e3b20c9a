#include "dslctl/LogCommands.h"

#include <algorithm>
#include <chrono>

#include "dslctl/CtlSystem.h"
#include "dslctl/JsonFields.h"

namespace dslctl
{
namespace
{
constexpr auto LOG_PollInterval = std::chrono::milliseconds(500);
// A log that begins anew while its end is read is read again, a few times at most.
constexpr int LOG_ReadAttempts = 5;

struct LogSlice
{
    uint64_t m_From = 0;
    uint64_t m_Next = 0;
    uint64_t m_Size = 0;
    bool m_Restarted = false;
    std::string m_Text;
};

bool ReadSlice(CtlSession& session, uint64_t from, LogSlice& slice, CtlExit& exit)
{
    nlohmann::json answer;
    if (!session.Get("/api/v1/log?from=" + std::to_string(from), answer, exit))
        return false;
    slice.m_From = static_cast<uint64_t>(std::max<int64_t>(0, JsonInteger(answer, "from")));
    slice.m_Size = static_cast<uint64_t>(std::max<int64_t>(0, JsonInteger(answer, "size")));
    slice.m_Restarted = JsonFlag(answer, "restarted");
    slice.m_Text = JsonText(answer, "text");
    // Offsets count the file's bytes: the text may hold more, where bytes that are not
    // UTF-8 were replaced for JSON.
    const auto fallback = static_cast<int64_t>(slice.m_From + slice.m_Text.size());
    slice.m_Next = static_cast<uint64_t>(std::max<int64_t>(0, JsonInteger(answer, "next", fallback)));
    return true;
}

size_t CountLineBreaks(const std::string& text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The end of the log back to where it holds `lines` whole lines; `end` is the offset
// the text ends at, to follow from. A reply carries at most 1 MiB (the first one says
// how much), so a longer log's end is read backwards, a reply at a time.
bool ReadLastLines(CtlSession& session, uint32_t lines, std::string& text, uint64_t& end, CtlExit& exit)
{
    for (int attempt = 0; attempt < LOG_ReadAttempts; ++attempt)
    {
        LogSlice first;
        if (!ReadSlice(session, 0, first, exit))
            return false;
        end = first.m_Next;
        std::string tail = first.m_Text;
        const uint64_t replyBytes = first.m_Next;
        bool restarted = false;
        if (first.m_Next < first.m_Size && replyBytes == 0)
        {
            session.Context().m_Err << "dslctl: the launcher could not read the server log\n";
            exit = CtlExit::e_Failed;
            return false;
        }
        if (first.m_Next < first.m_Size)
        {
            end = first.m_Size;
            tail.clear();
            uint64_t start = end;
            // One line break more than the lines wanted: the first line's start is then known.
            while (start > 0 && CountLineBreaks(tail) <= lines && !restarted)
            {
                const uint64_t chunkStart = start - std::min(start, replyBytes);
                LogSlice chunk;
                if (!ReadSlice(session, chunkStart, chunk, exit))
                    return false;
                // Shorter than before: the server's next run began a new log.
                restarted = chunk.m_Restarted || chunk.m_Next < start;
                // A reply ends at `start` but at the log's beginning, where it reaches past
                // it; there the text is cut by byte count, which bytes replaced for JSON
                // would shift.
                if (chunk.m_Next <= start)
                    tail.insert(0, chunk.m_Text);
                else
                    tail.insert(0, chunk.m_Text, 0, static_cast<size_t>(start - chunkStart));
                start = chunkStart;
            }
        }
        if (restarted)
            continue;
        text = LastLines(tail, lines);
        return true;
    }
    session.Context().m_Err << "dslctl: the server log began anew again and again while it was read\n";
    exit = CtlExit::e_Failed;
    return false;
}

CtlExit Follow(CtlSession& session, uint64_t offset)
{
    CatchStopRequests();
    std::ostream& out = session.Context().m_Out;
    while (!StopRequested())
    {
        LogSlice slice;
        CtlExit exit = CtlExit::e_Done;
        if (!ReadSlice(session, offset, slice, exit))
            return StopRequested() ? CtlExit::e_Done : exit;
        // A new run of the server writes a new log: it is shown from its start.
        out << slice.m_Text << std::flush;
        offset = slice.m_Next;
        // More is waiting beyond one reply's share: no pause before the next.
        if (slice.m_Next < slice.m_Size && !slice.m_Text.empty())
            continue;
        SleepUnlessStopped(LOG_PollInterval);
    }
    return CtlExit::e_Done;
}
}  // namespace

std::string LastLines(const std::string& text, uint32_t count)
{
    if (count == 0 || text.empty())
        return {};
    // A final line break ends the last line; it does not begin another.
    size_t start = text.size() - (text.back() == '\n' ? 1 : 0);
    for (uint32_t found = 0; found < count; ++found)
    {
        const size_t lineBreak = start == 0 ? std::string::npos : text.rfind('\n', start - 1);
        if (lineBreak == std::string::npos)
            return text;
        start = lineBreak;
    }
    return text.substr(start + 1);
}

CtlExit RunLog(CtlSession& session, uint32_t lines, bool follow)
{
    CtlExit exit = CtlExit::e_Done;
    std::string text;
    uint64_t end = 0;
    if (!ReadLastLines(session, lines, text, end, exit))
        return exit;
    session.Context().m_Out << text << std::flush;
    return follow ? Follow(session, end) : CtlExit::e_Done;
}
}  // namespace dslctl
