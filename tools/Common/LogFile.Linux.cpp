/*
 * Linux side of LogFile. Open keeps an O_APPEND descriptor in m_File and Append writes through it.
 * Close returns m_File to LOGFILE_Closed, and Open and the destructor both run Close first.
 */
#ifndef __linux__
#error "LogFile.Linux.cpp is built on Linux only"
#endif

#include "Common/LogFile.h"

#include "Common/FileUtils.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace standin
{
LogFile::~LogFile()
{
    Close();
}

bool LogFile::Open(const std::string& path, LogOpenMode mode, std::string& error)
{
    Close();
    // O_TRUNC is added only for e_StartAnew. O_CLOEXEC keeps the descriptor out of programs this
    // process starts. The 0644 mode is still reduced by the umask.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_APPEND | (mode == LogOpenMode::e_StartAnew ? O_TRUNC : 0);
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
    {
        error = "cannot open log '" + path + "': " + LastErrorText();
        return false;
    }
    m_File = fd;
    return true;
}

void LogFile::Append(const std::string& line)
{
    // O_APPEND puts each write at the end, whoever else writes.
    size_t offset = 0;
    while (offset < line.size())
    {
        const ssize_t written = ::write(static_cast<int>(m_File), line.data() + offset, line.size() - offset);
        // A write cut by a signal is retried. Any other error, or a zero-byte write, ends the loop
        // and drops the rest of the line.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        offset += static_cast<size_t>(written);
    }
}

void LogFile::Close()
{
    if (m_File != LOGFILE_Closed)
        ::close(static_cast<int>(m_File));
    m_File = LOGFILE_Closed;
}
}  // namespace standin
