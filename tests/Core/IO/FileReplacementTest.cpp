/*
 * Tests of saving and copying over existing names: ReplaceFileContents is run against each kind of
 * name (missing file, plain file, link, dangling link chain, devices, FIFO, folder, folder with
 * temporary leftovers), then an abandoned FileReplacement and CopyFile onto an older file and onto
 * a link back to its source. Each case prepares a fresh temporary folder, saves "new", checks the
 * result and the content, runs its own check, and finally scans the folder for temporary ".new-"
 * files this process left. StatOf and CurrentUmask give the checks the raw metadata.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "IO/FileReplacement.h"
#include "IO/FileSystem.h"
#include "Support/TestSupport.h"

namespace
{
// The call's result is ignored, so a missing path yields the zeroed struct, with st_mode 0.
struct stat StatOf(const std::string& path, bool followLinks = true)
{
    struct stat info{};
    if (followLinks)
        ::stat(path.c_str(), &info);
    else
        ::lstat(path.c_str(), &info);
    return info;
}

mode_t CurrentUmask()
{
    // umask can only be read by setting it, so it is set to 022 and the old mask put back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}
}  // namespace

TEST(FileReplacement, ReplacesWhatEachKindOfNameStandsFor)
{
    struct Case
    {
        const char* m_What;
        // Gets the case's folder and returns the name to save in path; m_Check gets both back
        // after the save.
        std::function<void(const std::string& folder, std::string& path)> m_Prepare;
        bool m_Saved;
        std::function<void(const std::string& folder, const std::string& path)> m_Check;
    };
    const Case cases[] = {
        {"a missing file is created under the umask",
         [](const std::string& folder, std::string& path) { path = folder + "new.ini"; }, true,
         [](const std::string&, const std::string& path) {
             // A new file gets 0666 less the umask; with a mask of 022 that is 0644.
             EXPECT_EQ(StatOf(path).st_mode & 07777, 0666u & ~CurrentUmask());
         }},
        {"a file keeps its permission bits and is replaced, not rewritten",
         [](const std::string& folder, std::string& path) {
             path = folder + "Engine.ini";
             ASSERT_TRUE(test::WriteFile(path, "old content that is longer than the new"));
             ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
             // The inode is kept in a file because the check lambda receives only strings; a
             // different inode afterwards shows the name now points at another file.
             ASSERT_TRUE(test::WriteFile(folder + "inode", std::to_string(StatOf(path).st_ino)));
         },
         true,
         [](const std::string& folder, const std::string& path) {
             EXPECT_EQ(StatOf(path).st_mode & 07777, 0640u);
             EXPECT_NE(std::to_string(StatOf(path).st_ino), test::ReadFile(folder + "inode"));
         }},
        {"a link is replaced at its target and stays a link",
         [](const std::string& folder, std::string& path) {
             ASSERT_TRUE(test::WriteFile(folder + "real/Game.ini", "old"));
             path = folder + "Game.ini";
             // A relative link, resolved from the link's own folder, so the save must go to
             // real/Game.ini and leave the link itself.
             std::filesystem::create_symlink("real/Game.ini", path);
         },
         true,
         [](const std::string& folder, const std::string& path) {
             EXPECT_TRUE(S_ISLNK(StatOf(path, false).st_mode));
             EXPECT_EQ(test::ReadFile(folder + "real/Game.ini"), "new");
         }},
        {"a chain of links, the last one dangling, makes its target",
         [](const std::string& folder, std::string& path) {
             std::filesystem::create_directories(folder + "real");
             // first leads to second, which leads to an absolute name that does not exist yet; the
             // save must create that last target and keep both links.
             std::filesystem::create_symlink(folder + "real/Made.ini", folder + "second");
             path = folder + "first";
             std::filesystem::create_symlink("second", path);
         },
         true,
         [](const std::string& folder, const std::string& path) {
             EXPECT_TRUE(S_ISLNK(StatOf(path, false).st_mode));
             EXPECT_TRUE(S_ISLNK(StatOf(folder + "second", false).st_mode));
             EXPECT_EQ(test::ReadFile(folder + "real/Made.ini"), "new");
         }},
        {"a device is written in place, never replaced",
         [](const std::string&, std::string& path) { path = "/dev/full"; }, false,
         [](const std::string&, const std::string& path) { EXPECT_TRUE(S_ISCHR(StatOf(path).st_mode)); }},
        {"a device that takes the bytes",
         [](const std::string&, std::string& path) { path = "/dev/null"; }, true,
         [](const std::string&, const std::string& path) { EXPECT_TRUE(S_ISCHR(StatOf(path).st_mode)); }},
        {"a FIFO is refused at once, without waiting for a reader",
         [](const std::string& folder, std::string& path) {
             path = folder + "fifo";
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         },
         false, [](const std::string&, const std::string& path) { EXPECT_TRUE(S_ISFIFO(StatOf(path).st_mode)); }},
        {"a folder is refused",
         [](const std::string& folder, std::string& path) {
             path = folder + "folder";
             std::filesystem::create_directories(path);
         },
         false, [](const std::string&, const std::string& path) { EXPECT_TRUE(S_ISDIR(StatOf(path).st_mode)); }},
        {"leftovers of a killed writer go, those of a running one stay",
         [](const std::string& folder, std::string& path) {
             path = folder + "Kept.ini";
             // The huge number in the name is taken as a process that is not running, so its
             // leftover should be removed.
             ASSERT_TRUE(test::WriteFile(folder + ".Kept.ini.new-999999999-3", "left by a writer that was killed"));
             // A leftover named with this process's id counts as a writer still at work and must
             // survive.
             ASSERT_TRUE(test::WriteFile(folder + ".Kept.ini.new-" + std::to_string(::getpid()) + "-99999", "being written"));
         },
         true,
         [](const std::string& folder, const std::string&) {
             EXPECT_FALSE(test::FileExists(folder + ".Kept.ini.new-999999999-3"));
             EXPECT_TRUE(test::FileExists(folder + ".Kept.ini.new-" + std::to_string(::getpid()) + "-99999"));
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        test::TempFolder folder;
        std::string path;
        c.m_Prepare(folder.Path(), path);
        EXPECT_EQ(cv::ReplaceFileContents(path, "new"), c.m_Saved);
        // rfind at position 0 is a prefix test; devices are not read back.
        if (c.m_Saved && path.rfind("/dev/", 0) != 0)
        {
            EXPECT_EQ(test::ReadFile(path), "new");
        }
        c.m_Check(folder.Path(), path);
        // Whatever happened, no temporary file of this process is left behind.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path(), error))
        {
            const std::string name = entry.path().filename().string();
            // Only the two planted leftovers may carry ".new-"; any other shows the save left a
            // temporary file.
            EXPECT_TRUE(name.find(".new-") == std::string::npos || name.ends_with("-99999") || name.ends_with("-3"))
                << name;
        }
    }
}

TEST(FileReplacement, AnUncommittedReplacementLeavesTheOldFileAndNoTrace)
{
    test::TempFolder folder;
    const std::string path = folder / "ServerSettings.ini";
    ASSERT_TRUE(test::WriteFile(path, "old"));
    {
        cv::FileReplacement replacement;
        ASSERT_TRUE(replacement.Begin(path));
        // Thirteen bytes of the new content are written, then the replacement goes out of scope
        // without being finished.
        ASSERT_TRUE(replacement.Write("half of the n", 13));
    }
    EXPECT_EQ(test::ReadFile(path), "old");
    std::error_code error;
    // Only the original file may remain, so the abandoned replacement removed its temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path(), error), std::filesystem::directory_iterator()), 1);
}

TEST(FileReplacement, ACopyTakesTheSourcesBitsAndTimesAndNeverCopiesOntoItself)
{
    test::TempFolder folder;
    const std::string source = folder / "game.db";
    ASSERT_TRUE(test::WriteFile(source, std::string(200'000, 'd')));
    ASSERT_EQ(::chmod(source.c_str(), 0604), 0);
    // Access time first, then modification time, here 1,100,000,000 seconds and 5 nanoseconds.
    const struct timespec times[2] = {{1'000'000'000, 0}, {1'100'000'000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

    const std::string copy = folder / "Backups/game.db";
    ASSERT_TRUE(test::WriteFile(copy, "an older backup"));
    EXPECT_TRUE(cv::CopyFile(source, copy));
    EXPECT_EQ(test::ReadFile(copy), test::ReadFile(source));
    EXPECT_EQ(StatOf(copy).st_mode & 07777, 0604u);
    EXPECT_EQ(StatOf(copy).st_mtim.tv_sec, 1'100'000'000);

    std::filesystem::create_symlink(source, folder / "link.db");
    // The link resolves to the source itself, so the copy is refused and the source keeps all
    // 200,000 bytes.
    EXPECT_FALSE(cv::CopyFile(source, folder / "link.db"));
    EXPECT_EQ(test::ReadFile(source).size(), 200'000u);
}
