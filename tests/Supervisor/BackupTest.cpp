#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "Backup.h"
#include "Debug/LogTypes.h"
#include "String/StringUtils.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"
#include "Time.h"

namespace
{
const char* const g_Files[] = {
    "game.db",
    "Logs/TarvosSandbox.log",
    "Config/WindowsServer/Game.ini",
    "Config/WindowsServer/Engine.ini",
    "Config/WindowsServer/ServerSettings.ini",
};

cv::PreciseTime Utc(int year, int month, int day, int hour, int minute, int second)
{
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return cv::InstantFromUnixSeconds(static_cast<int64_t>(::timegm(&parts)));
}

bool Logged(const test::LogCapture& log, cv::DebugLevel level, const std::string& message)
{
    for (const test::CapturedEntry& entry : log.Entries())
    {
        if (entry.m_Category == cv::e_DedicatedServerLauncher && entry.m_Level == level && entry.m_Message == message)
            return true;
    }
    return false;
}

// A server's Saved folder with the five files, and an empty backup folder beside it.
class BackupTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Temp.Path().empty());
        for (const char* file : g_Files)
            ASSERT_TRUE(test::WriteFile(SavedFolder() + file, std::string("content of ") + file));
        std::filesystem::create_directories(BackupFolder());
    }

    std::string SavedFolder() const { return m_Temp / "Server/TarvosSandbox/Saved/"; }
    std::string BackupFolder() const { return m_Temp / "Backups/"; }

    dsl::BackupRequest Request(bool limitEnabled = false, const std::string& limit = "7") const
    {
        return {BackupFolder(), SavedFolder(), limitEnabled, limit};
    }

    // A day folder left by an earlier backup; its save database at relativeDb, or none.
    void MakeDayFolder(const std::string& name, const std::string& relativeDb = "00.00.00/game.db") const
    {
        std::filesystem::create_directories(BackupFolder() + name);
        if (!relativeDb.empty())
        {
            ASSERT_TRUE(test::WriteFile(BackupFolder() + name + "/" + relativeDb, "old save"));
        }
    }

    // The names directly under the backup folder, sorted.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(BackupFolder(), error))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempFolder m_Temp;
};

TEST_F(BackupTest, CopiesTheFiveFilesToAUtcStampedFolder)
{
    // The folder box as typed: with or without a separator at its end.
    const std::string typed[] = {"Backups", "Backups/", "Backups\\"};
    int second = 0;
    for (const std::string& box : typed)
    {
        SCOPED_TRACE(box);
        test::LogCapture log;
        ++second;
        dsl::BackupRequest request = Request();
        request.m_BackupFolderText = m_Temp.Path() + box;
        ASSERT_TRUE(dsl::RunBackup(request, Utc(2018, 5, 6, 7, 8, second)));

        const std::string target = BackupFolder() + "2018.05.06/07.08.0" + std::to_string(second) + "/";
        for (const char* file : g_Files)
            EXPECT_EQ(test::ReadFile(target + file), std::string("content of ") + file) << file;
        const std::string typedTarget = cv::EnsureTrailingSeparator(request.m_BackupFolderText, '/') +
                                        "2018.05.06/07.08.0" + std::to_string(second) + "/";
        EXPECT_TRUE(Logged(log, cv::e_Important, "Starting the backup to folder '" + typedTarget + "'"));
        EXPECT_TRUE(Logged(log, cv::e_Important, "Backup done"));
    }
}

