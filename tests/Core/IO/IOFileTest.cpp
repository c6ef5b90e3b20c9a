/*
 * Tests a file stream over Linux descriptors: how open flags map to appending, truncating, access
 * mode, synchronous writes and close-on-exec, how names are normalized, shortened and resolved,
 * and how short reads, a full disk and bad opens surface as return values, error codes, reported
 * assertions and log lines. OpenFlagsOf finds the stream's descriptor through /proc so the flags
 * the system holds can be inspected. Later tests cover seeking, positional access, resizing, the
 * closed state and typed values in both byte orders.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "IO/IOFile.h"
#include "Support/AssertionCapture.h"
#include "Core/IO/IOLogLines.h"
#include "Support/TestSupport.h"

namespace
{
using cv::IOFile;

std::string ReadAll(IOFile& file)
{
    // Sizes the string from GetSize, rewinds, then shrinks it to the count Read returns, so a
    // short read leaves no trailing zeros.
    std::string text(file.GetSize(), '\0');
    file.Seek(0, cv::e_SeekFromStart);
    text.resize(file.Read(text.data(), text.size()));
    return text;
}

TEST(IOFile, WriteAppendsUnlessCreateTruncates)
{
    struct Case
    {
        uint32_t m_Flags;
        const char* m_Expected;
    };
    // Each case starts from "old": without IOFILEFLAG_Create the stream opens at the end and
    // appends, giving "oldnew"; with it the file is truncated, giving "new", with or without
    // ExactPath.
    const Case cases[] = {
        {cv::IOFILEFLAG_Write | cv::IOFILEFLAG_ExactPath, "oldnew"},
        {cv::IOFILEFLAG_Write | cv::IOFILEFLAG_WriteThrough | cv::IOFILEFLAG_ExactPath, "oldnew"},
        {cv::IOFILEFLAG_Write, "oldnew"},
        {cv::IOFILEFLAG_Write | cv::IOFILEFLAG_Create, "new"},
        {cv::IOFILEFLAG_Write | cv::IOFILEFLAG_Create | cv::IOFILEFLAG_ExactPath, "new"},
        {cv::IOFILEFLAG_Read | cv::IOFILEFLAG_Write | cv::IOFILEFLAG_ExactPath, "oldnew"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Flags);
        test::TempFolder folder;
        const std::string path = folder / "file.txt";
        ASSERT_TRUE(test::WriteFile(path, "old"));
        IOFile file;
        ASSERT_TRUE(file.Open(path.c_str(), c.m_Flags));
        EXPECT_TRUE(file.CanWrite());
        EXPECT_EQ(file.CanRead(), (c.m_Flags & cv::IOFILEFLAG_Read) != 0);
        EXPECT_EQ(file.Write("new", 3), 3u);
        EXPECT_TRUE(file.Close());
        EXPECT_EQ(test::ReadFile(path), c.m_Expected);
        EXPECT_EQ(file.GetFlags(), 0u);
    }
}

TEST(IOFile, LogFileOpenCreatesMissingFoldersAndKeepsAppending)
{
    test::TempFolder folder;
    // Either separator and doubled ones are accepted; the file lands in the right place.
    const std::string name = folder.Path() + "Logs\\\\day//log.txt";
    const uint32_t flags = cv::IOFILEFLAG_Write | cv::IOFILEFLAG_WriteThrough | cv::IOFILEFLAG_ExactPath;
    for (const char* batch : {"first\r\n", "second\r\n"})
    {
        IOFile file;
        ASSERT_TRUE(file.Open(name.c_str(), flags));
        EXPECT_EQ(file.GetFileName(), folder.Path() + "Logs/day/log.txt");
        EXPECT_EQ(file.Write(batch, std::strlen(batch)), std::strlen(batch));
        // Each open lands at the end, so the second batch follows the first rather than
        // overwriting it.
        EXPECT_EQ(file.Tell(), file.GetSize());
    }
    EXPECT_EQ(test::ReadFile(folder / "Logs/day/log.txt"), "first\r\nsecond\r\n");
}

// The open flags the system holds for the descriptor that has the file open.
long OpenFlagsOf(const std::string& path)
{
    // Each entry is a symbolic link to an open file; the error_code overload makes an unreadable
    // link compare unequal instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) != path)
            continue;
        // fdinfo holds whitespace-separated "key: value" pairs with flags printed in octal, hence
        // base 8; -1 means no descriptor for the path was found.
        std::istringstream info(test::ReadFile("/proc/self/fdinfo/" + entry.path().filename().string()));
        std::string key;
        while (info >> key)
        {
            std::string value;
            info >> value;
            if (key == "flags:")
                return std::stol(value, nullptr, 8);
        }
    }
    return -1;
}

TEST(IOFile, SystemOpenFlags)
{
    test::TempFolder folder;
    const std::string path = folder / "flags.txt";
    struct Case
    {
        uint32_t m_Flags;
        long m_Access;
        bool m_Sync;
    };
    // The cases share one path that none writes beforehand, so the first open for writing must
    // create it and the read-only last case relies on that. WriteThrough gives O_DSYNC only
    // together with Write.
    const Case cases[] = {
        {cv::IOFILEFLAG_Write | cv::IOFILEFLAG_WriteThrough | cv::IOFILEFLAG_ExactPath, O_WRONLY, true},
        {cv::IOFILEFLAG_Write | cv::IOFILEFLAG_ExactPath, O_WRONLY, false},
        {cv::IOFILEFLAG_Read | cv::IOFILEFLAG_Write | cv::IOFILEFLAG_ExactPath, O_RDWR, false},
        {cv::IOFILEFLAG_Read | cv::IOFILEFLAG_WriteThrough | cv::IOFILEFLAG_ExactPath, O_RDONLY, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Flags);
        IOFile file;
        ASSERT_TRUE(file.Open(path.c_str(), c.m_Flags));
        const long flags = OpenFlagsOf(path);
        ASSERT_NE(flags, -1);
        EXPECT_EQ(flags & O_ACCMODE, c.m_Access);
        // The whole O_DSYNC mask is compared, since Linux's O_SYNC includes those bits.
        EXPECT_EQ((flags & O_DSYNC) == O_DSYNC, c.m_Sync);
        EXPECT_NE(flags & O_CLOEXEC, 0);  // started programs do not inherit it
    }
}

TEST(IOFile, ReadingPastTheEndGivesWhatIsThereAndSetsTheErrorFlag)
{
    test::TempFolder folder;
    const std::string path = folder / "data.bin";
    ASSERT_TRUE(test::WriteFile(path, std::string("ab\0cd", 5)));
    IOFile file;
    ASSERT_TRUE(file.Open(path.c_str(), cv::IOFILEFLAG_Read | cv::IOFILEFLAG_ExactPath));
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, 3), 3u);
    EXPECT_FALSE(file.HasError());
    // Of 10 bytes asked for only the 2 left come back; this short read sets IOFILEERROR_EndOfFile,
    // while the exact 3-byte read before it set nothing.
    EXPECT_EQ(file.Read(buffer + 3, 10), 2u);
    EXPECT_EQ(std::string(buffer, 5), std::string("ab\0cd", 5));
    EXPECT_TRUE(file.HasError());
    EXPECT_EQ(file.GetErrorCode(), cv::IOFILEERROR_EndOfFile);
    // A read-only stream with an error closes quietly and successfully.
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.HasError());
}

TEST(IOFile, FullDiskIsReportedByWriteAndClose)
{
    test::IOLogLines lines;
    IOFile file;
    ASSERT_TRUE(file.Open("/dev/full", cv::IOFILEFLAG_Write | cv::IOFILEFLAG_ExactPath));
    // /dev/full refuses every write for lack of space, so Write returns 0 with
    // IOFILEERROR_DiskFull, Close fails and one warning naming the file is logged.
    EXPECT_EQ(file.Write("x", 1), 0u);
    EXPECT_TRUE(file.HasError());
    EXPECT_EQ(file.GetErrorCode(), cv::IOFILEERROR_DiskFull);
    EXPECT_FALSE(file.Close());
    const std::vector<test::IOLogLines::Line> expected = {{cv::e_CodeWarning, "Failed to save file /dev/full"}};
    EXPECT_EQ(lines.Get(), expected);
}

TEST(IOFile, FailedOpens)
{
    test::TempFolder folder;
    const std::string missing = folder / "missing.txt";
    // overlong is the folder plus 1100 characters and atLimit is exactly 1024 characters; both
    // must fail in each open mode below.
    const std::string overlong = folder.Path() + std::string(1100, 'x');
    const std::string atLimit = "/" + std::string(1023, 'y');

    IOFile file;
    // 12345 shows whether Open writes the out-parameter: with ExactPath the system call's errno
    // ENOENT is stored and the stream code becomes IOFILEERROR_Failed.
    uint32_t error = 12345;
    EXPECT_FALSE(file.Open(missing.c_str(), cv::IOFILEFLAG_Read | cv::IOFILEFLAG_ExactPath, &error));
    EXPECT_EQ(error, static_cast<uint32_t>(ENOENT));
    EXPECT_EQ(file.GetErrorCode(), cv::IOFILEERROR_Failed);

    // Resolving a missing name fails before any system error is recorded.
    error = 12345;
    IOFile resolved;
    EXPECT_FALSE(resolved.Open(missing.c_str(), cv::IOFILEFLAG_Read, &error));
    EXPECT_EQ(error, 12345u);
    EXPECT_EQ(resolved.GetErrorCode(), cv::IOFILEERROR_None);

    for (const std::string& name : {overlong, atLimit})
    {
        for (uint32_t flags : {cv::IOFILEFLAG_Write | cv::IOFILEFLAG_ExactPath, cv::IOFILEFLAG_Write,
                               cv::IOFILEFLAG_Read | cv::IOFILEFLAG_ExactPath})
        {
            IOFile longName;
            EXPECT_FALSE(longName.Open(name.c_str(), flags));
            EXPECT_FALSE(longName.IsOpen());
        }
    }
    EXPECT_FALSE(file.Open(nullptr, cv::IOFILEFLAG_Read));
    EXPECT_FALSE(file.Open("", cv::IOFILEFLAG_Read));
    // A folder is not a file.
    EXPECT_FALSE(file.Open(folder.Path().c_str(), cv::IOFILEFLAG_Read | cv::IOFILEFLAG_ExactPath));
}

TEST(IOFile, OpeningWithNeitherReadNorWriteIsReported)
{
    test::TempFolder folder;
    ASSERT_TRUE(test::WriteFile(folder / "a.txt", "a"));
    test::AssertionCapture reported;
    IOFile file;
    // Opening with neither Read nor Write reports exactly one assertion and leaves both access
    // checks false.
    file.Open((folder / "a.txt").c_str(), cv::IOFILEFLAG_ExactPath);
    ASSERT_EQ(reported.Reported().size(), 1u);
    EXPECT_FALSE(file.CanRead());
    EXPECT_FALSE(file.CanWrite());

    // Reading what was not opened for reading, or into no buffer, is reported too.
    IOFile writeOnly;
    ASSERT_TRUE(writeOnly.Open((folder / "a.txt").c_str(), cv::IOFILEFLAG_Write | cv::IOFILEFLAG_ExactPath));
    char byte = 0;
    EXPECT_EQ(writeOnly.Read(&byte, 1), 0u);
    EXPECT_EQ(writeOnly.Read(nullptr, 1), 0u);
    // A read into a null buffer reports the null-buffer check before the access check; both reads
    // return 0.
    const std::vector<std::string> expected = {
        "AnyBitsSet(openFlags, (IOFILEFLAG_Read | IOFILEFLAG_Write))",
        "CanRead()",
        "totalNumBytesToRead == 0 || buffer != NULL",
        "CanRead()",
    };
    EXPECT_EQ(reported.Reported(), expected);
}

TEST(IOFile, LongNamesAreKeptShortenedForMessages)
{
    test::TempFolder folder;
    std::string path = folder.Path();
    // Appends 61-character folder segments until the path reaches 400 characters;
    // IOFILEFLAG_Create must make all of them.
    while (path.size() < 400)
        path += std::string(60, 'd') + "/";
    path += "file.txt";
    IOFile file;
    ASSERT_TRUE(file.Open(path.c_str(), cv::IOFILEFLAG_Write | cv::IOFILEFLAG_Create | cv::IOFILEFLAG_ExactPath));
    // GetFileName keeps only the first IOFILE_MaxKeptName characters, yet the file is created at
    // the full path, as reading it back shows.
    EXPECT_EQ(file.GetFileName(), path.substr(0, cv::IOFILE_MaxKeptName));
    EXPECT_EQ(file.Write("z", 1), 1u);
    file.Close();
    EXPECT_EQ(test::ReadFile(path), "z");
}

TEST(IOFile, SizePositionAndPositionalAccess)
{
    test::TempFolder folder;
    const std::string path = folder / "data.bin";
    IOFile file;
    ASSERT_TRUE(file.Open(path.c_str(),
                          cv::IOFILEFLAG_Read | cv::IOFILEFLAG_Write | cv::IOFILEFLAG_Create | cv::IOFILEFLAG_ExactPath));
    EXPECT_EQ(file.Write("0123456789", 10), 10u);
    EXPECT_EQ(file.GetSize(), 10u);
    EXPECT_EQ(file.Tell(), 10u);
    EXPECT_TRUE(file.Seek(-4, cv::e_SeekFromEnd));
    EXPECT_EQ(file.Tell(), 6u);
    EXPECT_TRUE(file.Seek(2, cv::e_SeekFromCurrent));
    EXPECT_EQ(file.Tell(), 8u);
    // A seek before the start is refused rather than clamped, and the refusal leaves the error
    // flag clear.
    EXPECT_FALSE(file.Seek(-1, cv::e_SeekFromStart));
    EXPECT_FALSE(file.HasError());

    // WriteAt overwrites bytes 2 and 3 and ReadAt reads bytes 8 and 9, both by absolute offset.
    EXPECT_EQ(file.WriteAt("AB", 2, 2), 2u);
    char two[3] = {};
    EXPECT_EQ(file.ReadAt(two, 8, 2), 2u);
    EXPECT_STREQ(two, "89");
    EXPECT_EQ(file.Tell(), 8u);  // positional access leaves the position alone

    // Shrinking to 4 with the position at 8 pulls the position back to 4; growing to 6 then adds
    // zero bytes.
    EXPECT_TRUE(file.SetSize(4));
    EXPECT_EQ(file.Tell(), 4u);
    EXPECT_EQ(ReadAll(file), "01AB");
    EXPECT_TRUE(file.SetSize(6));
    EXPECT_EQ(ReadAll(file), std::string("01AB\0\0", 6));
    EXPECT_EQ(file.Write("", 0), 0u);  // nothing to write is no failed save
    EXPECT_FALSE(file.HasError());
    EXPECT_TRUE(file.Close());

    // A closed stream answers without touching any file.
    EXPECT_EQ(file.Tell(), 0u);
    EXPECT_FALSE(file.Seek(0, cv::e_SeekFromStart));
    EXPECT_EQ(file.Write("x", 1), 0u);
    // Unlike the failed seek, a write to a closed stream does set the error flag.
    EXPECT_TRUE(file.HasError());
    EXPECT_FALSE(file.SetSize(1));
}

TEST(IOFile, TypedValuesRoundTripInBothByteOrders)
{
    test::TempFolder folder;
    const std::string path = folder / "typed.bin";
    for (bool swap : {false, true})
    {
        SCOPED_TRACE(swap);
        IOFile out;
        ASSERT_TRUE(out.Open(path.c_str(), cv::IOFILEFLAG_Write | cv::IOFILEFLAG_Create | cv::IOFILEFLAG_ExactPath));
        out.SetSwapBytes(swap);
        EXPECT_TRUE(out.WriteUInt16(0x0102));
        EXPECT_TRUE(out.WriteUInt32(0x03040506));
        EXPECT_TRUE(out.WriteUInt64(0x0708090A0B0C0D0EULL));
        EXPECT_TRUE(out.WriteDouble(2.5));
        EXPECT_TRUE(out.WriteString(std::string("text")));
        EXPECT_TRUE(out.WriteBlock12("0123456789AB"));
        EXPECT_TRUE(out.Close());

        const std::string bytes = test::ReadFile(path);
        ASSERT_GE(bytes.size(), 2u);
        // Without swapping 0x0102 is stored low byte first, so the first byte is 0x02; with
        // swapping it is 0x01.
        EXPECT_EQ(static_cast<uint8_t>(bytes[0]), swap ? 0x01 : 0x02);

        IOFile in;
        ASSERT_TRUE(in.Open(path.c_str(), cv::IOFILEFLAG_Read | cv::IOFILEFLAG_ExactPath));
        // The reader must use the writer's swap setting for the values to compare equal.
        in.SetSwapBytes(swap);
        EXPECT_EQ(in.ReadUInt16(), 0x0102u);
        EXPECT_EQ(in.ReadUInt32(), 0x03040506u);
        EXPECT_EQ(in.ReadUInt64(), 0x0708090A0B0C0D0EULL);
        EXPECT_EQ(in.ReadDouble(), 2.5);
        std::string text;
        EXPECT_TRUE(in.ReadString(text));
        EXPECT_EQ(text, "text");
        char block[16];
        EXPECT_TRUE(in.ReadBlock12(block));
        EXPECT_EQ(std::string(block, 12), "0123456789AB");  // records are never swapped
        EXPECT_FALSE(in.HasError());
        // Everything written has been read, so a further four-byte read returns 0 and sets the
        // error flag.
        EXPECT_EQ(in.ReadUInt32(), 0u);  // nothing left
        EXPECT_TRUE(in.HasError());
    }
}
}  // namespace
