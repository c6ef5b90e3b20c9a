#include "Debug/Logger.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "Containers/StaticPtr.h"
#include "Debug/Assert.h"
#include "Debug/CodeNames.h"
#include "Debug/ConsoleOutput.h"
#include "Debug/LogFileAppender.h"
#include "Debug/StdoutAppender.h"
#include "Threads/Thread.h"

namespace cv
{
const LevelDisplay g_InfoLevelDisplay[e_DebugLevelCount] = {
    {"INFO0", 15},     {"INFO1", 15},     {"INFO2", 15},     {"CODEWARNING", 14},
    {"DATAWARNING", 6}, {"DATAERROR", 13}, {"CODEERROR", 12}, {"IMPORTANT", 11},
};

namespace
{
StaticPtr<LogContext> s_Logger;

constexpr uint32_t MASK_AllLevels = 0xFFu;
constexpr std::string_view NOCATEGORY_Text = "[NOCATEGORYPLEASEFIXMENOW] ";
constexpr std::string_view CUT_Marker = "...";
constexpr std::string_view LINE_End = "\r\n";

// Logging after the process-wide logger is gone goes nowhere.
LogContext& DiscardingLogger()
{
    static LogContext* const s_Discard = [] {
        LogContext* discard = new LogContext();
        discard->SetLogFunction([](DebugLevel, CodeNames, const char*, fmt::printf_args) {});
        return discard;
    }();
    return *s_Discard;
}

// Each thread keeps one spare entry for its next call. It is refilled from the
// logger's written entries while the queue lock is held anyway, so that a steady
// stream of calls allocates nothing.
struct SpareEntry
{
    LogQueuedOutput* m_Entry = nullptr;
    ~SpareEntry() { delete m_Entry; }
};
thread_local SpareEntry t_Spare;

LogQueuedOutput* TakeEntry()
{
    if (LogQueuedOutput* entry = t_Spare.m_Entry)
    {
        t_Spare.m_Entry = nullptr;
        return entry;
    }
    return new LogQueuedOutput();
}

void DeleteChain(LogQueuedOutput* entry)
{
    while (entry != nullptr)
    {
        LogQueuedOutput* next = entry->m_Next;
        delete entry;
        entry = next;
    }
}

char* Append(char* out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}
}  // namespace

LogContext::LogContext()
    : m_CreatorThreadId(GetCurrentThreadId()),
      m_LogFunction([this](DebugLevel level, CodeNames category, const char* format, fmt::printf_args args) {
          LogQueuedOutput* entry = TakeEntry();
          entry->m_Time = PreciseNow();
          entry->m_ThreadId = GetCurrentThreadId();
          entry->m_Debuglevel = level;
          entry->m_Category = category;
          fmt::detail::vprintf(entry->m_Message, fmt::string_view(format != nullptr ? format : ""), args);
          QueueEntry(entry);
      }),
      m_LineBuffer(new char[LINE_BufferSize])
{
    for (std::atomic<uint32_t>& mask : m_LevelMasks)
        mask.store(0, std::memory_order_relaxed);
    m_LevelMasks[e_Root].store(MASK_AllLevels, std::memory_order_release);
}

LogContext::~LogContext()
{
    JoinOutputThread();
    RemoveAllAppenders();
    DeleteChain(m_QueueHead);
    DeleteChain(m_FreeEntries);
}

LogContext& LogContext::Get()
{
    if (LogContext* logger = s_Logger.Get())
        return *logger;
    return DiscardingLogger();
}

bool LogContext::IsEnabled(DebugLevel level, CodeNames category)
{
    LogContext* logger = s_Logger.Peek();
    if (logger == nullptr)
    {
        if (s_Logger.IsGone())
            return false;
        logger = &Get();
    }
    return logger->WantsEntry(level, category);
}

bool LogContext::WantsEntry(DebugLevel level, CodeNames category) const
{
    if (!m_Started.load(std::memory_order_acquire))
        return true;
    if (static_cast<uint32_t>(category) >= static_cast<uint32_t>(e_CodeNamesCount))
    {
        CV_FAIL("category < e_CodeNamesCount");
        return false;
    }
    if (level >= e_DebugLevelCount)
        return false;
    int32_t index = category;
    uint32_t mask = m_LevelMasks[index].load(std::memory_order_relaxed);
    while (mask == 0)
    {
        index = g_CodeNameTable[index].m_Parent;
        if (index < 0)
            return false;
        mask = m_LevelMasks[index].load(std::memory_order_relaxed);
    }
    return ((mask >> level) & 1u) != 0;
}

void LogContext::LogV(DebugLevel level, CodeNames category, const char* format, fmt::printf_args args)
{
    if (m_LogFunction)
        m_LogFunction(level, category, format, args);
}

void LogContext::LogText(DebugLevel level, CodeNames category, std::string_view text)
{
    Log(level, category, "%s", text);
}

void LogContext::QueueText(DebugLevel level, CodeNames category, std::string_view text, PreciseTime time,
                           uint64_t threadId)
{
    LogQueuedOutput* entry = TakeEntry();
    entry->m_Time = time;
    entry->m_ThreadId = threadId;
    entry->m_Debuglevel = level;
    entry->m_Category = category;
    entry->m_Message.append(text.data(), text.data() + text.size());
    QueueEntry(entry);
}

void LogContext::QueueEntry(LogQueuedOutput* entry)
{
    std::unique_lock<std::mutex> lock(m_QueueLock);
    if (m_QueueTail != nullptr)
        m_QueueTail->m_Next = entry;
    else
        m_QueueHead = entry;
    m_QueueTail = entry;
    ++m_QueuedCount;
    if (t_Spare.m_Entry == nullptr && m_FreeEntries != nullptr)
    {
        t_Spare.m_Entry = m_FreeEntries;
        m_FreeEntries = m_FreeEntries->m_Next;
        t_Spare.m_Entry->m_Next = nullptr;
        --m_FreeCount;
    }
    // A burst starts the next pass early: a short queue keeps its entries in the
    // caches and its memory small. Only the call that crosses the mark wakes the thread.
    if (++m_WaitingCount == PASS_EarlyEntries)
    {
        m_PassRequested = true;
        lock.unlock();
        m_WakeOutput.notify_one();
    }
}

void LogContext::StartLogging(uint32_t outputs, bool stopAtExit)
{
    if (m_OutputThread.joinable())
    {
        // Two output threads would write the same files in two orders.
        CV_FAIL("!m_OutputThread.joinable()");
        std::abort();
    }

    std::setlocale(LC_ALL, "");
    // Logged numbers always use '.' as the decimal point.
    std::setlocale(LC_NUMERIC, "C");

    std::unique_ptr<LogAppender> console;
    std::unique_ptr<LogAppender> file;
    if ((outputs & LOGOUTPUT_Console) != 0)
        console = std::make_unique<StdoutAppender>(*this);
    if ((outputs & LOGOUTPUT_File) != 0)
        file = std::make_unique<LogFileAppender>();

    {
        std::lock_guard<std::mutex> lock(m_QueueLock);
        m_AppendersAttached.store(true, std::memory_order_release);
        if (console != nullptr)
            AddAppender(std::move(console));
        if (file != nullptr)
            AddAppender(std::move(file));
        if (stopAtExit && this == s_Logger.Peek())
            std::atexit(&LogContext::StopLoggingAtExit);
        m_StopRequested = false;
        m_Started.store(true, std::memory_order_release);
    }
    m_OutputThread = std::thread([this] { OutputThreadMain(); });
}

void LogContext::StopLoggingAtExit()
{
    if (LogContext* logger = s_Logger.Peek())
        logger->StopLogging();
}

void LogContext::StopLogging()
{
    if (m_OutputThread.joinable() && m_OutputThread.get_id() == std::this_thread::get_id())
    {
        CV_FAIL("m_OutputThread.get_id() != std::this_thread::get_id()");
        return;
    }
    JoinOutputThread();
    // Entries queued while the output thread made its last pass (or all of them, if it
    // never ran) are written here rather than dropped.
    if (m_Started.load(std::memory_order_acquire))
        WritePass();
    RemoveAllAppenders();
    if (this == s_Logger.Peek())
        s_Logger.Destroy();
}

void LogContext::JoinOutputThread()
{
    if (!m_OutputThread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_QueueLock);
        m_StopRequested = true;
    }
    m_WakeOutput.notify_all();
    m_OutputThread.join();
}