TEST_F(BackupTest, TheTimeStampIsUtcWhateverTheLocalZone)
{
    // Nine hours ahead of UTC, as a rule that needs no zone database: locally it is
    // already the 7th.
    const char* oldZone = std::getenv("TZ");
    const std::string savedZone = oldZone != nullptr ? oldZone : "";
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
    const bool copied = dsl::RunBackup(Request(), Utc(2018, 5, 6, 23, 30, 15));
    if (oldZone != nullptr)
        ::setenv("TZ", savedZone.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();

    EXPECT_TRUE(copied);
    EXPECT_TRUE(test::FileExists(BackupFolder() + "2018.05.06/23.30.15/game.db"));
    EXPECT_EQ(Entries(), std::vector<std::string>{"2018.05.06"});
}

TEST_F(BackupTest, AMissingFileIsLoggedAndTheOthersAreCopied)
{
    test::LogCapture log;
    std::filesystem::remove(SavedFolder() + "Logs/TarvosSandbox.log");
    EXPECT_FALSE(dsl::RunBackup(Request(), Utc(2018, 5, 6, 7, 8, 9)));

    const std::string target = BackupFolder() + "2018.05.06/07.08.09/";
    for (const char* file : g_Files)
        EXPECT_EQ(test::FileExists(target + file), std::string(file) != "Logs/TarvosSandbox.log") << file;
    EXPECT_TRUE(Logged(log, cv::e_DataError,
                       "Could not backup Logs/TarvosSandbox.log from " + SavedFolder() + " to " + target));
    EXPECT_TRUE(Logged(log, cv::e_DataError, "Could not backup all the files, some errors happened"));
    EXPECT_FALSE(Logged(log, cv::e_Important, "Backup done"));
}

// Blank folder names are relative: what would land there goes into the test's folder.
class CurrentFolder
{
public:
    explicit CurrentFolder(const std::string& path)
    {
        std::error_code error;
        m_Previous = std::filesystem::current_path(error);
        std::filesystem::current_path(path, error);
    }
    ~CurrentFolder()
    {
        std::error_code error;
        std::filesystem::current_path(m_Previous, error);
    }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::filesystem::path m_Previous;
};

TEST_F(BackupTest, AnEmptyOrBlankFolderBoxWritesNothing)
{
    // Otherwise the backup would land at the root of the file system, or in a folder
    // of blanks wherever the launcher happens to run.
    const CurrentFolder insideTheTest(m_Temp.Path());
    const std::string boxes[] = {"", "   ", "\t \t"};
    for (const std::string& box : boxes)
    {
        SCOPED_TRACE("'" + box + "'");
        test::LogCapture log;
        dsl::BackupRequest request = Request(true, "1");
        request.m_BackupFolderText = box;
        EXPECT_FALSE(dsl::RunBackup(request, Utc(2031, 7, 19, 1, 2, 3)));
        EXPECT_FALSE(test::FileExists("/2031.07.19"));
        EXPECT_FALSE(test::FileExists(m_Temp.Path() + box + "/2031.07.19"));
        EXPECT_TRUE(Logged(log, cv::e_DataError, "No backup folder is set: nothing was backed up"));
        EXPECT_FALSE(Logged(log, cv::e_Important, "Backup done"));
    }
}

TEST_F(BackupTest, PruningKeepsTheNewestDaysThatHoldASaveDatabase)
{
    test::LogCapture log;
    // The save database may lie at any depth of a day folder.
    MakeDayFolder("2018.05.01");
    MakeDayFolder("2018.05.02", "a/b/c/game.db");
    MakeDayFolder("2018.05.03", "game.db");
    MakeDayFolder("2018.05.04");
    MakeDayFolder("2018.05.05", "12.00.00/x/game.db");
    // Never counted, never deleted, however old their names: no file named exactly game.db.
    MakeDayFolder("2018.04.30", "");
    ASSERT_TRUE(test::WriteFile(BackupFolder() + "2018.04.29/00.00.00/game.db.old", "x"));
    ASSERT_TRUE(test::WriteFile(BackupFolder() + "2018.04.28/00.00.00/Game.db", "x"));
    std::filesystem::create_directories(BackupFolder() + "2018.04.27/game.db");  // a folder, not a file
    ASSERT_TRUE(test::WriteFile(BackupFolder() + "Notes/notes.txt", "the operator's notes"));
    ASSERT_TRUE(test::WriteFile(BackupFolder() + "0000.00.00", "a file, not a folder"));

    ASSERT_TRUE(dsl::RunBackup(Request(true, "3"), Utc(2018, 5, 6, 7, 8, 9)));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"0000.00.00", "2018.04.27", "2018.04.28", "2018.04.29",
                                                   "2018.04.30", "2018.05.04", "2018.05.05", "2018.05.06",
                                                   "Notes"}));
    for (const char* day : {"2018.05.01", "2018.05.02", "2018.05.03"})
        EXPECT_TRUE(Logged(log, cv::e_Important, "Deleting old backup '" + BackupFolder() + day + "'")) << day;
    EXPECT_EQ(test::ReadFile(BackupFolder() + "Notes/notes.txt"), "the operator's notes");
}

