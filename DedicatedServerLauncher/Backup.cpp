#include "Backup.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>

#include "Debug/Logger.h"
#include "GameLayout.h"
#include "IO/FileFinder.h"
#include "IO/FileSystem.h"
#include "String/StringUtils.h"

namespace dsl
{
namespace
{
// In the order they are copied, as paths below the Saved folder.
const char* const g_BackupFiles[] = {
    GAME_SaveDatabase, GAME_LogFile, GAME_GameIni, GAME_EngineIni, GAME_ServerSettingsIni,
};

bool IsSymbolicLink(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
}

// Links are not followed: a link to a folder elsewhere would make that folder count,
// and its save database is not a backup of ours.
bool HoldsSaveDatabase(const std::string& folder)
{
    std::error_code error;
    std::filesystem::recursive_directory_iterator entry(
        folder, std::filesystem::directory_options::skip_permission_denied, error);
    for (; !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error))
    {
        if (entry->path().filename() != GAME_SaveDatabase)
            continue;
        std::error_code statusError;
        if (std::filesystem::is_regular_file(entry->symlink_status(statusError)))
            return true;
    }
    return false;
}

// The box's text must be a whole decimal number of at least 1, blanks around it
// allowed; anything else keeps every backup.
bool ParseLimit(const std::string& text, uint64_t& limit)
{
    const std::string digits = cv::Trim(text);
    const char* const end = digits.data() + digits.size();
    uint64_t value = 0;
    const std::from_chars_result result = std::from_chars(digits.data(), end, value);
    if (digits.empty() || result.ec != std::errc() || result.ptr != end || value < 1)
        return false;
    limit = value;
    return true;
}

void PruneBackups(const std::string& backupFolder, const std::string& dayFolderName, const std::string& limitText)
{
    uint64_t limit = 0;
    if (!ParseLimit(limitText, limit))
    {
        CV_LOG(cv::e_DataError, cv::e_DedicatedServerLauncher,
               "The backup limit '%s' is not a whole number of at least 1: no old backup was deleted", limitText);
        return;
    }
    // Plain byte-wise order: the zero-padded date names sort oldest first.
    std::set<std::string> dayFolders;
    std::string currentDayFolder;
    cv::FileFinder finder(backupFolder + "*", cv::IOFILEFLAG_ExactPath);
    while (finder.Next())
    {
        if (!finder.IsDirectory() || IsSymbolicLink(finder.GetPath()) || !HoldsSaveDatabase(finder.GetPath()))
            continue;
        dayFolders.insert(finder.GetPath());
        if (finder.GetName() == dayFolderName)
            currentDayFolder = finder.GetPath();
    }
    while (dayFolders.size() > limit)
    {
        // The backup just made is never taken, even when the clock was set back and
        // older days carry later names: it still counts towards the limit.
        auto oldest = dayFolders.begin();
        if (*oldest == currentDayFolder)
            ++oldest;
        if (oldest == dayFolders.end())
            break;
        CV_LOG(cv::e_Important, cv::e_DedicatedServerLauncher, "Deleting old backup '%s'", *oldest);
        cv::DeleteDirectory(*oldest);
        dayFolders.erase(oldest);
    }
}
}  // namespace

bool RunBackup(const BackupRequest& request, cv::PreciseTime nowUtc)
{
    // An empty box would put the backups at the root of the file system.
    if (cv::Trim(request.m_BackupFolderText).empty())
    {
        CV_LOG(cv::e_DataError, cv::e_DedicatedServerLauncher, "No backup folder is set: nothing was backed up");
        return false;
    }
    cv::CalendarTime when;
    if (!cv::BreakDownUtc(nowUtc, when))
    {
        CV_LOG(cv::e_CodeError, cv::e_DedicatedServerLauncher,
               "The backup time cannot be written as a date: nothing was backed up");
        return false;
    }
    char dayFolderName[48];
    std::snprintf(dayFolderName, sizeof(dayFolderName), "%04u.%02u.%02u", when.m_Year, when.m_Month, when.m_Day);
    char timeFolderName[48];
    std::snprintf(timeFolderName, sizeof(timeFolderName), "%02u.%02u.%02u/", when.m_Hour, when.m_Minute,
                  when.m_Second);

    const std::string backupFolder = cv::EnsureTrailingSeparator(request.m_BackupFolderText, '/');
    const std::string target = backupFolder + dayFolderName + "/" + timeFolderName;
    const std::string savedFolder = cv::EnsureTrailingSeparator(request.m_SavedFolder, '/');
    CV_LOG(cv::e_Important, cv::e_DedicatedServerLauncher, "Starting the backup to folder '%s'", target);

    bool allCopied = true;
    for (const char* relative : g_BackupFiles)
    {
        if (cv::CopyFile(savedFolder + relative, target + relative))
            continue;
        CV_LOG(cv::e_DataError, cv::e_DedicatedServerLauncher, "Could not backup %s from %s to %s", relative,
               savedFolder, target);
        allCopied = false;
    }
    if (!allCopied)
    {
        // An incomplete backup must not cost a complete one: nothing is pruned.
        CV_LOG(cv::e_DataError, cv::e_DedicatedServerLauncher, "Could not backup all the files, some errors happened");
        if (request.m_LimitEnabled)
            CV_LOG(cv::e_DataError, cv::e_DedicatedServerLauncher, "The backup failed: no old backup was deleted");
        return false;
    }
    CV_LOG(cv::e_Important, cv::e_DedicatedServerLauncher, "Backup done");
    if (request.m_LimitEnabled)
        PruneBackups(backupFolder, dayFolderName, request.m_LimitText);
    return true;
}
}  // namespace dsl