void LogContext::FlushLog()
{
    std::unique_lock<std::mutex> lock(m_QueueLock);
    const uint64_t target = m_QueuedCount;
    if (m_OutputThread.joinable())
    {
        // Ask for a pass now rather than after the rest of the thread's interval.
        m_PassRequested = true;
        m_WakeOutput.notify_all();
        while (m_WrittenCount < target && !m_StopRequested)
            m_PassWritten.wait_for(lock, std::chrono::milliseconds(10));
    }
    lock.unlock();
    FlushAppenders();
}

void LogContext::AddAppender(std::unique_ptr<LogAppender> appender)
{
    if (appender == nullptr)
        return;
    std::lock_guard<std::mutex> lock(m_AppenderLock);
    m_Appenders.push_back(std::move(appender));
}

void LogContext::RemoveAllAppenders()
{
    std::vector<std::unique_ptr<LogAppender>> removed;
    {
        std::lock_guard<std::mutex> lock(m_AppenderLock);
        removed.swap(m_Appenders);
    }
    // Destroyed outside the lock: the console appender's capture stream may log
    // its last text while it goes.
    removed.clear();
}

LogAppender* LogContext::FindAppender(int type)
{
    std::lock_guard<std::mutex> lock(m_AppenderLock);
    for (const std::unique_ptr<LogAppender>& appender : m_Appenders)
    {
        if (appender->GetType() == type)
            return appender.get();
    }
    return nullptr;
}

