// The output side of the logger: the output thread's passes, line composition and
// the display tables.
#include "Debug/Logger.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "Debug/Assert.h"
#include "Debug/CodeNames.h"
#include "Threads/Thread.h"

namespace cv
{
// Indexed by DebugLevel, so its order must match the enum's values 0 to 7; ComposeLine and
// LevelName read only the name from each pair.
const LevelDisplay g_InfoLevelDisplay[e_DebugLevelCount] = {
    {"INFO0", 15},     {"INFO1", 15},     {"INFO2", 15},     {"CODEWARNING", 14},
    {"DATAWARNING", 6}, {"DATAERROR", 13}, {"CODEERROR", 12}, {"IMPORTANT", 11},
};

namespace
{
constexpr std::string_view NOCATEGORY_Text = "[NOCATEGORYPLEASEFIXMENOW] ";
constexpr std::string_view CUT_Marker = "...";
constexpr std::string_view LINE_End = "\r\n";

// Copies without a bounds check or a terminator, so each caller must already know the text fits;
// ComposeLine measures the room before it appends the message.
char* Append(char* out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}
}  // namespace

size_t LogContext::ComposeLine(const LogQueuedOutput& entry, char* buffer)
{
    if (entry.m_Debuglevel >= e_DebugLevelCount)
    {
        CV_FAIL("currentEntry->m_Debuglevel < ARRAY_SIZE(g_InfoLevelDisplay)");
        return 0;
    }
    char* out = Append(buffer, g_InfoLevelDisplay[entry.m_Debuglevel].m_Name);
    out = Append(out, ": ");
    if (entry.m_Category != e_Root)
    {
        out = Append(out, CategoryName(entry.m_Category));
        out = Append(out, " - ");
    }
    else
    {
        out = Append(out, NOCATEGORY_Text);
    }

    std::string_view message(entry.m_Message.data(), entry.m_Message.size());
    const size_t used = static_cast<size_t>(out - buffer);
    // A message that already ends in '\n' keeps its own line end and gets no "\r\n" added.
    const bool endsInLineFeed = !message.empty() && message.back() == '\n';
    // Everything must fit with the line end and a terminating zero.
    const size_t room = LINE_BufferSize - used - 1;
    const size_t needed = message.size() + (endsInLineFeed ? 0 : LINE_End.size());
    if (needed <= room)
    {
        out = Append(out, message);
        if (!endsInLineFeed)
            out = Append(out, LINE_End);
    }
    else
    {
        // Example: an INFO0 entry under e_Root has a prefix of 7 + 27 = 34 bytes, so room is 16384
        // - 34 - 1 = 16349. A 20000-byte message is cut to 16349 - 3 - 2 = 16344 bytes, then "..."
        // and "\r\n" follow, giving a length of 16383 with the zero at index 16383.
        out = Append(out, message.substr(0, room - CUT_Marker.size() - LINE_End.size()));
        out = Append(out, CUT_Marker);
        out = Append(out, LINE_End);
    }
    *out = '\0';
    return static_cast<size_t>(out - buffer);
}

// The stop flag is checked before each pass, so a stop set while the thread waits ends the loop at
// once.
void LogContext::OutputThreadMain()
{
    SetCurrentThreadName("Logger Output Thread");
    for (;;)
    {
        {
            std::lock_guard<std::mutex> lock(m_QueueLock);
            if (m_StopRequested)
                break;
        }
        WritePass();
        WaitForNextPass();
    }
    // The stop must not lose what was queued before it.
    WritePass();
}

// Returns after the interval, or earlier on a stop, a FlushLog request or a QueueEntry burst. A
// request made while the thread was still writing is not missed, because the predicate sees the
// flag that WritePass has not yet cleared.
void LogContext::WaitForNextPass()
{
    std::unique_lock<std::mutex> lock(m_QueueLock);
    m_WakeOutput.wait_for(lock, std::chrono::milliseconds(OUTPUT_IntervalMs),
                          [this] { return m_StopRequested || m_PassRequested; });
}

// Detaches the whole queue under the lock in one step, then composes and writes without that lock,
// so callers keep queueing meanwhile. seen is the queued total at detach time; publishing it as
// m_WrittenCount tells FlushLog waiters that every entry up to that count is out.
void LogContext::WritePass()
{
    LogQueuedOutput* entry = nullptr;
    uint64_t seen = 0;
    {
        std::lock_guard<std::mutex> lock(m_QueueLock);
        entry = m_QueueHead;
        m_QueueHead = nullptr;
        m_QueueTail = nullptr;
        seen = m_QueuedCount;
        m_WaitingCount = 0;
        m_PassRequested = false;
    }

    char* line = m_LineBuffer.get();
    LogQueuedOutput* recycledHead = nullptr;
    LogQueuedOutput* recycledTail = nullptr;
    uint64_t recycledCount = 0;
    uint64_t passCount = 0;
    while (entry != nullptr)
    {
        const size_t length = ComposeLine(*entry, line);
        // An entry that ComposeLine rejects is not written but is still recycled or deleted below.
        if (length != 0)
        {
            // The appender lock is taken per entry, so adding or removing appenders can happen
            // between entries of one pass.
            std::lock_guard<std::mutex> lock(m_AppenderLock);
            for (const std::unique_ptr<LogAppender>& appender : m_Appenders)
            {
                if (appender->IsEnabled())
                    appender->Write(*entry, std::string_view(line, length), *this);
            }
        }
        LogQueuedOutput* next = entry->m_Next;
        ++passCount;
        // Entries whose message outgrew the inline space are not kept: their buffers
        // would hold memory for the rare long message.
        if (entry->m_Message.capacity() <= LogQueuedOutput::MESSAGE_InlineSize)
        {
            entry->m_Message.clear();
            entry->m_Next = nullptr;
            if (recycledTail != nullptr)
                recycledTail->m_Next = entry;
            else
                recycledHead = entry;
            recycledTail = entry;
            ++recycledCount;
        }
        else
        {
            delete entry;
        }
        entry = next;
    }
    RecycleEntries(recycledHead, recycledTail, recycledCount, passCount);

    // Until StartLogging sets this flag, passes write but do not flush.
    if (m_AppendersAttached.load(std::memory_order_acquire))
        FlushAppenders();

    {
        std::lock_guard<std::mutex> lock(m_QueueLock);
        // Set only after the flush, so a FlushLog waiter wakes once the pass's lines were handed
        // to and flushed by the appenders.
        m_WrittenCount = seen;
    }
    m_PassWritten.notify_all();
}

// Example: a pass of 300 entries keeps max(1024, 600) = 1024 free entries, one of 10000 keeps
// 20000, and one of 50000 is capped at 65536. The surplus is unlinked under the lock and deleted
// after it is released.
void LogContext::RecycleEntries(LogQueuedOutput* head, LogQueuedOutput* tail, uint64_t count, uint64_t passCount)
{
    // Keep about what the recent passes needed, so that a burst does not hold its
    // memory for good.
    const uint64_t keep = std::min<uint64_t>(RECYCLE_MaxEntries, std::max<uint64_t>(RECYCLE_MinEntries, 2 * passCount));
    LogQueuedOutput* release = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_QueueLock);
        // Empty when the pass had no entries or deleted them all; the trim still runs, so a quiet
        // pass shrinks a list left large by a burst down to 1024.
        if (head != nullptr)
        {
            tail->m_Next = m_FreeEntries;
            m_FreeEntries = head;
            m_FreeCount += count;
        }
        while (m_FreeCount > keep)
        {
            LogQueuedOutput* entry = m_FreeEntries;
            m_FreeEntries = entry->m_Next;
            entry->m_Next = release;
            release = entry;
            --m_FreeCount;
        }
    }
    DeleteEntries(release);
}

void LogContext::FlushAppenders()
{
    std::lock_guard<std::mutex> lock(m_AppenderLock);
    for (const std::unique_ptr<LogAppender>& appender : m_Appenders)
        appender->Flush();
}

// Out-of-range values fail and give an empty name rather than reading past the table.
const char* CategoryName(CodeNames codeName)
{
    if (static_cast<uint32_t>(codeName) >= static_cast<uint32_t>(e_CodeNamesCount))
    {
        CV_FAIL("codeName < e_CodeNamesCount");
        return "";
    }
    return g_CodeNameTable[codeName].m_Name;
}

const char* LevelName(DebugLevel level)
{
    return level < e_DebugLevelCount ? g_InfoLevelDisplay[level].m_Name : "?";
}

void LogContext::DeleteEntries(LogQueuedOutput* entry)
{
    while (entry != nullptr)
    {
        LogQueuedOutput* next = entry->m_Next;
        delete entry;
        entry = next;
    }
}
}  // namespace cv
