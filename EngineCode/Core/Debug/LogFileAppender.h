#pragma once
// The daily log file: one file per UTC day, named after the application and the
// time it was opened, each line prefixed with its UTC time and thread.

#include <cstdint>
#include <memory>
#include <string>

#include "Debug/LogAppender.h"
#include "Time.h"

namespace cv
{
class IOFile;

class LogFileAppender : public LogAppender
{
public:
    // Staged text is written out once it reaches this size, even within a pass.
    static constexpr size_t STAGING_Limit = 1u << 20;

    // Opens the first file at once.
    LogFileAppender();
    ~LogFileAppender() override;

    // Stages the prefixed line; Flush writes what was staged.
    void Write(const LogQueuedOutput& entry, std::string_view line, LogContext& logger) override;
    void Flush() override;
    int GetType() const override { return e_AppenderLogFile; }

    // The current file's path, also while it could not be opened.
    const std::string& GetPath() const { return m_Path; }
    bool HasFile() const;
    // Bytes that could not be written to the file.
    uint64_t GetLostByteCount() const { return m_LostBytes; }

private:
    void OpenLogFile(const std::string& fileName, PreciseTime openedTime);
    void WriteStaged();
    void AppendPrefix(const LogQueuedOutput& entry, const LogContext& logger);

    std::string m_Path;
    std::unique_ptr<IOFile> m_File;
    PreciseTime m_OpenedTime = 0;
    // Prefixed lines of the current pass, written with one system call.
    std::string m_Staged;
    uint64_t m_LostBytes = 0;
    // The "[date time" text of the last second seen: most entries share it.
    uint64_t m_PrefixSecond = UINT64_MAX;
    size_t m_PrefixSecondLength = 0;
    char m_Prefix[PREFIX_BufferSize];
};
}  // namespace cv