void LogContext::SetLogFunction(LogFunction function)
{
    m_LogFunction = std::move(function);
}

std::string LogContext::GetLogFilePath()
{
    std::lock_guard<std::mutex> lock(m_AppenderLock);
    for (const std::unique_ptr<LogAppender>& appender : m_Appenders)
    {
        if (appender->GetType() == e_AppenderLogFile)
            return static_cast<const LogFileAppender&>(*appender).GetPath();
    }
    return {};
}

void LogContext::SetCategoryLevel(CodeNames category, uint32_t minimumLevel)
{
    if (!((category >= e_Root) && (category < e_CodeNamesCount)))
    {
        CV_FAIL("(category >= e_Root) && (category < e_CodeNamesCount)");
        return;
    }
    const uint32_t mask = minimumLevel > 7 ? 0u : ((MASK_AllLevels << minimumLevel) & MASK_AllLevels);
    std::lock_guard<std::mutex> lock(m_QueueLock);
    m_LevelMasks[category].store(mask, std::memory_order_relaxed);
}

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
        out = Append(out, message.substr(0, room - CUT_Marker.size() - LINE_End.size()));
        out = Append(out, CUT_Marker);
        out = Append(out, LINE_End);
    }
    *out = '\0';
    return static_cast<size_t>(out - buffer);
}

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

void LogContext::WaitForNextPass()
{
    std::unique_lock<std::mutex> lock(m_QueueLock);
    m_WakeOutput.wait_for(lock, std::chrono::milliseconds(OUTPUT_IntervalMs),
                          [this] { return m_StopRequested || m_PassRequested; });
}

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
        if (length != 0)
        {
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

    if (m_AppendersAttached.load(std::memory_order_acquire))
        FlushAppenders();

    {
        std::lock_guard<std::mutex> lock(m_QueueLock);
        m_WrittenCount = seen;
    }
    m_PassWritten.notify_all();
}

void LogContext::RecycleEntries(LogQueuedOutput* head, LogQueuedOutput* tail, uint64_t count, uint64_t passCount)
{
    // Keep about what the recent passes needed, so that a burst does not hold its
    // memory for good.
    const uint64_t keep = std::min<uint64_t>(RECYCLE_MaxEntries, std::max<uint64_t>(RECYCLE_MinEntries, 2 * passCount));
    LogQueuedOutput* release = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_QueueLock);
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
    DeleteChain(release);
}

void LogContext::FlushAppenders()
{
    std::lock_guard<std::mutex> lock(m_AppenderLock);
    for (const std::unique_ptr<LogAppender>& appender : m_Appenders)
        appender->Flush();
}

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

void DebugTraceText(std::string_view message)
{
    std::string text;
    text.reserve(message.size() + 40);
    text += '[';
    text += FormatTimestamp(PreciseNow());
    text += "] ";
    text += message;
    text += '\n';
    WriteDebuggerOutput(text);
}
}  // namespace cv
