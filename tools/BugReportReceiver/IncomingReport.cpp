/*
 * Writes a report's body to its temporary file, retrying interrupted writes, and deletes that file
 * if the report is destroyed before the store renames it.
 */
#include "BugReportReceiver/IncomingReport.h"

#include "ServiceCommon/RequestLog.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace services
{
IncomingReport::~IncomingReport()
{
    if (!m_TemporaryPath.empty())
        ::unlink(m_TemporaryPath.c_str());
}

bool IncomingReport::Append(std::string_view bytes)
{
    if (m_Failed || !m_File.IsValid())
        return false;
    while (!bytes.empty())
    {
        const ssize_t written = ::write(m_File.Get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes would loop forever; it is treated as a full disk and logged as
        // ENOSPC.
        if (written <= 0)
        {
            LogLine("Cannot write " + m_TemporaryPath + ": " + std::strerror(written < 0 ? errno : ENOSPC));
            m_Failed = true;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}
}  // namespace services
