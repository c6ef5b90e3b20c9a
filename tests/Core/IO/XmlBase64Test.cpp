/*
 * Checks the XML and Base64 writers that append to an IOBuffer. Base64 output is split into
 * CRLF-ended lines and bounded by a size limit that is checked before anything is read. The XML
 * helpers escape or filter bytes, wrap formatted text in elements and cut long text with a marker.
 */
#include <gtest/gtest.h>

#include <string>

#include "IO/IOBuffer.h"

namespace
{
// Builds the string from GetData and GetSize, so the buffer's read position does not matter.
std::string Contents(cv::IOBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
}

std::string Repeat(const std::string& part, size_t times)
{
    std::string text;
    for (size_t i = 0; i < times; ++i)
        text += part;
    return text;
}

TEST(WriteBase64, LinesAndPadding)
{
    struct Case
    {
        std::string m_In;
        std::string m_Out;
    };
    // Each 3 input bytes become 4 characters, and each 57-byte line becomes 76 characters plus
    // CRLF. A last group of 1 or 2 bytes is padded with "==" or "=". Empty input writes nothing,
    // not even a line break.
    const Case cases[] = {
        {"", ""},
        {"f", "Zg==\r\n"},
        {"fo", "Zm8=\r\n"},
        {"foo", "Zm9v\r\n"},
        {std::string("\0\xff\xfe", 3), "AP/+\r\n"},
        {Repeat("Man", 19), Repeat("TWFu", 19) + "\r\n"},                  // 57 bytes: exactly one line
        {Repeat("Man", 19) + "M", Repeat("TWFu", 19) + "\r\nTQ==\r\n"},  // 58 bytes: a second line
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_In.size());
        cv::IOBuffer src;
        src.Write(c.m_In.data(), c.m_In.size());
        src.Seek(0, cv::e_SeekFromStart);
        cv::IOBuffer out;
        // The 1 MiB limit is far above any output here, so only the encoding is under test.
        EXPECT_TRUE(cv::WriteBase64(out, src, c.m_In.size(), 1u << 20));
        EXPECT_EQ(Contents(out), c.m_Out);
    }
}

TEST(WriteBase64, TakesOnlyTheBytesAskedForAndRespectsTheLimit)
{
    cv::IOBuffer src;
    src.Write("abcdef", 6);
    src.Seek(0, cv::e_SeekFromStart);
    cv::IOBuffer out;
    EXPECT_TRUE(cv::WriteBase64(out, src, 1, 100));
    EXPECT_EQ(Contents(out), "YQ==\r\n");
    EXPECT_EQ(src.Tell(), 1u);  // the rest is still there to read
    EXPECT_EQ(src.ReadUInt8(), 'b');

    // 57 bytes need 78 characters by the estimate; 77 is too little and writes nothing.
    cv::IOBuffer big;
    big.Write(Repeat("Man", 19).data(), 57);
    big.Seek(0, cv::e_SeekFromStart);
    cv::IOBuffer limited;
    EXPECT_FALSE(cv::WriteBase64(limited, big, 57, 77));
    EXPECT_EQ(limited.GetSize(), 0u);
    // The refused call consumed no source bytes, so the retry with 78 sees all 57.
    EXPECT_EQ(big.Tell(), 0u);
    EXPECT_TRUE(cv::WriteBase64(limited, big, 57, 78));

    // A source with fewer bytes than asked for is a failure.
    cv::IOBuffer shortSource;
    shortSource.Write("ab", 2);
    shortSource.Seek(0, cv::e_SeekFromStart);
    cv::IOBuffer out2;
    EXPECT_FALSE(cv::WriteBase64(out2, shortSource, 3, 100));
}

TEST(WriteXml, EscapingAndNames)
{
    struct Case
    {
        const char* m_In;
        const char* m_Escaped;
        const char* m_Name;
    };
    // Escaping turns &, < and > into references, keeps tab, CR, LF and quotes, and drops other
    // control bytes and non-ASCII bytes. Names keep only letters, digits, '-', '.' and '@', so
    // "Ab-9.@_ !x\"'" becomes "Ab-9.@x".
    const Case cases[] = {
        {"a<b&c>", "a&lt;b&amp;c&gt;", "abc"},
        {"x\ty\r\n", "x\ty\r\n", "xy"},
        {"caf\xC3\xA9", "caf", "caf"},  // bytes above 126 do not survive
        {"\x01\x08~\x7F", "~", ""},
        {"\x1B[31mred\x0B\x0C\x0E\x1F", "[31mred", "31mred"},  // control characters XML 1.0 forbids
        {"Ab-9.@_ !x\"'", "Ab-9.@_ !x\"'", "Ab-9.@x"},
        {"", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_In);
        cv::IOBuffer escaped;
        EXPECT_TRUE(cv::WriteXmlEscaped(escaped, c.m_In));
        EXPECT_EQ(Contents(escaped), c.m_Escaped);
        cv::IOBuffer name;
        EXPECT_TRUE(cv::WriteXmlName(name, c.m_In));
        EXPECT_EQ(Contents(name), c.m_Name);
    }
}

TEST(WriteXml, ElementsAndTexts)
{
    cv::IOBuffer out;
    // The body is printf-formatted, then escaped, and wrapped with CRLF before the opening tag and
    // after the closing one; %.1f rounds 2.75 to 2.8.
    EXPECT_TRUE(cv::WriteXmlElement(out, "Report", "%s=%d %.1f%%", "a<b", 5, 2.75));
    EXPECT_EQ(Contents(out), "\r\n<Report>a&lt;b=5 2.8%</Report>\r\n");

    cv::IOBuffer nothing;
    EXPECT_TRUE(cv::WriteXmlElement(nothing, "Empty", ""));
    EXPECT_TRUE(cv::WriteXmlElement(nothing, "Null", nullptr));
    // An empty or null format writes no element at all, not even empty tags.
    EXPECT_EQ(nothing.GetSize(), 0u);

    struct Case
    {
        size_t m_Length;
        std::string m_Body;
    };
    // 16383 bytes pass whole. From 16384 on, both writers keep the first 16383 and append "(...)".
    const Case cases[] = {
        {16383, std::string(16383, 'x')},
        {16384, std::string(16383, 'x') + "(...)"},
        {40000, std::string(16383, 'x') + "(...)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Length);
        const std::string text(c.m_Length, 'x');
        cv::IOBuffer element;
        EXPECT_TRUE(cv::WriteXmlElement(element, "T", "%s", text));
        EXPECT_EQ(Contents(element), "\r\n<T>" + c.m_Body + "</T>\r\n");
        cv::IOBuffer plain;
        EXPECT_TRUE(cv::WriteXmlText(plain, "%s", text));
        EXPECT_EQ(Contents(plain), c.m_Body);
    }

    // A format the formatter refuses gives the marker instead of a crash.
    cv::IOBuffer broken;
    EXPECT_TRUE(cv::WriteXmlText(broken, "100%"));
    EXPECT_EQ(Contents(broken), "(...)");
}
}  // namespace
