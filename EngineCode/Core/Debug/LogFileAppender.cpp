#include "Debug/LogFileAppender.h"

#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "Application.h"
#include "Debug/Logger.h"
#include "IO/IOFile.h"

namespace cv
{
namespace
{
constexpr const char* LOGFILE_Suffix = ".txt";
constexpr const char* LOGFILE_NameWithoutApplication = "ClientLog.txt";

char* AppendText(char* out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

template <typename Integer>
char* AppendNumber(char* out, Integer value)
{
    const fmt::format_int digits(value);
    return AppendText(out, std::string_view(digits.data(), digits.size()));
}
}  // namespace

LogFileAppender::LogFileAppender()
{
    m_Staged.reserve(STAGING_Limit + 2 * PREFIX_BufferSize);
    const Application* application = Application::GetInstance();
    const PreciseTime now = PreciseNow();
    OpenLogFile(application != nullptr ? application->MakeTimestampedFileName(LOGFILE_Suffix)
                                       : std::string(LOGFILE_NameWithoutApplication),
                now);
}

LogFileAppender::~LogFileAppender()
{
    WriteStaged();
}

bool LogFileAppender::HasFile() const
{
    return m_File != nullptr && m_File->IsOpen();
}

void LogFileAppender::OpenLogFile(const std::string& fileName, PreciseTime openedTime)
{
    const Application* application = Application::GetInstance();
    const std::string folder = application != nullptr ? application->GetLogFolder() : std::string(".");
    const std::string path = fmt::format("{}/{}", folder, fileName);
    // The same name is opened again only when it could not be opened before.
    if (path != m_Path || !HasFile())
    {
        // What the old file's day staged still belongs in the old file.
        WriteStaged();
        m_Path.clear();
        m_File.reset();
        m_Path = path;
        auto file = std::make_unique<IOFile>();
        // Appended to, never written at a position of our own: a launcher that got the same
        // name in the same millisecond, or anyone else adding a line, keeps every line.
        if (file->Open(m_Path.c_str(), IOFILEFLAG_Write | IOFILEFLAG_Append | IOFILEFLAG_WriteThrough | IOFILEFLAG_ExactPath))
            m_File = std::move(file);
        else
            std::fprintf(stderr, "Unable to open log-file '%s'\n", fileName.c_str());
    }
    // The file belongs to the day of the entry that opened it; a file that could not
    // be opened is tried again on the next day only.
    m_OpenedTime = openedTime;
}

void LogFileAppender::Write(const LogQueuedOutput& entry, std::string_view line, LogContext& logger)
{
    if (!SameUtcDay(entry.m_Time, m_OpenedTime))
    {
        const Application* application = Application::GetInstance();
        OpenLogFile(application != nullptr ? application->MakeTimestampedFileNameAt(LOGFILE_Suffix, entry.m_Time)
                                           : std::string(LOGFILE_NameWithoutApplication),
                    entry.m_Time);
    }
    if (!HasFile())
        return;
    AppendPrefix(entry, logger);
    m_Staged.append(line.data(), line.size());
    if (m_Staged.size() >= STAGING_Limit)
        WriteStaged();
}

void LogFileAppender::AppendPrefix(const LogQueuedOutput& entry, const LogContext& logger)
{
    const uint64_t second = entry.m_Time / TICKS_PerSecond;
    if (second != m_PrefixSecond)
    {
        m_PrefixSecondLength = FormatTime(entry.m_Time, m_Prefix, sizeof(m_Prefix), false, "[%Y-%m-%d %H:%M:%S");
        m_PrefixSecond = second;
    }
    // ".%03u #%d] [SGID:%d; TID:%llu] " after the cached "[%Y-%m-%d %H:%M:%S".
    char* out = m_Prefix + m_PrefixSecondLength;
    const uint32_t milliseconds = MillisecondsPart(entry.m_Time);
    *out++ = '.';
    *out++ = static_cast<char>('0' + milliseconds / 100);
    *out++ = static_cast<char>('0' + milliseconds / 10 % 10);
    *out++ = static_cast<char>('0' + milliseconds % 10);
    out = AppendText(out, " #");
    out = AppendNumber(out, 0);
    out = AppendText(out, "] [SGID:");
    out = AppendNumber(out, logger.GetSgid());
    out = AppendText(out, "; TID:");
    out = AppendNumber(out, static_cast<unsigned long long>(entry.m_ThreadId));
    out = AppendText(out, "] ");
    m_Staged.append(m_Prefix, static_cast<size_t>(out - m_Prefix));
}

void LogFileAppender::Flush()
{
    // The file is write-through: once written, the lines are on disk.
    WriteStaged();
}

void LogFileAppender::WriteStaged()
{
    if (m_Staged.empty())
        return;
    if (!HasFile() || m_File->Write(m_Staged.data(), m_Staged.size()) != m_Staged.size())
        m_LostBytes += m_Staged.size();
    m_Staged.clear();
}
}  // namespace cv
