/*
 * Keeps reports as numbered files in one folder. Open scans the folder for the highest existing
 * report number; Begin gives each incoming report a hidden temporary file; Finish flushes it and
 * MoveIntoPlace renames it to the next free number under the mutex, so concurrent finishes get
 * distinct numbers. Renaming with RENAME_NOREPLACE means a name that appears meanwhile is skipped,
 * not overwritten.
 */
#include "BugReportReceiver/ReportStore.h"

#include "Common/UniqueFd.h"
#include "ServiceCommon/CommandLineValues.h"
#include "ServiceCommon/RequestLog.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace services
{
namespace
{
constexpr std::string_view s_Prefix = "report-";

std::string UtcFileTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    // The format gives sixteen characters, well within the 32-byte buffer.
    std::strftime(text, sizeof(text), "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

std::string ReportFileName(uint64_t id)
{
    char number[32];
    // Pads to at least six digits: 7 becomes 000007, while 1234567 keeps its seven.
    std::snprintf(number, sizeof(number), "%06llu", static_cast<unsigned long long>(id));
    return std::string(s_Prefix) + number + "-" + UtcFileTime() + ".xml";
}

}  // namespace

bool ReportStore::Open(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error))
    {
        std::fprintf(stderr, "Cannot use %s as the report folder: %s\n", folder.c_str(),
                     error ? error.message().c_str() : "not a folder");
        return false;
    }
    uint64_t highest = 0;
    // The iterator reports failures through error, so the loop stops at the first one and the
    // check below turns it into a failed Open.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        highest = std::max(highest, NumberOfFileName(entry->path().filename().string()));
    if (error)
    {
        std::fprintf(stderr, "Cannot list the report folder %s: %s\n", folder.c_str(), error.message().c_str());
        return false;
    }
    // Locked because m_LastId and m_Folder are shared with MoveIntoPlace.
    const std::lock_guard<std::mutex> lock(m_Mutex);
    // A trailing '/' lets Begin and MoveIntoPlace simply append names.
    m_Folder = folder.back() == '/' ? folder : folder + "/";
    m_LastId = highest;
    return true;
}

bool ReportStore::Begin(IncomingReport& report) const
{
    // The temporary name never matches the report pattern, so a leftover is never counted.
    std::string path = m_Folder + ".incoming-XXXXXX";
    // mkostemp replaces the X characters in path's own buffer, so path then holds the real name.
    report.m_File.Reset(::mkostemp(path.data(), O_CLOEXEC));
    if (!report.m_File.IsValid())
    {
        LogLine("Cannot create a temporary file in " + m_Folder + ": " + std::strerror(errno));
        report.m_Failed = true;
        return false;
    }
    report.m_TemporaryPath = path;
    return true;
}

bool ReportStore::Finish(IncomingReport& report, uint64_t& id)
{
    if (report.m_Failed || !report.m_File.IsValid())
        return false;
    // Flushed before the rename, so a file bearing a report name has all its data on disk.
    if (::fsync(report.m_File.Get()) != 0)
    {
        LogLine("Cannot write " + report.m_TemporaryPath + ": " + std::strerror(errno));
        return false;
    }
    // The file is closed before renaming; the path is cleared only after success, so on a failed
    // rename the destructor still deletes the temporary.
    report.m_File.Reset();
    if (!MoveIntoPlace(report.m_TemporaryPath, id))
        return false;
    report.m_TemporaryPath.clear();
    return true;
}

uint64_t ReportStore::NumberOfFileName(std::string_view name)
{
    if (name.substr(0, s_Prefix.size()) != s_Prefix)
        return 0;
    name.remove_prefix(s_Prefix.size());
    const size_t dash = name.find('-');
    uint64_t number = 0;
    // The range 1 to UINT64_MAX-1 keeps 0 meaning no report and leaves room for m_LastId+1. For
    // example "report-000042-…xml" gives 42, "report-abc-…" gives 0.
    if (dash == std::string_view::npos || !ParseDecimal(name.substr(0, dash), 1, UINT64_MAX - 1, number))
        return 0;
    return number;
}

bool ReportStore::MoveIntoPlace(const std::string& temporaryPath, uint64_t& id)
{
    const std::lock_guard<std::mutex> lock(m_Mutex);
    // Never replace a file that is already there, whoever made it: take the next number.
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        const uint64_t candidate = m_LastId + 1;
        const std::string path = m_Folder + ReportFileName(candidate);
        // With RENAME_NOREPLACE the rename fails with EEXIST instead of replacing an existing
        // file.
        if (::renameat2(AT_FDCWD, temporaryPath.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        {
            m_LastId = candidate;
            id = candidate;
            return true;
        }
        if (errno != EEXIST)
        {
            LogLine("Cannot rename " + temporaryPath + " to " + path + ": " + std::strerror(errno));
            return false;
        }
        // m_LastId moves past a taken number too, so later reports do not try it again.
        m_LastId = candidate;
    }
    LogLine("Cannot find a free report number in " + m_Folder);
    return false;
}
}  // namespace services
