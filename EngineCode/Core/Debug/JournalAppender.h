#pragma once
// The log for a service manager's journal: each line on standard error, without the time
// stamp (the journal keeps its own), led by the syslog priority "<N>" that the journal
// reads, so that errors show as errors.

#include <string>

#include "Debug/LogAppender.h"

namespace cv
{
enum : int
{
    e_AppenderJournal = 3,
};

class JournalAppender : public LogAppender
{
public:
    // Writes to the descriptor given (standard error by default).
    explicit JournalAppender(int fd = 2) : m_Fd(fd) {}
    void Write(const LogQueuedOutput& entry, std::string_view line, LogContext& logger) override;
    void Flush() override;
    int GetType() const override { return e_AppenderJournal; }

    // Whether standard error goes to the journal: systemd says so in JOURNAL_STREAM.
    static bool StandardErrorIsJournal();

private:
    int m_Fd;
    std::string m_Staged;
};
}  // namespace cv
