#include <gtest/gtest.h>

#include <string>

#include "String/String.h"
#include "String/TextCharacter.h"
#include "Support/AssertionCapture.h"

namespace
{
constexpr size_t npos = cv::String::npos;
}

TEST(TextCharacter, ReadsReferencesAndUtf8Sequences)
{
    struct Case { const char* m_Text; uint32_t m_Value; size_t m_Length; };
    const Case cases[] = {
        {"a", 'a', 1},
        {"&amp;x", '&', 5},
        {"&gt;", '>', 4},
        {"&lt;", '<', 4},
        {"&quot;", '"', 6},
        {"&nbsp;", 160, 6},
        {"&mdash;", 8212, 7},
        {"&#8212;", 8212, 7},
        {"&#1234567890;", 1234567890, 13},  // ten digits: the longest numeric reference
        {"&#12345678901;", '&', 1},         // eleven digits are not a reference
        {"&#0;", '&', 1},                   // value 0 is not a reference
        {"&#;", '&', 1},
        {"&AMP;", '&', 1},                  // names compare case-sensitively
        {"&amp", '&', 1},                   // no ';'
        {"&bogus;", '&', 1},
        {"&", '&', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\x80", 0x80, 1},                  // stray continuation byte
        {"\xE2\x82", 0x82, 2},              // cut short by the end: only the bytes there
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Text);
        const cv::TextCharacter character = cv::ReadCharacter(c.m_Text, 0);
        EXPECT_EQ(character.m_Value, c.m_Value);
        EXPECT_EQ(character.m_Length, c.m_Length);
    }
}

TEST(TextCharacter, NeverReadsPastTheEndOfAView)
{
    // The bytes after the view would complete the sequence; they must not be used.
    const std::string buffer = "x\xE2\x82\xAC&amp;";
    const cv::TextCharacter cut = cv::ReadCharacter(std::string_view(buffer.data(), 2), 1);
    EXPECT_EQ(cut.m_Length, 1u);
    EXPECT_EQ(cut.m_Value, 2u);  // the lead byte's own bits
    const cv::TextCharacter reference = cv::ReadCharacter(std::string_view(buffer.data(), 8), 4);
    EXPECT_EQ(reference.m_Length, 1u);  // "&amp" without its ';' is a plain '&'
}

TEST(TextCharacter, AlignsPositionsToCharacterStarts)
{
    struct Case { const char* m_Text; size_t m_Position; size_t m_Start; };
    const Case cases[] = {
        {"x&amp;y", 1, 1},
        {"x&amp;y", 3, 1},
        {"x&amp;y", 5, 1},                     // on the ';'
        {"x&amp;y", 6, 6},
        {"a;&#1234567890;", 14, 2},            // the far end of the longest reference
        {"&amp;amp;", 6, 6},                   // plain text after a ';': not inside a reference
        {"a\xE2\x82\xAC", 3, 1},
        {"a\xE2\x82\xAC", 2, 1},
        {"a\xC3\xA9\x80", 3, 3},               // beyond what the lead byte covers
        {"a\x80\x80\x80", 3, 3},               // stray continuation bytes stay
        {"\xF0\x9F\x98\x80", 3, 0},
        {"abc", 7, 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_Text << " @" << c.m_Position);
        EXPECT_EQ(cv::AlignToCharacterStart(c.m_Text, c.m_Position), c.m_Start);
    }
}