TEST_F(BackupTest, BackupsOfOneDayShareTheDayFolderAndCountOnce)
{
    MakeDayFolder("2018.05.04");
    MakeDayFolder("2018.05.05");
    ASSERT_TRUE(dsl::RunBackup(Request(true, "2"), Utc(2018, 5, 6, 10, 0, 0)));
    ASSERT_TRUE(dsl::RunBackup(Request(true, "2"), Utc(2018, 5, 6, 11, 30, 0)));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"2018.05.05", "2018.05.06"}));
    EXPECT_TRUE(test::FileExists(BackupFolder() + "2018.05.06/10.00.00/game.db"));
    EXPECT_TRUE(test::FileExists(BackupFolder() + "2018.05.06/11.30.00/game.db"));
}

TEST_F(BackupTest, ABackupWithoutTheSaveDatabaseFailsAndPrunesNothing)
{
    const std::string database = test::ReadFile(SavedFolder() + "game.db");
    std::filesystem::remove(SavedFolder() + "game.db");
    MakeDayFolder("2018.05.04");
    MakeDayFolder("2018.05.05");
    EXPECT_FALSE(dsl::RunBackup(Request(true, "2"), Utc(2018, 5, 6, 10, 0, 0)));
    // A failed backup must not cost a good one.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"2018.05.04", "2018.05.05", "2018.05.06"}));

    // The next backup is whole and prunes; the day without a save database does not count.
    ASSERT_TRUE(test::WriteFile(SavedFolder() + "game.db", database));
    EXPECT_TRUE(dsl::RunBackup(Request(true, "2"), Utc(2018, 5, 7, 10, 0, 0)));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"2018.05.05", "2018.05.06", "2018.05.07"}));
}

TEST_F(BackupTest, NamesCompareAsText)
{
    MakeDayFolder("2017.12.31");
    MakeDayFolder("2018.01.01");
    MakeDayFolder("Archive");  // a letter sorts after every digit
    ASSERT_TRUE(dsl::RunBackup(Request(true, "2"), Utc(2018, 1, 2, 0, 0, 0)));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"2018.01.02", "Archive"}));
}

TEST_F(BackupTest, TheBackupJustMadeIsNeverPruned)
{
    // The clock was set back: days from before carry later names than today's.
    test::LogCapture log;
    MakeDayFolder("2018.05.01");
    MakeDayFolder("2018.05.09");
    MakeDayFolder("2018.05.10");
    ASSERT_TRUE(dsl::RunBackup(Request(true, "1"), Utc(2018, 5, 5, 8, 0, 0)));
    EXPECT_EQ(Entries(), std::vector<std::string>{"2018.05.05"});
    EXPECT_TRUE(test::FileExists(BackupFolder() + "2018.05.05/08.00.00/game.db"));
    EXPECT_FALSE(Logged(log, cv::e_Important, "Deleting old backup '" + BackupFolder() + "2018.05.05'"));
}

