// What every stream does the same way over a file and over memory: lines,
// length-prefixed strings and copies between streams.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "IO/IOBuffer.h"
#include "IO/IOFile.h"
#include "Support/AssertionCapture.h"
#include "Support/TestSupport.h"
#include "String/String.h"

namespace
{
// Picks the backing store StreamOf builds; the tests loop over both values so one set of
// expectations covers memory and file streams alike.
enum class Kind
{
    e_Memory,
    e_File,
};

// A stream of either kind holding the given bytes, positioned at the start.
class StreamOf
{
public:
    StreamOf(Kind kind, const std::string& bytes)
    {
        if (kind == Kind::e_Memory)
        {
            auto buffer = std::make_unique<cv::IOBuffer>();
            buffer->Write(bytes.data(), bytes.size());
            // Rewinds so the first read sees the first written byte, the same as the file branch,
            // which opens at the start.
            buffer->Seek(0, cv::e_SeekFromStart);
            m_Stream = std::move(buffer);
            return;
        }
        test::WriteFile(m_Folder / "stream.bin", bytes);
        auto file = std::make_unique<cv::IOFile>();
        file->Open((m_Folder / "stream.bin").c_str(), cv::IOFILEFLAG_Read | cv::IOFILEFLAG_ExactPath);
        m_Stream = std::move(file);
    }
    cv::IOBase& operator*() { return *m_Stream; }
    cv::IOBase* operator->() { return m_Stream.get(); }

private:
    // Declared before m_Stream, so members are destroyed in reverse order and the open file is
    // closed before the temporary folder goes away.
    test::TempFolder m_Folder;
    std::unique_ptr<cv::IOBase> m_Stream;
};

// Reads lines until ReadLine returns false. dest carries one '#' sentinel past destSize that must
// survive each read, and the 1000-pass guard turns a read that never ends into a failed comparison
// instead of a hang.
std::vector<std::string> AllLines(cv::IOBase& stream, size_t destSize, bool keepLineBreaks)
{
    std::vector<std::string> lines;
    std::vector<char> dest(destSize + 1, '#');
    for (int guard = 0; guard < 1000 && stream.ReadLine(dest.data(), destSize, keepLineBreaks); ++guard)
    {
        EXPECT_EQ(dest[destSize], '#');  // nothing written past dest
        lines.emplace_back(dest.data());
    }
    return lines;
}

TEST(IOStream, ReadLine)
{
    // The 8191 x's put the '\r' at index 8191 and the '\n' at 8192, so the line break spans that
    // position.
    const std::string straddle = std::string(8191, 'x') + "\r\ny";
    const std::string longLine = std::string(20000, 'L') + "\nend";
    struct Case
    {
        std::string m_Bytes;
        size_t m_DestSize;
        bool m_Keep;
        std::vector<std::string> m_Lines;
    };
    // With dest size 4 a read holds three bytes plus the terminator, so "abcdef" comes back as
    // "abc" then "def". With keepLineBreaks the expected results show reads that do not stop at a
    // break: each '\r\n' or lone '\r' becomes '\n' and dest simply fills, so "ab\r\ncd" with size
    // 3 gives "ab", "\nc", "d".
    const Case cases[] = {
        {"a\r\nb", 100, false, {"a", "b"}},
        {"a\rb\nc\r\n", 100, false, {"a", "b", "c"}},
        {"a\n\nb\n", 100, false, {"a", "", "b"}},
        {"", 100, false, {}},
        {"a\r\nb\rc\n", 100, true, {"a\nb\nc\n"}},
        {"abcdef\ngh", 4, false, {"abc", "def", "gh"}},  // a line longer than dest goes on
        {"ab\r\ncd", 3, true, {"ab", "\nc", "d"}},
        {"abc", 1, false, {}},  // no room for a byte: nothing, and no endless loop
        {straddle, 9000, false, {std::string(8191, 'x'), "y"}},
        {longLine, 30000, false, {std::string(20000, 'L'), "end"}},
    };
    for (Kind kind : {Kind::e_Memory, Kind::e_File})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << (kind == Kind::e_File ? "file " : "memory ") << c.m_Bytes.substr(0, 12)
                                            << " dest " << c.m_DestSize);
            StreamOf stream(kind, c.m_Bytes);
            EXPECT_EQ(AllLines(*stream, c.m_DestSize, c.m_Keep), c.m_Lines);
            // Reaching the end of the data is not an error on either kind of stream.
            EXPECT_FALSE(stream->HasError());
        }
    }
}

