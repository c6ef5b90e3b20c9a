#include "Debug/JournalAppender.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "Debug/LogQueuedOutput.h"

namespace cv
{
namespace
{
// The syslog priorities: 3 error, 4 warning, 5 notice, 6 informational, 7 debug.
char PriorityOf(DebugLevel level)
{
    switch (level)
    {
    case e_Info0: return '6';
    case e_Info1:
    case e_Info2: return '7';
    case e_CodeWarning:
    case e_DataWarning: return '4';
    case e_DataError:
    case e_CodeError: return '3';
    case e_Important: return '5';
    default: return '6';
    }
}
}  // namespace

void JournalAppender::Write(const LogQueuedOutput& entry, std::string_view line, LogContext&)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    m_Staged += '<';
    m_Staged += PriorityOf(entry.m_Debuglevel);
    m_Staged += '>';
    m_Staged.append(line);
    m_Staged += '\n';
}

void JournalAppender::Flush()
{
    const char* data = m_Staged.data();
    size_t left = m_Staged.size();
    while (left > 0)
    {
        const ssize_t written = ::write(m_Fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;  // the journal went away: the file log still has every line
        data += written;
        left -= static_cast<size_t>(written);
    }
    m_Staged.clear();
}

bool JournalAppender::StandardErrorIsJournal()
{
    // "device:inode" of the journal's stream: it must be the one standard error is.
    const char* stream = std::getenv("JOURNAL_STREAM");
    unsigned long long device = 0;
    unsigned long long inode = 0;
    struct stat info{};
    return stream != nullptr && std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 && ::fstat(2, &info) == 0 &&
           static_cast<unsigned long long>(info.st_dev) == device && static_cast<unsigned long long>(info.st_ino) == inode;
}
}  // namespace cv