TEST_F(BackupTest, ALimitThatIsNoWholeNumberOfAtLeastOnePrunesNothing)
{
    struct Case
    {
        std::string m_Limit;
        bool m_Prunes;
    };
    const Case cases[] = {
        {"3x", false}, {"", false},    {"0", false},   {"-2", false}, {"   ", false},
        {"2.5", false}, {"1e3", false}, {"99999999999999999999999", false},
        {"1", true},    {" 1 ", true},  // blanks around a number are no reason to keep everything
    };
    int day = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE("'" + c.m_Limit + "'");
        test::LogCapture log;
        std::filesystem::remove_all(BackupFolder());
        MakeDayFolder("2018.04.01");
        MakeDayFolder("2018.04.02");
        const std::string today = (day < 10 ? "2018.05.0" : "2018.05.") + std::to_string(day);
        const std::vector<std::string> before = {"2018.04.01", "2018.04.02", today};
        ASSERT_TRUE(dsl::RunBackup(Request(true, c.m_Limit), Utc(2018, 5, day, 0, 0, 0)));
        if (c.m_Prunes)
        {
            EXPECT_EQ(Entries(), std::vector<std::string>{before.back()});
        }
        else
        {
            EXPECT_EQ(Entries(), before);
            EXPECT_TRUE(Logged(log, cv::e_DataError,
                               "The backup limit '" + c.m_Limit +
                                   "' is not a whole number of at least 1: no old backup was deleted"));
        }
        ++day;
    }
}

TEST_F(BackupTest, WithoutTheLimitNothingIsPruned)
{
    MakeDayFolder("2018.05.01");
    MakeDayFolder("2018.05.02");
    ASSERT_TRUE(dsl::RunBackup(Request(false, "1"), Utc(2018, 5, 6, 0, 0, 0)));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"2018.05.01", "2018.05.02", "2018.05.06"}));
}

TEST_F(BackupTest, LinksOutOfTheBackupFolderAreNeitherFollowedNorDeleted)
{
    // Elsewhere on the disk: a folder with a save database that is no backup of ours.
    const std::string outside = m_Temp / "Elsewhere/";
    ASSERT_TRUE(test::WriteFile(outside + "game.db", "someone else's save"));
    ASSERT_TRUE(test::WriteFile(outside + "Keep/data.txt", "keep me"));

    // A link named as the oldest day, pointing there: not a day folder.
    std::filesystem::create_directory_symlink(outside, BackupFolder() + "2000.01.01");
    // A day folder whose only save database is reached through a link: does not count.
    std::filesystem::create_directories(BackupFolder() + "2001.01.01");
    std::filesystem::create_directory_symlink(outside, BackupFolder() + "2001.01.01/linked");
    // A link named game.db to a file outside: no save database of this folder.
    std::filesystem::create_directories(BackupFolder() + "2002.01.01");
    std::filesystem::create_symlink(outside + "game.db", BackupFolder() + "2002.01.01/game.db");
    // A real old day that also holds a link: deleting it removes the link only.
    MakeDayFolder("2003.01.01");
    std::filesystem::create_directory_symlink(outside + "Keep", BackupFolder() + "2003.01.01/Keep");

    test::LogCapture log;
    ASSERT_TRUE(dsl::RunBackup(Request(true, "1"), Utc(2018, 5, 6, 0, 0, 0)));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"2000.01.01", "2001.01.01", "2002.01.01", "2018.05.06"}));
    std::vector<std::string> deleted;
    for (const std::string& message : log.MessagesOf(cv::e_DedicatedServerLauncher))
    {
        if (message.rfind("Deleting old backup", 0) == 0)
            deleted.push_back(message);
    }
    EXPECT_EQ(deleted, std::vector<std::string>{"Deleting old backup '" + BackupFolder() + "2003.01.01'"});
    EXPECT_EQ(test::ReadFile(outside + "game.db"), "someone else's save");
    EXPECT_EQ(test::ReadFile(outside + "Keep/data.txt"), "keep me");
    EXPECT_TRUE(std::filesystem::is_symlink(BackupFolder() + "2000.01.01"));
}
}  // namespace