TEST(IOStream, LengthPrefixedStrings)
{
    for (Kind kind : {Kind::e_Memory, Kind::e_File})
    {
        SCOPED_TRACE(kind == Kind::e_File ? "file" : "memory");
        cv::IOBuffer built;
        built.WriteString("short");
        // 70000 bytes is more than 65535, so the round trip shows the length prefix is not limited
        // to 16 bits.
        built.WriteString(std::string(70000, 'w'));
        built.WriteString("");
        built.WriteString(std::string("cut\0here", 8));
        // Thirteen bytes cannot fit the 10-byte buffer used below, and that is what makes that
        // read fail.
        built.WriteString("toolongforten");
        built.WriteString("next");
        StreamOf stream(kind, std::string(reinterpret_cast<const char*>(built.GetData()), built.GetSize()));

        std::string text;
        EXPECT_TRUE(stream->ReadString(text));
        EXPECT_EQ(text, "short");
        EXPECT_TRUE(stream->ReadString(text));
        EXPECT_EQ(text, std::string(70000, 'w'));
        EXPECT_TRUE(stream->ReadString(text));
        EXPECT_EQ(text, "");
        EXPECT_TRUE(stream->ReadString(text));
        EXPECT_EQ(text, "cut");  // a stored zero ends the text

        char small[10];
        std::memset(small, '#', sizeof(small));
        {
            test::AssertionCapture reported;
            // The read returns false and reports the failed size check, which AssertionCapture
            // collects.
            EXPECT_FALSE(stream->ReadString(small, sizeof(small)));
            EXPECT_EQ(reported.Reported(), std::vector<std::string>{"nLength < nDestSize"});
        }
        // The string that did not fit is skipped; the next one reads normally.
        EXPECT_TRUE(stream->ReadString(small, sizeof(small)));
        EXPECT_STREQ(small, "next");
        EXPECT_FALSE(stream->HasError());

        // Nothing left: no length to read is a failure, not an empty string.
        text = "unchanged";
        EXPECT_FALSE(stream->ReadString(text));
        EXPECT_EQ(text, "unchanged");
    }
}

TEST(IOStream, EngineStrings)
{
    cv::IOBuffer buffer;
    EXPECT_TRUE(buffer.WriteString(std::string("caf\xC3\xA9")));
    EXPECT_TRUE(buffer.WriteString("second"));
    // WriteText adds no length prefix; with true it also writes a terminating zero, so the three
    // bytes a, zero, b come back below as four.
    EXPECT_TRUE(buffer.WriteText(cv::String(std::string("a\0b", 3)), true));
    buffer.Seek(0, cv::e_SeekFromStart);
    cv::String text;
    EXPECT_TRUE(buffer.ReadString(text));
    EXPECT_EQ(text.Get(), "caf\xC3\xA9");
    EXPECT_EQ(buffer.ReadString().Get(), "second");
    char rest[5] = {};
    EXPECT_EQ(buffer.Read(rest, 5), 4u);
    EXPECT_EQ(std::string(rest, 4), std::string("a\0b\0", 4));
    EXPECT_EQ(buffer.ReadString().Get(), "");  // nothing left
}

TEST(IOStream, LongStringClaimingMoreThanTheStreamHolds)
{
    cv::IOBuffer built;
    // A length prefix of 100000 followed by just three bytes: the read fails, sets the error flag
    // and leaves text as it was.
    built.WriteUInt32(100000);
    built.Write("few", 3);
    built.Seek(0, cv::e_SeekFromStart);
    std::string text = "unchanged";
    EXPECT_FALSE(built.ReadString(text));
    EXPECT_TRUE(built.HasError());
    EXPECT_EQ(text, "unchanged");
}

