/*
 * Tests an in-memory stream that reads, writes and seeks over a growable byte block. Reads stop at
 * the end, seeks clamp below zero but may go past the end, and writes there extend the contents.
 * Further tests cover capacity growth, a zero byte kept after the contents, borrowed blocks and
 * Detach, move and swap, and saving and loading files. Fill rewinds after writing, so every test
 * that uses it starts reading at offset 0.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "IO/IOBuffer.h"
#include "IO/IOFile.h"
#include "Support/AssertionCapture.h"
#include "Support/TestSupport.h"

namespace
{
using cv::IOBuffer;

// Copies exactly GetSize bytes from the start of the block, whatever the position, so embedded
// zero bytes survive; the const_cast lets GetSize be called through the const reference.
std::string Contents(const IOBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), const_cast<IOBuffer&>(buffer).GetSize());
}

void Fill(IOBuffer& buffer, const std::string& text)
{
    buffer.Write(text.data(), text.size());
    buffer.Seek(0, cv::e_SeekFromStart);
}

TEST(IOBuffer, ReadingPastTheEndIsNotAnError)
{
    IOBuffer buffer;
    Fill(buffer, "abc");
    char out[8] = {};
    // With three bytes stored, an eight-byte Read returns the short count 3 and a second Read
    // returns 0, and neither sets the error flag.
    EXPECT_EQ(buffer.Read(out, 8), 3u);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(buffer.Read(out, 8), 0u);
    EXPECT_EQ(buffer.ReadUInt8(), 0u);
    EXPECT_FALSE(buffer.HasError());
    // Typed reads wider than what is left are errors.
    buffer.Seek(1, cv::e_SeekFromStart);
    EXPECT_EQ(buffer.ReadUInt32(), 0u);
    EXPECT_TRUE(buffer.HasError());
    // Only bytes 1 and 2 remain, so the four-byte read returns 0, sets the flag and leaves the
    // position at 1 rather than consuming a partial value.
    EXPECT_EQ(buffer.Tell(), 1u);
    buffer.Clear(false);
    EXPECT_FALSE(buffer.HasError());
    EXPECT_EQ(buffer.GetSize(), 0u);
}

TEST(IOBuffer, SeekClampsBeforeTheStartAndWritesPastTheEnd)
{
    IOBuffer buffer;
    Fill(buffer, "0123456789");
    struct Case
    {
        int64_t m_Offset;
        cv::SeekOrigin m_Origin;
        uint64_t m_Position;
    };
    // The cases run in order on one 10-byte stream, so relative seeks start where the last ended:
    // from 4, -2 gives 2; from 2, -100 clamps to 0; -3 from the end gives 7; +5 gives 15, past the
    // end; INT64_MIN from the end clamps to 0 instead of wrapping.
    const Case cases[] = {
        {-5, cv::e_SeekFromStart, 0},  {4, cv::e_SeekFromStart, 4},   {-2, cv::e_SeekFromCurrent, 2},
        {-100, cv::e_SeekFromCurrent, 0}, {-3, cv::e_SeekFromEnd, 7}, {5, cv::e_SeekFromEnd, 15},
        {INT64_MIN, cv::e_SeekFromEnd, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Offset);
        EXPECT_TRUE(buffer.Seek(c.m_Offset, c.m_Origin));
        EXPECT_EQ(buffer.Tell(), c.m_Position);
    }
    char out[4];
    buffer.Seek(15, cv::e_SeekFromStart);
    EXPECT_EQ(buffer.Read(out, 4), 0u);  // past the end nothing is read
    EXPECT_EQ(buffer.Skip(4), 0u);
    // Writing at 15 grows the stream to 17 bytes; only the old ten bytes and the new two are
    // checked, not bytes 10 to 14.
    EXPECT_EQ(buffer.Write("XY", 2), 2u);
    EXPECT_EQ(buffer.GetSize(), 17u);
    EXPECT_EQ(Contents(buffer).substr(0, 10), "0123456789");
    EXPECT_EQ(Contents(buffer).substr(15), "XY");
}

TEST(IOBuffer, GrowthSteps)
{
    struct Case
    {
        uint32_t m_Flags;
        uint64_t m_Write;
        uint64_t m_Capacity;
    };
    // Without flags capacity grows in 65536-byte steps, so 1 or 65536 bytes take one step and
    // 65537 takes two, 131072; IOBUFFERFLAG_ExactGrowth makes capacity equal the written size.
    const Case cases[] = {
        {0, 1, 65536},
        {0, 65536, 65536},
        {0, 65537, 131072},
        {cv::IOBUFFERFLAG_ExactGrowth, 1, 1},
        {cv::IOBUFFERFLAG_ExactGrowth, 65537, 65537},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Write);
        IOBuffer buffer(0, c.m_Flags);
        const std::string data(c.m_Write, 'g');
        EXPECT_EQ(buffer.Write(data.data(), data.size()), data.size());
        EXPECT_EQ(buffer.GetCapacity(), c.m_Capacity);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.GetData()) % 16, 0u);
        EXPECT_EQ(Contents(buffer), data);
    }
    // The initial size is the contents.
    IOBuffer sized(100);
    EXPECT_EQ(sized.GetSize(), 100u);
    EXPECT_EQ(sized.Tell(), 0u);
    // A request that cannot be met changes nothing.
    IOBuffer huge;
    Fill(huge, "keep");
    // Both requests are too large to meet; they return false and 0 and "keep" stays intact.
    EXPECT_FALSE(huge.Reserve(UINT64_MAX - 10));
    EXPECT_EQ(huge.Expand(UINT64_MAX - 1), 0u);
    EXPECT_EQ(Contents(huge), "keep");
}

TEST(IOBuffer, ZeroTerminatedContentsReadAsCStrings)
{
    test::TempFolder folder;
    ASSERT_TRUE(test::WriteFile(folder / "empty.ini", ""));
    ASSERT_TRUE(test::WriteFile(folder / "full.ini", "[Section]\r\nKey=Value\r\n"));

    IOBuffer empty;
    empty.SetZeroTerminated(true);
    // Even a zero-length file must give a non-null block holding a zero byte, so GetData reads as
    // an empty C string.
    ASSERT_TRUE(empty.LoadFromFile((folder / "empty.ini").c_str(), cv::IOFILEFLAG_ExactPath));
    EXPECT_EQ(empty.GetSize(), 0u);
    ASSERT_NE(empty.GetData(), nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(empty.GetData()), "");

    IOBuffer full(0, cv::IOBUFFERFLAG_ExactGrowth);
    full.SetZeroTerminated(true);
    ASSERT_TRUE(full.LoadFromFile((folder / "full.ini").c_str(), cv::IOFILEFLAG_ExactPath));
    EXPECT_STREQ(reinterpret_cast<const char*>(full.GetData()), "[Section]\r\nKey=Value\r\n");
    // Every way of changing the contents keeps the terminator behind them.
    full.Seek(0, cv::e_SeekFromEnd);
    full.WriteText("More");
    EXPECT_STREQ(reinterpret_cast<const char*>(full.GetData()), "[Section]\r\nKey=Value\r\nMore");
    // SetSize moves the terminator to the new end, here after four bytes.
    full.SetSize(4);
    EXPECT_STREQ(reinterpret_cast<const char*>(full.GetData()), "[Sec");
    full.Clear(false);
    EXPECT_STREQ(reinterpret_cast<const char*>(full.GetData()), "");

    // Turned on after the fact, even over an exactly sized block.
    IOBuffer later(0, cv::IOBUFFERFLAG_ExactGrowth);
    later.Write("abc", 3);
    // Turned on after "abc" filled an exactly sized block, the zero must still land after the
    // three bytes without being counted in the size.
    later.SetZeroTerminated(true);
    EXPECT_STREQ(reinterpret_cast<const char*>(later.GetData()), "abc");
    EXPECT_EQ(later.GetSize(), 3u);

    // A missing file leaves the stream as it was.
    EXPECT_FALSE(later.LoadFromFile((folder / "missing.ini").c_str(), cv::IOFILEFLAG_ExactPath));
    EXPECT_EQ(Contents(later), "abc");
}

TEST(IOBuffer, SharedBlocksAreBorrowedUntilTheStreamGrows)
{
    char block[8] = {'s', 'h', 'a', 'r', 'e', 'd', '!', '!'};
    IOBuffer buffer;
    // IOBUFFERFLAG_SharedBuffer makes the stream borrow the stack array: GetData points into it
    // and only 6 of its 8 bytes are contents.
    ASSERT_TRUE(buffer.Attach(block, 6, false, cv::IOBUFFERFLAG_SharedBuffer));
    EXPECT_EQ(buffer.GetData(), reinterpret_cast<uint8_t*>(block));
    EXPECT_EQ(Contents(buffer), "shared");
    buffer.Seek(0, cv::e_SeekFromEnd);
    // Growing past the borrowed 6 bytes moves the contents into a block the stream owns and clears
    // the shared flag; array bytes 6 and 7 stay "!!".
    EXPECT_EQ(buffer.Write(" grown", 6), 6u);
    // The stream now owns a new block; the borrowed one is untouched past its size.
    EXPECT_NE(buffer.GetData(), reinterpret_cast<uint8_t*>(block));
    EXPECT_FALSE(cv::AnyBitsSet(buffer.GetFlags(), cv::IOBUFFERFLAG_SharedBuffer));
    EXPECT_EQ(Contents(buffer), "shared grown");
    EXPECT_EQ(std::string(block, 8), "shared!!");

    uint64_t size = 0;
    uint64_t capacity = 0;
    bool shared = true;
    // Detach hands over the owned block with size 12 and capacity 65536, one growth step, and
    // empties the stream; the caller frees it with cv::FreeBuffer.
    void* owned = buffer.Detach(&size, &capacity, &shared);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(capacity, 65536u);
    EXPECT_FALSE(shared);
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_EQ(buffer.GetData(), nullptr);
    cv::FreeBuffer(owned);

    EXPECT_FALSE(buffer.Attach(nullptr, 4, false, cv::IOBUFFERFLAG_SharedBuffer));
    EXPECT_FALSE(buffer.Attach(block, 0, false, cv::IOBUFFERFLAG_SharedBuffer));
}

TEST(IOBuffer, MisusedAttachIsReportedAndTheBlockOnlyBorrowed)
{
    char block[4] = {'a', 'b', 'c', 'd'};
    test::AssertionCapture reported;
    {
        IOBuffer buffer;
        // Claims ownership of a block that did not come from the stream allocator.
        EXPECT_TRUE(buffer.Attach(block, 4, true, 0));
        EXPECT_EQ(Contents(buffer), "abcd");
    }  // freeing the stack block here would crash the test
    const std::vector<std::string> expected = {
        "allocFlags == IOBUFFERFLAG_SharedBuffer || allocFlags == IOBUFFERFLAG_MemoryManager",
    };
    EXPECT_EQ(reported.Reported(), expected);

    {
        IOBuffer managed;
        // With IOBUFFERFLAG_MemoryManager Attach succeeds; once this scope has ended, the last
        // report is the text "false".
        EXPECT_TRUE(managed.Attach(block, 4, true, cv::IOBUFFERFLAG_MemoryManager));
    }
    EXPECT_EQ(reported.Reported().back(), "false");
}

TEST(IOBuffer, MoveAndSwap)
{
    IOBuffer first;
    Fill(first, "first");
    first.SetSwapBytes(true);
    first.Seek(2, cv::e_SeekFromStart);
    // The move carries contents, position 2 and the byte-swap setting, leaving the source empty
    // with a null block.
    IOBuffer moved(std::move(first));
    EXPECT_EQ(Contents(moved), "first");
    EXPECT_EQ(moved.Tell(), 2u);
    EXPECT_TRUE(moved.SwapsBytes());
    EXPECT_EQ(first.GetSize(), 0u);
    EXPECT_EQ(first.GetData(), nullptr);
    EXPECT_EQ(first.Write("again", 5), 5u);  // the emptied stream is still usable

    IOBuffer other;
    Fill(other, "other");
    // Swap exchanges contents and the byte-swap setting both ways.
    moved.Swap(other);
    EXPECT_EQ(Contents(moved), "other");
    EXPECT_EQ(Contents(other), "first");
    EXPECT_TRUE(other.SwapsBytes());
    EXPECT_FALSE(moved.SwapsBytes());
}

TEST(IOBuffer, SaveWritesEverythingWhateverThePosition)
{
    test::TempFolder folder;
    IOBuffer buffer;
    Fill(buffer, std::string("bin\0ary", 7));
    buffer.Seek(3, cv::e_SeekFromStart);
    // Position 3 does not limit the save: all seven bytes, the zero included, are written. The
    // backslash acts as a separator and the missing "out" folder is created, since the file is
    // read back from out/data.bin.
    EXPECT_TRUE(buffer.SaveToFile((folder.Path() + "out\\data.bin").c_str(), 0));
    EXPECT_EQ(test::ReadFile(folder / "out/data.bin"), std::string("bin\0ary", 7));
    EXPECT_FALSE(buffer.SaveToFile("/dev/full", cv::IOFILEFLAG_ExactPath));

    IOBuffer loaded;
    ASSERT_TRUE(loaded.LoadFromFile((folder / "out/data.bin").c_str(), 0));
    EXPECT_EQ(Contents(loaded), std::string("bin\0ary", 7));
    EXPECT_EQ(loaded.Tell(), 0u);
    // ZeroFill zeroes every byte and keeps the size of 7.
    loaded.ZeroFill();
    EXPECT_EQ(Contents(loaded), std::string(7, '\0'));
}

TEST(IOBuffer, ExpandSkipAndSetSize)
{
    IOBuffer buffer;
    EXPECT_EQ(buffer.Expand(10), 10u);
    EXPECT_EQ(buffer.GetSize(), 10u);
    EXPECT_EQ(buffer.Tell(), 10u);
    buffer.Seek(0, cv::e_SeekFromStart);
    EXPECT_EQ(buffer.Skip(4), 4u);
    // Skip is clamped to what remains: from 4 in 10 bytes only 6 are skipped.
    EXPECT_EQ(buffer.Skip(100), 6u);
    EXPECT_TRUE(buffer.SetSize(3));
    EXPECT_EQ(buffer.GetSize(), 3u);
    // Shrinking to 3 leaves the position at 10, past the end; growing to 200000 raises capacity to
    // at least that.
    EXPECT_EQ(buffer.Tell(), 10u);  // the position is left alone
    EXPECT_TRUE(buffer.SetSize(200000));
    EXPECT_GE(buffer.GetCapacity(), 200000u);
}
}  // namespace
