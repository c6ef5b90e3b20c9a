// The intake side of the logger: creation, entries from any thread, level masks,
// appenders and the start and stop of the output thread.
#include "Debug/Logger.h"

#include <chrono>
#include <clocale>
#include <cstdlib>

#include "Containers/StaticPtr.h"
#include "Debug/Assert.h"
#include "Debug/CodeNames.h"
#include "Debug/ConsoleOutput.h"
#include "Debug/LogFileAppender.h"
#include "Debug/StdoutAppender.h"
#include "Threads/Thread.h"

namespace cv
{
namespace
{
StaticPtr<LogContext> s_Logger;

constexpr uint32_t MASK_AllLevels = 0xFFu;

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
}  // namespace

LogContext::LogContext()
    : m_CreatorThreadId(GetCurrentThreadId()), m_LogFunction(DefaultLogFunction()), m_LineBuffer(new char[LINE_BufferSize])
{
    for (std::atomic<uint32_t>& mask : m_LevelMasks)
        mask.store(0, std::memory_order_relaxed);
    m_LevelMasks[e_Root].store(MASK_AllLevels, std::memory_order_release);
}

LogContext::~LogContext()
{
    JoinOutputThread();
    RemoveAllAppenders();
    DeleteEntries(m_QueueHead);
    DeleteEntries(m_FreeEntries);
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

    // Added before the queue lock is taken: an appender may log while it holds the
    // appender lock, so the two locks are never nested the other way round.
    AddAppender(std::move(console));
    AddAppender(std::move(file));
    {
        std::lock_guard<std::mutex> lock(m_QueueLock);
        m_AppendersAttached.store(true, std::memory_order_release);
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
    m_LogFunction = function ? std::move(function) : DefaultLogFunction();
}

LogContext::LogFunction LogContext::DefaultLogFunction()
{
    return [this](DebugLevel level, CodeNames category, const char* format, fmt::printf_args args) {
        LogQueuedOutput* entry = TakeEntry();
        entry->m_Time = PreciseNow();
        entry->m_ThreadId = GetCurrentThreadId();
        entry->m_Debuglevel = level;
        entry->m_Category = category;
        fmt::detail::vprintf(entry->m_Message, fmt::string_view(format != nullptr ? format : ""), args);
        QueueEntry(entry);
    };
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