TEST(String, FindCountsReferencesAsOneCharacter)
{
    struct Case
    {
        const char* m_Text;
        const char* m_Needle;
        size_t m_Start;
        size_t m_End;
        size_t m_NeedleLength;
        bool m_NoCase;
        size_t m_Found;
    };
    const Case cases[] = {
        {"x&amp;y", "&", 0, npos, npos, false, 1},
        {"x&amp;y", "amp", 0, npos, npos, false, npos},
        {"x&amp;y", "&amp;", 0, npos, npos, false, 1},
        {"x&amp;y", "&y", 0, npos, npos, false, 1},
        {"x&amp;y", "y", 0, npos, npos, false, 6},
        {"x&amp;y", "&", 3, npos, npos, false, 1},    // start inside the reference moves back
        {"x&#38;y", "&amp;", 0, npos, npos, false, 1},
        {"a\xC3\xA9z", "\xC3\xA9", 2, npos, npos, false, 1},
        {"a\x80\x80" "a", "a", 2, npos, npos, false, 3},
        {"abc", "", 2, npos, npos, false, 0},         // an empty needle is at 0
        {"abc", "", 9, npos, npos, false, 0},
        {"abc", "c", 4, npos, npos, false, npos},     // start past the end
        {"abc", "c", 3, npos, npos, false, npos},
        {"abcabc", "a", 2, 1, npos, false, npos},     // end before start
        {"abcabc", "a", 1, npos, npos, false, 3},
        {"abcdef", "def", 0, 5, npos, false, npos},   // the match must end before end
        {"abcdef", "def", 0, 6, npos, false, 3},
        {"abcdef", "cdxx", 0, npos, 2, false, 2},     // only needleLength bytes of the needle
        {"aab", "ab", 0, npos, npos, false, 1},       // restart after a partial match
        {"ababc", "abc", 0, npos, npos, false, 2},
        {"Hello World", "WORLD", 0, npos, npos, false, npos},
        {"Hello World", "WORLD", 0, npos, npos, true, 6},
        {"Tom &amp; Jerry", "& JER", 0, npos, npos, true, 4},
        {"[ServerSettings]\nRCONEnabled=True", "rconenabled=", 0, npos, npos, true, 17},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_Text << " / " << c.m_Needle << " @" << c.m_Start);
        const cv::String text(c.m_Text);
        const size_t found = c.m_NoCase ? text.FindNoCase(c.m_Needle, c.m_Start, c.m_End, c.m_NeedleLength)
                                        : text.Find(c.m_Needle, c.m_Start, c.m_End, c.m_NeedleLength);
        EXPECT_EQ(found, c.m_Found);
    }
}

TEST(String, StartsWithNoCaseLooksOnlyAsFarAsThePrefix)
{
    struct Case { const char* m_Text; const char* m_Prefix; bool m_Starts; };
    const Case cases[] = {
        {"ABCdef", "abc", true},
        {"abcd", "abc", true},
        {"abc", "abc", true},
        {"ab", "abc", false},
        {"abd", "abc", false},
        {"", "", true},
        {"x", "", true},
        {"", "a", false},
        {"/SRV/Game/Server.exe", "/srv/game/", true},
        {"Tom & Jerry", "TOM &amp; j", true},
        {"Tom &amp; Jerry", "tom &amp; j", true},
        // Only the prefix's 7 bytes are looked at, and "&am" is no reference.
        {"Tom &amp; Jerry", "tom & j", false},
        {"Tom & Jerry", "TOM &AMP; ", false},   // names are case-sensitive
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_Text << " / " << c.m_Prefix);
        EXPECT_EQ(cv::String(c.m_Text).StartsWithNoCase(c.m_Prefix), c.m_Starts);
    }
}

TEST(String, EqualsIsByteWiseAndReportsNull)
{
    const cv::String text("Abc");
    EXPECT_TRUE(text.Equals("Abc"));
    EXPECT_FALSE(text.Equals("abc"));
    EXPECT_TRUE(text.NotEquals("abc"));
    EXPECT_FALSE(text.NotEquals("Abc"));

    test::AssertionCapture capture;
    EXPECT_FALSE(text.Equals(nullptr));
    EXPECT_TRUE(text.NotEquals(nullptr));
    EXPECT_EQ(capture.Reported(), (std::vector<std::string>{"( pzString != NULL )", "( pzString != NULL )"}));
}

