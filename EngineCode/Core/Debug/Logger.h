#pragma once
// The process-wide logger: any thread formats and queues entries, one output
// thread writes them to the appenders.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/printf.h>

#include "Debug/LogAppender.h"
#include "Debug/LogQueuedOutput.h"
#include "Debug/LogTypes.h"

namespace cv
{
class LogContext
{
public:
    // Replaces how entries are taken in; by default they are formatted and queued.
    using LogFunction = std::function<void(DebugLevel level, CodeNames category, const char* format, fmt::printf_args args)>;

    // Size of the buffer in which the output thread composes each line.
    static constexpr size_t LINE_BufferSize = 16384;
    // How long the output thread rests between passes.
    static constexpr uint32_t OUTPUT_IntervalMs = 100;
    // Bounds of the number of written entries kept for reuse.
    static constexpr uint64_t RECYCLE_MinEntries = 1024;
    // Entries that start a pass before the interval is over.
    static constexpr uint64_t PASS_EarlyEntries = 8192;
    static constexpr uint64_t RECYCLE_MaxEntries = 65536;

    // The process-wide logger is reached through Get(); other instances (tests,
    // tools) are independent loggers with their own queue and appenders.
    LogContext();
    ~LogContext();
    LogContext(const LogContext&) = delete;
    LogContext& operator=(const LogContext&) = delete;

    // The one logger, created on first use (thread-safe).
    static LogContext& Get();

    // Whether an entry of that level and category is wanted by the process-wide
    // logger. Lock-free; true for everything until logging has started.
    static bool IsEnabled(DebugLevel level, CodeNames category);
    // The same question asked of this logger.
    bool WantsEntry(DebugLevel level, CodeNames category) const;

    template <typename... Args>
    void Log(DebugLevel level, CodeNames category, const char* format, const Args&... args)
    {
        LogV(level, category, format, fmt::make_printf_args(args...));
    }
    void LogV(DebugLevel level, CodeNames category, const char* format, fmt::printf_args args);
    // Queues a text as it is, never read as a format.
    void LogText(DebugLevel level, CodeNames category, std::string_view text);
    // Queues an entry with an explicit time and thread, as the default log function does
    // with the current ones.
    void QueueText(DebugLevel level, CodeNames category, std::string_view text, PreciseTime time, uint64_t threadId);

    // Installs the appenders chosen by the outputs flags (LogOutputs) and starts
    // the output thread. With stopAtExit the process-wide logger stops at process exit.
    void StartLogging(uint32_t outputs, bool stopAtExit);
    // Stops the output thread after it has written everything queued so far and
    // destroys the appenders; the process-wide logger is destroyed as well.
    void StopLogging();
    // Waits until every entry queued before the call is written, then flushes.
    void FlushLog();

    void AddAppender(std::unique_ptr<LogAppender> appender);
    void RemoveAllAppenders();
    // The first appender of that type (LogAppenderType), or null.
    LogAppender* FindAppender(int type);
    // Only while nothing else logs (at start-up): the function is not guarded.
    // An empty function puts the default (format and queue) back.
    void SetLogFunction(LogFunction function);

    // The file appender's current path; empty without a file appender.
    std::string GetLogFilePath();
    void SetCategoryLevel(CodeNames category, uint32_t minimumLevel);

    uint64_t GetCreatorThreadId() const { return m_CreatorThreadId; }
    int GetSgid() const { return 0; }
    bool IsDebuggerEchoOn() const { return m_DebuggerEcho.load(std::memory_order_relaxed); }
    bool IsStarted() const { return m_Started.load(std::memory_order_acquire); }

    // Composes the line of an entry as the output thread writes it: level, category,
    // message (cut with "..." when too long) and line end. Returns the length, or 0
    // for an entry that cannot be written. The buffer holds LINE_BufferSize bytes.
    static size_t ComposeLine(const LogQueuedOutput& entry, char* buffer);

private:
    LogFunction DefaultLogFunction();
    void QueueEntry(LogQueuedOutput* entry);
    void OutputThreadMain();
    void WritePass();
    void WaitForNextPass();
    void FlushAppenders();
    void RecycleEntries(LogQueuedOutput* head, LogQueuedOutput* tail, uint64_t count, uint64_t passCount);
    void JoinOutputThread();
    static void StopLoggingAtExit();
    static void DeleteEntries(LogQueuedOutput* entry);

    // Guards the queue, the counters, the pass requests and the masks' writers.
    std::mutex m_QueueLock;
    std::atomic<bool> m_AppendersAttached{false};
    std::atomic<bool> m_Started{false};
    std::atomic<bool> m_DebuggerEcho{false};
    LogQueuedOutput* m_QueueHead = nullptr;
    LogQueuedOutput* m_QueueTail = nullptr;
    uint64_t m_QueuedCount = 0;
    // Entries queued since the output thread last took the queue.
    uint64_t m_WaitingCount = 0;
    // Written entries kept for reuse by the calling threads.
    LogQueuedOutput* m_FreeEntries = nullptr;
    uint64_t m_FreeCount = 0;
    uint64_t m_WrittenCount = 0;
    uint64_t m_CreatorThreadId = 0;

    std::mutex m_AppenderLock;
    std::vector<std::unique_ptr<LogAppender>> m_Appenders;
    LogFunction m_LogFunction;

    std::atomic<uint32_t> m_LevelMasks[e_CodeNamesCount];

    std::thread m_OutputThread;
    bool m_StopRequested = false;  // under the queue lock
    bool m_PassRequested = false;  // under the queue lock
    std::condition_variable m_WakeOutput;
    std::condition_variable m_PassWritten;
    std::unique_ptr<char[]> m_LineBuffer;
};

const char* CategoryName(CodeNames category);
const char* LevelName(DebugLevel level);

// Formats a message and sends it straight to the debugger output, not queued.
void DebugTraceText(std::string_view message);
template <typename... Args>
void DebugTrace(const char* format, const Args&... args)
{
    DebugTraceText(fmt::sprintf(format, args...));
}
}  // namespace cv

// Logs when wanted; the arguments are only evaluated for wanted entries.
#define CV_LOG(level, category, ...)                                   \
    do                                                                 \
    {                                                                  \
        if (::cv::LogContext::IsEnabled((level), (category)))          \
            ::cv::LogContext::Get().Log((level), (category), __VA_ARGS__); \
    } while (0)