TEST(IOStream, CopyAllFromRestoresTheSourcePosition)
{
    const std::string bytes = std::string(40000, 'a') + "tail";
    for (Kind kind : {Kind::e_Memory, Kind::e_File})
    {
        // fromStart true copies the whole source and false copies from the current position, 100.
        // Either way the source is put back at 100, and the copy lands after the target's "head:",
        // so the target's own contents are kept.
        for (bool fromStart : {true, false})
        {
            SCOPED_TRACE(testing::Message() << (kind == Kind::e_File ? "file " : "memory ") << fromStart);
            StreamOf source(kind, bytes);
            source->Seek(100, cv::e_SeekFromStart);
            cv::IOBuffer target;
            target.WriteText("head:");
            EXPECT_TRUE(target.CopyAllFrom(*source, fromStart));
            EXPECT_EQ(source->Tell(), 100u);
            const std::string copied(reinterpret_cast<const char*>(target.GetData()), target.GetSize());
            EXPECT_EQ(copied, "head:" + (fromStart ? bytes : bytes.substr(100)));
        }
    }

    // Memory into a file.
    test::TempFolder folder;
    cv::IOBuffer memory;
    memory.Write(bytes.data(), bytes.size());
    cv::IOFile file;
    ASSERT_TRUE(file.Open((folder / "copy.bin").c_str(), cv::IOFILEFLAG_Write | cv::IOFILEFLAG_Create | cv::IOFILEFLAG_ExactPath));
    EXPECT_TRUE(file.CopyAllFrom(memory, true));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(test::ReadFile(folder / "copy.bin"), bytes);
}

TEST(IOStream, CopiesBetweenStreamsCount)
{
    for (Kind kind : {Kind::e_Memory, Kind::e_File})
    {
        SCOPED_TRACE(kind == Kind::e_File ? "file" : "memory");
        StreamOf source(kind, std::string(20000, 'c') + "end");
        cv::IOBuffer target;
        // The source holds 20003 bytes. After CopyFrom takes 20001, the position is two short of
        // the end, and the next two calls depend on that.
        EXPECT_EQ(target.CopyFrom(*source, 20001), 20001u);
        EXPECT_EQ(target.ReadFrom(*source, 10), 2u);  // only two bytes were left
        EXPECT_EQ(target.GetSize(), 20003u);
        EXPECT_EQ(source->WriteTo(target, 5), 0u);  // nothing left to move

        StreamOf again(kind, "0123456789");
        cv::IOBuffer out;
        // CopyTo advances the source like WriteTo does: 4 bytes and then 3 more give "0123456",
        // not the first bytes twice.
        EXPECT_EQ(again->CopyTo(out, 4), 4u);
        EXPECT_EQ(again->WriteTo(out, 3), 3u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize()), "0123456");
    }
}

TEST(IOStream, ReadToNewBuffer)
{
    cv::IOBuffer source;
    source.Write("abcdef", 6);
    source.Seek(0, cv::e_SeekFromStart);
    uint64_t count = 99;
    // A size of 0 allocates nothing, returns null and still sets the count to 0.
    EXPECT_EQ(cv::ReadToNewBuffer(source, 0, &count), nullptr);
    EXPECT_EQ(count, 0u);

    void* whole = cv::ReadToNewBuffer(source, 4, &count);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::string(static_cast<char*>(whole), 4), "abcd");
    // The returned buffer is 16-byte aligned and is released with FreeBuffer.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(whole) % 16, 0u);
    cv::FreeBuffer(whole);

    // Only two bytes remain after the first read took four, so a request for 10 returns those two
    // with count 2.
    void* partial = cv::ReadToNewBuffer(source, 10, &count);
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::string(static_cast<char*>(partial), 2), "ef");
    cv::FreeBuffer(partial);

    source.Seek(0, cv::e_SeekFromStart);
    EXPECT_EQ(cv::ReadToNewBuffer(source, 10, nullptr), nullptr);  // short read without a count: freed
}
}  // namespace