TEST(String, TrimStopsAtBytesAbove0x7F)
{
    struct Case { const char* m_Text; const char* m_Trimmed; };
    const Case cases[] = {
        {"  a b \r\n", "a b"},
        {"a\xA0", "a\xA0"},
        {"\xA0 a \xA0", "\xA0 a \xA0"},
        {"\t\v\fx\f", "x"},
        {"   ", ""},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Text);
        cv::String text(c.m_Text);
        text.Trim();
        EXPECT_EQ(text.Get(), c.m_Trimmed);
    }
}

TEST(String, FormatProducesLongTextsWhole)
{
    // Around the sizes where a fixed first buffer would have to give way to a bigger one.
    for (size_t length : {size_t(0), size_t(4095), size_t(4096), size_t(8191), size_t(8192), size_t(10000)})
    {
        SCOPED_TRACE(length);
        const std::string filler(length, 'x');
        cv::String text;
        ASSERT_TRUE(text.Format("<%s>", filler));
        EXPECT_EQ(text.Get(), "<" + filler + ">");
    }
    EXPECT_EQ(cv::String::FormatString("%05d|%s|%.2f|%u", 42, "abc", 1.5, 7u).Get(), "00042|abc|1.50|7");
}

TEST(String, AppendFormatAddsToTheEnd)
{
    cv::String text("Server Uptime: ");
    ASSERT_TRUE(text.AppendFormat("%s", "1 day"));
    ASSERT_TRUE(text.AppendFormat(", %d%%", 5));
    EXPECT_EQ(text.Get(), "Server Uptime: 1 day, 5%");
    ASSERT_TRUE(text.Format("%s", "new"));
    EXPECT_EQ(text.Get(), "new");
}

TEST(String, ImpossibleFormatsEndAndLeaveTheTextAlone)
{
    cv::String text("before");
    EXPECT_FALSE(text.Format("%d %d", 1));      // missing argument
    EXPECT_FALSE(text.Format("%d", "text"));    // argument of the wrong kind
    EXPECT_FALSE(text.AppendFormat("50%"));     // cut-off conversion
    EXPECT_EQ(text.Get(), "before");
    EXPECT_TRUE(cv::String::FormatString("%d %d", 1).IsEmpty());

    test::AssertionCapture capture;
    EXPECT_FALSE(text.Format(nullptr));
    EXPECT_FALSE(text.AppendFormat(nullptr, 1));
    EXPECT_EQ(text.Get(), "before");
    EXPECT_EQ(capture.Reported(), (std::vector<std::string>{"( pzFormat != NULL )", "( pzFormat != NULL )"}));
}

TEST(String, FormatEndsAtAZeroByte)
{
    cv::String text;
    ASSERT_TRUE(text.Format("a%cb", 0));
    EXPECT_EQ(text.Get(), "a");
}

TEST(String, ConvertsFromAndToUtf16)
{
    const cv::String fromWide(u"Gr\u00FC\u00DFe \u20AC \U0001F600");
    EXPECT_EQ(fromWide.Get(), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80");
    EXPECT_EQ(fromWide.ToWide(), u"Gr\u00FC\u00DFe \u20AC \U0001F600");

    // Conversion stops at a zero unit, also inside a longer view.
    const std::u16string withZero(u"ab\0cd", 5);
    EXPECT_EQ(cv::String(std::u16string_view(withZero)).Get(), "ab");
    EXPECT_TRUE(cv::String(static_cast<const char16_t*>(nullptr)).IsEmpty());
    EXPECT_TRUE(cv::String(static_cast<const char*>(nullptr)).IsEmpty());

    // A lone surrogate at the end is not paired with whatever lies beyond it.
    const std::u16string buffer(u"a\xD83D\xDE00");
    EXPECT_EQ(cv::String(std::u16string_view(buffer.data(), 2)).Get(), "a\xEF\xBF\xBD");
}
