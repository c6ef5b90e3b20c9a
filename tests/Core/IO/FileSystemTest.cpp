/*
 * Tests of the file-system layer: path normalizing and splitting, folder creation with its log
 * lines and under racing threads, existence and folder tests, path resolving in the string and C
 * forms, deleting files and trees, copying, moving, size and write time, saving, and FileFinder's
 * matching and states. Each test builds what it needs in a fresh TempFolder, whose path joins with
 * "/" and ends in a separator when added to with "+". Backslashes and doubled separators in inputs
 * check that every call normalizes names first. FindAll collects a finder's results into a set,
 * marking folders with a trailing slash so files and folders with the same name stay apart.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "IO/FileSystem.h"
#include "Core/IO/IOLogLines.h"
#include "Support/TestSupport.h"
#include "Time.h"

namespace
{
// stat follows links, so a link to a folder counts as a folder here.
bool IsFolder(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

TEST(FileSystem, NormalizePath)
{
    struct Case
    {
        const char* m_In;
        const char* m_Out;
    };
    const Case cases[] = {
        {"a//b/\\c/", "a/b/c/"},
        {"a\\b\\c", "a/b/c"},
        {"\\\\server\\share", "//server/share"},  // a network path keeps its leading pair
        {"///x", "//x"},
        {"/abs//path", "/abs/path"},
        {"dir\\", "dir/"},
        {"", ""},
        {"plain.txt", "plain.txt"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_In);
        std::string path = c.m_In;
        EXPECT_EQ(cv::NormalizePath(path), std::strlen(c.m_Out));
        EXPECT_EQ(path, c.m_Out);
        // The copy keeps the zero so the char-buffer form can shorten the text in place.
        std::vector<char> buffer(c.m_In, c.m_In + std::strlen(c.m_In) + 1);
        EXPECT_EQ(cv::NormalizePath(buffer.data()), std::strlen(c.m_Out));
        EXPECT_STREQ(buffer.data(), c.m_Out);
    }
}

TEST(FileSystem, DirectoryAndFileNameParts)
{
    struct Case
    {
        const char* m_Path;
        const char* m_Directory;
        const char* m_FileName;
    };
    const Case cases[] = {
        {"file.txt", "", "file.txt"},
        {"C:/x\\y.log", "C:/x", "y.log"},
        {"/var/log/", "/var/log", ""},
        {"/top", "", "top"},
        {"a\\b/c\\d", "a\\b/c", "d"},
        {"", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Path);
        EXPECT_EQ(cv::GetDirectoryPart(c.m_Path), c.m_Directory);
        EXPECT_EQ(cv::GetFileNamePart(c.m_Path), c.m_FileName);
    }
}

TEST(FileSystem, CreateDirectoryMakesTheWholeChain)
{
    test::TempFolder folder;
    ASSERT_TRUE(cv::CreateDirectory(folder / "a"));
    EXPECT_TRUE(IsFolder(folder / "a"));

    EXPECT_TRUE(cv::CreateDirectory(folder.Path() + "a\\b\\c"));
    EXPECT_TRUE(IsFolder(folder / "a/b/c"));

    // A trailing separator names the same folder; an existing folder is success.
    EXPECT_TRUE(cv::CreateDirectory(folder.Path() + "t1/t2/"));
    EXPECT_TRUE(IsFolder(folder / "t1/t2"));
    EXPECT_TRUE(cv::CreateDirectory(folder / "t1/t2"));
    EXPECT_TRUE(cv::CreateDirectory("/"));

    // A file in the way, an empty name and an overlong name fail.
    ASSERT_TRUE(test::WriteFile(folder / "file", "x"));
    EXPECT_FALSE(cv::CreateDirectory(folder / "file/sub"));
    EXPECT_FALSE(cv::CreateDirectory(""));
    // A single 1000-byte folder name cannot be made, so the call fails.
    EXPECT_FALSE(cv::CreateDirectory(folder.Path() + std::string(1000, 'n')));
}

TEST(FileSystem, CreateDirectoryLogsEachFolderItMakes)
{
    test::TempFolder folder;
    // Made before the log capture so that only b and c are new in the first block.
    ASSERT_TRUE(cv::CreateDirectory(folder / "a"));
    using Line = test::IOLogLines::Line;
    {
        test::IOLogLines lines;
        EXPECT_TRUE(cv::CreateDirectory(folder.Path() + "a\\b\\c"));
        // One line per folder made, parent first; the folder already there is not logged.
        const std::vector<Line> expected = {
            {cv::e_Info2, "INFO: Created directory: " + folder.Path() + "a/b"},
            {cv::e_Info2, "INFO: Created directory: " + folder.Path() + "a/b/c"},
        };
        EXPECT_EQ(lines.Get(), expected);
    }
    {
        test::IOLogLines lines;
        EXPECT_TRUE(cv::CreateDirectory(folder.Path() + "a/b/c/"));
        EXPECT_TRUE(lines.Get().empty());
    }
    {
        test::IOLogLines lines;
        ASSERT_TRUE(test::WriteFile(folder / "file", "x"));
        EXPECT_FALSE(cv::CreateDirectory(folder / "file/sub/deeper"));
        // Only the first folder that cannot be made is logged, at the error level, and nothing
        // below it is tried.
        const std::vector<Line> expected = {
            {cv::e_CodeError, "INFO: Failed to create directory: " + folder.Path() + "file/sub"},
        };
        EXPECT_EQ(lines.Get(), expected);
    }
}

TEST(FileSystem, CreateDirectoryRacingThreadsAllSucceed)
{
    test::TempFolder folder;
    for (int round = 0; round < 20; ++round)
    {
        const std::string path = folder.Path() + "r" + std::to_string(round) + "/x/y/z";
        // char rather than bool so each thread writes its own byte; vector<bool> packs bits, and
        // writes to neighboring elements would race.
        std::vector<char> results(4, 0);
        std::vector<std::thread> threads;
        // Four threads race to make the same four-level chain; a folder another thread made first
        // must still count as success.
        for (size_t i = 0; i < results.size(); ++i)
            threads.emplace_back([&, i] { results[i] = cv::CreateDirectory(path) ? 1 : 0; });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_TRUE(std::all_of(results.begin(), results.end(), [](char ok) { return ok == 1; })) << path;
        EXPECT_TRUE(IsFolder(path));
    }
}

TEST(FileSystem, ExistenceTests)
{
    test::TempFolder folder;
    ASSERT_TRUE(test::WriteFile(folder / "sub/server.log", "log"));
    // A link to a name that does not exist.
    ASSERT_TRUE(::symlink((folder / "nowhere").c_str(), (folder / "dangling").c_str()) == 0);
    struct Case
    {
        std::string m_Path;
        bool m_Exists;
        bool m_IsDirectory;
    };
    const Case cases[] = {
        {folder / "sub/server.log", true, false},
        {folder.Path() + "sub\\\\server.log", true, false},
        {folder / "sub", true, true},
        {folder / "sub/", true, true},
        {folder / "sub/*.log", true, false},
        {folder / "sub/serve?.log", true, false},
        {folder / "sub/*.txt", false, false},
        {folder / "missing", false, false},
        {folder / "dangling", true, false},  // the entry is there, though it leads nowhere
        {"/", true, true},
        {"", false, false},
        {folder.Path() + std::string(1030, 'q'), false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Path);
        // The results must not depend on whether the exact-path flag is given.
        EXPECT_EQ(cv::FileExists(c.m_Path, cv::IOFILEFLAG_ExactPath), c.m_Exists);
        EXPECT_EQ(cv::FileExists(c.m_Path, 0), c.m_Exists);
        EXPECT_EQ(cv::IsDirectory(c.m_Path), c.m_IsDirectory);
    }
}

TEST(FileSystem, ResolvePath)
{
    test::TempFolder folder;
    ASSERT_TRUE(test::WriteFile(folder / "there.txt", "x"));
    std::string out;
    // For reading a name resolves when the file is there.
    EXPECT_TRUE(cv::ResolvePath(out, folder.Path() + "\\there.txt", cv::IOFILEFLAG_Read));
    EXPECT_EQ(out, folder / "there.txt");
    EXPECT_FALSE(cv::ResolvePath(out, folder / "absent.txt", cv::IOFILEFLAG_Read));
    // For writing its folder chain is made.
    EXPECT_TRUE(cv::ResolvePath(out, folder / "new/sub/file.txt", cv::IOFILEFLAG_Write));
    EXPECT_TRUE(IsFolder(folder / "new/sub"));
    // For writing only the folders are made; the file itself is not created.
    EXPECT_FALSE(test::FileExists(folder / "new/sub/file.txt"));

    // The C form never writes past its area.
    const std::string name = folder / "there.txt";
    std::vector<char> area(name.size() + 2, '#');
    // One byte short of the name plus its zero: the call fails without touching even the first
    // byte.
    EXPECT_FALSE(cv::ResolvePath(area.data(), name.size(), name.c_str(), cv::IOFILEFLAG_Read));
    EXPECT_EQ(area[0], '#');
    EXPECT_TRUE(cv::ResolvePath(area.data(), name.size() + 1, name.c_str(), cv::IOFILEFLAG_Read));
    EXPECT_EQ(std::string(area.data()), name);
    // The byte past the given size stays '#', so exactly name.size() + 1 bytes were written.
    EXPECT_EQ(area[name.size() + 1], '#');
    EXPECT_FALSE(cv::ResolvePath(out, "", cv::IOFILEFLAG_Read));
    EXPECT_FALSE(cv::ResolvePath(out, std::string(1024, 'r'), cv::IOFILEFLAG_Write));
}

TEST(FileSystem, DeletingFiles)
{
    test::TempFolder folder;
    ASSERT_TRUE(test::WriteFile(folder / "a.txt", "a"));
    EXPECT_TRUE(cv::DeleteFile(folder / "a.txt"));
    EXPECT_FALSE(test::FileExists(folder / "a.txt"));
    // A name that is already gone, or that never was, counts as deleted.
    EXPECT_TRUE(cv::DeleteFile(folder / "a.txt"));          // already gone
    EXPECT_TRUE(cv::DeleteFile(folder / "no/such/file"));  // never there
    ASSERT_TRUE(cv::CreateDirectory(folder / "dir"));
    EXPECT_FALSE(cv::DeleteFile(folder / "dir"));
    EXPECT_TRUE(IsFolder(folder / "dir"));
    EXPECT_FALSE(cv::DeleteFile(""));
}

TEST(FileSystem, DeletingTreesStaysInsideTheTree)
{
    test::TempFolder folder;
    ASSERT_TRUE(test::WriteFile(folder / "outside/keep.txt", "keep"));
    ASSERT_TRUE(test::WriteFile(folder / "tree/a.txt", "a"));
    ASSERT_TRUE(test::WriteFile(folder / "tree/sub/deeper/b.txt", "b"));
    ASSERT_TRUE(test::WriteFile(folder / "tree/.hidden", "h"));
    // Removing a file depends on its folder's permissions, so a read-only file must still go.
    ASSERT_TRUE(::chmod((folder / "tree/a.txt").c_str(), 0444) == 0);
    ASSERT_TRUE(::symlink((folder / "outside").c_str(), (folder / "tree/link").c_str()) == 0);

    EXPECT_TRUE(cv::DeleteTree(folder / "tree"));
    // DeleteTree empties the folder but keeps it; DeleteDirectory below removes it too.
    EXPECT_TRUE(IsFolder(folder / "tree"));
    EXPECT_FALSE(test::FileExists(folder / "tree/a.txt"));
    EXPECT_FALSE(test::FileExists(folder / "tree/sub"));
    EXPECT_FALSE(test::FileExists(folder / "tree/.hidden"));
    struct stat info;
    // lstat fails, so the link itself was removed, while the folder it leads to keeps its file.
    EXPECT_NE(::lstat((folder / "tree/link").c_str(), &info), 0);
    EXPECT_EQ(test::ReadFile(folder / "outside/keep.txt"), "keep");

    ASSERT_TRUE(test::WriteFile(folder / "tree/c.txt", "c"));
    EXPECT_TRUE(cv::DeleteDirectory(folder / "tree"));
    EXPECT_FALSE(test::FileExists(folder / "tree"));

    // A folder that is not there cannot be listed.
    EXPECT_FALSE(cv::DeleteDirectory(folder / "tree"));
    EXPECT_FALSE(cv::DeleteTree(folder / "tree"));
    EXPECT_FALSE(cv::DeleteTree(""));

    // A link named as the folder is not emptied through.
    ASSERT_TRUE(::symlink((folder / "outside").c_str(), (folder / "alias").c_str()) == 0);
    EXPECT_FALSE(cv::DeleteDirectory(folder / "alias"));
    // The trailing backslash would let a lookup go through the link; it must be refused as well.
    EXPECT_FALSE(cv::DeleteDirectory(folder.Path() + "alias\\"));
    EXPECT_EQ(test::ReadFile(folder / "outside/keep.txt"), "keep");
}

TEST(FileSystem, CopyAndMove)
{
    test::TempFolder folder;
    const std::string source = folder / "src.bin";
    // Seven bytes with a zero inside, so a copy that stops at a zero would be caught.
    ASSERT_TRUE(test::WriteFile(source, std::string("one\0two", 7)));
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 500}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

    EXPECT_TRUE(cv::CopyFile(source, folder.Path() + "new\\folder\\copy.bin"));
    EXPECT_EQ(test::ReadFile(folder / "new/folder/copy.bin"), std::string("one\0two", 7));
    EXPECT_EQ(cv::GetFileWriteTime(folder / "new/folder/copy.bin"), cv::GetFileWriteTime(source));

    // Overwriting a longer file leaves no tail of it.
    ASSERT_TRUE(test::WriteFile(folder / "long.bin", std::string(100, 'L')));
    EXPECT_TRUE(cv::CopyFile(source, folder / "long.bin"));
    EXPECT_EQ(test::ReadFile(folder / "long.bin"), std::string("one\0two", 7));

    // Copying a file onto itself must not empty it.
    EXPECT_FALSE(cv::CopyFile(source, folder.Path() + "/./src.bin"));
    EXPECT_EQ(test::ReadFile(source), std::string("one\0two", 7));

    EXPECT_FALSE(cv::CopyFile(folder / "missing", folder / "x"));
    EXPECT_FALSE(test::FileExists(folder / "x"));
    // A destination whose last part is 1030 bytes cannot be created.
    EXPECT_FALSE(cv::CopyFile(source, folder.Path() + std::string(1030, 'c')));

    ASSERT_TRUE(test::WriteFile(folder / "target.bin", "old"));
    // The move replaces the existing target, and the second move makes the missing folder chain.
    EXPECT_TRUE(cv::MoveFile(source, folder / "target.bin"));
    EXPECT_FALSE(test::FileExists(source));
    EXPECT_EQ(test::ReadFile(folder / "target.bin"), std::string("one\0two", 7));
    EXPECT_TRUE(cv::MoveFile(folder / "target.bin", folder / "moved/into/place.bin"));
    EXPECT_EQ(test::ReadFile(folder / "moved/into/place.bin"), std::string("one\0two", 7));
    EXPECT_FALSE(cv::MoveFile(folder / "missing", folder / "y"));
}

TEST(FileSystem, SizeAndWriteTime)
{
    test::TempFolder folder;
    const std::string path = folder / "f.txt";
    ASSERT_TRUE(test::WriteFile(path, "12345"));
    EXPECT_EQ(cv::GetFileSize(path), 5u);
    EXPECT_EQ(cv::GetFileSize(folder / "missing"), 0u);
    EXPECT_EQ(cv::GetFileSize(""), 0u);
    // A folder has no file size here, so the result is 0, as for a missing name.
    EXPECT_EQ(cv::GetFileSize(folder.Path()), 0u);
    EXPECT_EQ(cv::GetFileWriteTime(folder / "missing"), 0u);
    EXPECT_EQ(cv::GetFileWriteTime(""), 0u);

    const uint64_t first = cv::GetFileWriteTime(path);
    const uint64_t now = cv::PreciseNow();
    EXPECT_LT(first > now ? first - now : now - first, 60 * cv::TICKS_PerSecond);

    // Two writes within one second still differ.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(test::WriteFile(path, "123456"));
    const uint64_t second = cv::GetFileWriteTime(path);
    EXPECT_GT(second, first);
    EXPECT_LT(second - first, cv::TICKS_PerSecond * 5);

    // Exactly the stored time, nanoseconds as 100 ns ticks.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    // Nanoseconds become 100 ns ticks by truncation: 123,456,789 ns is 1,234,567 ticks, added to
    // the epoch offset and the seconds in ticks.
    EXPECT_EQ(cv::GetFileWriteTime(path), cv::TICKS_UnixEpoch + 1700000000ULL * cv::TICKS_PerSecond + 1234567u);
}

TEST(FileSystem, ModuleFileNameIsThisProgram)
{
    const std::string path = cv::GetModuleFileName();
    EXPECT_EQ(cv::GetFileNamePart(path), "CoreTests");
    EXPECT_TRUE(test::FileExists(path));
}

TEST(FileSystem, SaveFile)
{
    test::TempFolder folder;
    const std::string path = folder / "made/here/out.bin";
    EXPECT_TRUE(cv::SaveFile(path, "data\0more", 9));
    EXPECT_EQ(test::ReadFile(path), std::string("data\0more", 9));
    // A null pointer with zero length saves an empty file over the old one.
    EXPECT_TRUE(cv::SaveFile(path, nullptr, 0));
    EXPECT_EQ(test::ReadFile(path), "");
    // A write that fails is a failed save, not a saved file.
    EXPECT_FALSE(cv::SaveFile("/dev/full", "x", 1));
    EXPECT_FALSE(cv::SaveFile(folder.Path() + std::string(1030, 's'), "x", 1));
}

// Folders get a trailing "/" so a set entry shows whether a match was a folder.
std::set<std::string> FindAll(const std::string& pattern, uint32_t flags = cv::IOFILEFLAG_ExactPath)
{
    std::set<std::string> found;
    cv::FileFinder finder(pattern, flags);
    while (finder.Next())
        found.insert(finder.GetPath() + (finder.IsDirectory() ? "/" : ""));
    return found;
}

TEST(FileFinder, MatchesTheLastComponent)
{
    test::TempFolder folder;
    for (const char* name : {"a.log", "b.log", "c.txt", "ab.log", "[x].log", "noext"})
        ASSERT_TRUE(test::WriteFile(folder / name, name));
    ASSERT_TRUE(cv::CreateDirectory(folder / "dir.log"));
    const std::string& f = folder.Path();

    struct Case
    {
        std::string m_Pattern;
        std::set<std::string> m_Found;
    };
    const Case cases[] = {
        {f + "*.log", {f + "a.log", f + "b.log", f + "ab.log", f + "[x].log", f + "dir.log/"}},
        {f + "?.log", {f + "a.log", f + "b.log"}},
        {f + "[x].log", {f + "[x].log"}},
        {f + "c.txt", {f + "c.txt"}},
        {f + "*.*", {f + "a.log", f + "b.log", f + "c.txt", f + "ab.log", f + "[x].log", f + "noext", f + "dir.log/"}},
        {f + "*.none", {}},
        {f + "missing/*", {}},
        {f, {}},
        {f + "dir.log\\*", {}},  // an empty folder: "." and ".." are never entries
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Pattern);
        EXPECT_EQ(FindAll(c.m_Pattern), c.m_Found);
    }
    // Only exact-path patterns are searched.
    EXPECT_TRUE(FindAll(f + "*.log", 0).empty());
}

TEST(FileFinder, EntryDetailsAndLifecycle)
{
    test::TempFolder folder;
    ASSERT_TRUE(test::WriteFile(folder / "one.bin", "12345"));
    cv::FileFinder finder;
    EXPECT_FALSE(finder.Next());
    EXPECT_FALSE(finder.SetPattern(nullptr, cv::IOFILEFLAG_ExactPath));
    // A pattern too long for the finder is refused, leaving it idle.
    EXPECT_FALSE(finder.SetPattern((folder.Path() + std::string(512, 'p')).c_str(), cv::IOFILEFLAG_ExactPath));
    EXPECT_EQ(finder.GetState(), cv::FinderState::e_Idle);

    ASSERT_TRUE(finder.SetPattern((folder.Path() + "*").c_str(), cv::IOFILEFLAG_ExactPath));
    EXPECT_EQ(finder.GetState(), cv::FinderState::e_Ready);
    ASSERT_TRUE(finder.Next());
    EXPECT_EQ(finder.GetState(), cv::FinderState::e_Started);
    EXPECT_EQ(finder.GetPath(), folder / "one.bin");
    EXPECT_EQ(finder.GetName(), "one.bin");
    EXPECT_TRUE(finder.IsFile());
    EXPECT_EQ(finder.GetSize(), 5u);
    EXPECT_EQ(finder.GetWriteTime(), cv::GetFileWriteTime(folder / "one.bin"));
    EXPECT_FALSE(finder.Next());
    // Once exhausted, the finder keeps returning false instead of starting over.
    EXPECT_FALSE(finder.Next());  // stays exhausted

    // A pattern without a folder part searches the current folder.
    const std::string previous = std::filesystem::current_path().string();
    ASSERT_EQ(::chdir(folder.Path().c_str()), 0);
    cv::FileFinder local("one.*", cv::IOFILEFLAG_ExactPath);
    // The results are taken before the working folder is put back, so a failed check cannot return
    // early and leave the test in the temporary folder.
    const bool found = local.Next();
    const std::string path = local.GetPath();
    ASSERT_EQ(::chdir(previous.c_str()), 0);
    EXPECT_TRUE(found);
    // The path comes back as the pattern gave it, with no folder part added.
    EXPECT_EQ(path, "one.bin");
}
}  // namespace
