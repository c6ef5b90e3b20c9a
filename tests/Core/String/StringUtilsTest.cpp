/*
 * Table-driven checks of the free string helpers: duration and byte-size text, splitting and
 * trimming, integer parsing and padding, and UTF-8/UTF-16 conversion. Several cases pin edge
 * inputs such as empty text, values at the integer limits, views that end before the data does,
 * and malformed byte sequences.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "String/StringUtils.h"

TEST(StringUtils, FormatDuration)
{
    struct Case { uint64_t m_Value; cv::DurationInput m_Input; const char* m_Text; };
    // Seconds are always printed, zero-valued larger units are skipped, and milliseconds appear
    // only for e_Milliseconds input. For example, 3725 seconds is 3600 + 120 + 5, giving "1 hour,
    // 2 minutes, 5 seconds", while 3600 drops the empty minutes. Days are not capped, and singular
    // forms are used for 1.
    const Case cases[] = {
        {0, cv::DurationInput::e_Seconds, "0 seconds"},
        {1, cv::DurationInput::e_Seconds, "1 second"},
        {61, cv::DurationInput::e_Seconds, "1 minute, 1 second"},
        {3600, cv::DurationInput::e_Seconds, "1 hour, 0 seconds"},
        {3725, cv::DurationInput::e_Seconds, "1 hour, 2 minutes, 5 seconds"},
        {90061, cv::DurationInput::e_Seconds, "1 day, 1 hour, 1 minute, 1 second"},
        {2 * 86400 + 2, cv::DurationInput::e_Seconds, "2 days, 2 seconds"},
        {86400ULL * 5000000000ULL, cv::DurationInput::e_Seconds, "5000000000 days, 0 seconds"},
        {61005, cv::DurationInput::e_Milliseconds, "1 minute, 1 second, 5 milliseconds"},
        {1001, cv::DurationInput::e_Milliseconds, "1 second, 1 millisecond"},
        {999, cv::DurationInput::e_Milliseconds, "0 seconds, 999 milliseconds"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Text);
        EXPECT_EQ(cv::FormatDuration(c.m_Value, c.m_Input), c.m_Text);
    }
}

TEST(StringUtils, FormatByteSize)
{
    struct Case { uint64_t m_Bytes; const char* m_Text; };
    // The unit changes at exact powers of 1024 and the value is shown with two decimals. So
    // 1048575 bytes, which is 1023.999 KB, rounds to "1024.00KB" instead of reaching MB. TB is the
    // largest unit, which is why UINT64_MAX shows as 16777216.00TB.
    const Case cases[] = {
        {0, "0.00B"},
        {512, "512.00B"},
        {1023, "1023.00B"},
        {1024, "1.00KB"},
        {1536, "1.50KB"},
        {1048575, "1024.00KB"},
        {1048576, "1.00MB"},
        {1073741824ULL, "1.00GB"},
        {1099511627775ULL, "1024.00GB"},
        {1099511627776ULL, "1.00TB"},
        {UINT64_MAX, "16777216.00TB"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Text);
        EXPECT_EQ(cv::FormatByteSize(c.m_Bytes), c.m_Text);
    }
}

TEST(StringUtils, EnsureTrailingSeparator)
{
    // Either slash counts as an existing separator whatever the requested one, and empty text
    // becomes just the separator.
    EXPECT_EQ(cv::EnsureTrailingSeparator("", '\\'), "\\");
    EXPECT_EQ(cv::EnsureTrailingSeparator("/srv/game/", '\\'), "/srv/game/");
    EXPECT_EQ(cv::EnsureTrailingSeparator("C:\\Game\\", '/'), "C:\\Game\\");
    EXPECT_EQ(cv::EnsureTrailingSeparator("/srv/game", '/'), "/srv/game/");
}

TEST(StringUtils, SplitAtFirst)
{
    struct Case { const char* m_Text; char m_Separator; const char* m_Before; const char* m_After; };
    // The return value is the text before the first separator, and the string keeps what follows
    // it; without a separator everything is returned and the string ends empty.
    const Case cases[] = {
        {"key=value=x", '=', "key", "value=x"},
        {"no separator", '=', "no separator", ""},
        {"=value", '=', "", "value"},
        {"key=", '=', "key", ""},
        {"", '&', "", ""},
        {"123&searchtext=", '&', "123", "searchtext="},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Text);
        std::string text = c.m_Text;
        EXPECT_EQ(cv::SplitAtFirst(text, c.m_Separator), c.m_Before);
        EXPECT_EQ(text, c.m_After);
    }
}

TEST(StringUtils, Split)
{
    using Pieces = std::vector<std::string>;
    struct Case { const char* m_Text; const char* m_Delimiters; uint32_t m_Flags; Pieces m_Pieces; };
    // The delimiter string is a set of single characters, and surrounding spaces are not trimmed
    // from pieces. Without SPLITFLAG_KeepEmpty empty pieces are dropped. With it, leading and
    // inner empty pieces stay but the trailing one does not, so "a,,b," gives a, "", b.
    const Case cases[] = {
        {"a,,b,", ",", 0, {"a", "b"}},
        {"a,,b,", ",", cv::SPLITFLAG_KeepEmpty, {"a", "", "b"}},
        {",,a", ",", 0, {"a"}},
        {",a", ",", cv::SPLITFLAG_KeepEmpty, {"", "a"}},
        {",", ",", cv::SPLITFLAG_KeepEmpty, {""}},
        {",,,", ",", 0, {}},
        {"", ",", 0, {}},
        {"", ",", cv::SPLITFLAG_KeepEmpty, {}},
        {"one", ",", 0, {"one"}},
        {"1 2;3", " ;", 0, {"1", "2", "3"}},
        {"123, 456 ,C:\\mods\\x.pak", ",", 0, {"123", " 456 ", "C:\\mods\\x.pak"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_Text << " flags " << c.m_Flags);
        // Starts non-empty to show that Split replaces the vector's contents rather than
        // appending.
        Pieces pieces = {"left over"};
        EXPECT_EQ(cv::Split(c.m_Text, c.m_Delimiters, pieces, c.m_Flags), c.m_Pieces.size());
        EXPECT_EQ(pieces, c.m_Pieces);
    }
}

TEST(StringUtils, TrimAndTrimChars)
{
    EXPECT_EQ(cv::Trim("  a b \r\n"), "a b");
    // Only ASCII whitespace is trimmed; the byte 0xA0 stays.
    EXPECT_EQ(cv::Trim(" a\xA0"), "a\xA0");
    EXPECT_EQ(cv::Trim(" \t "), "");

    const char* pathSet = " \t\r\n\\/";
    // Any character from the set is removed from both ends until another character is met; inner
    // ones, like the '/' in "a/b", stay.
    EXPECT_EQ(cv::TrimChars("\\/ GameFolder/ \r\n", pathSet), "GameFolder");
    EXPECT_EQ(cv::TrimChars("a/b", pathSet), "a/b");
    EXPECT_EQ(cv::TrimChars("/\\ \t", pathSet), "");
    EXPECT_EQ(cv::TrimChars("", pathSet), "");
}

TEST(StringUtils, ReplaceChar)
{
    std::string text = "C:\\Game\\Server\\";
    // The count of replaced characters is returned, so a second pass over the converted text gives
    // 0.
    EXPECT_EQ(cv::ReplaceChar(text, '\\', '/'), 3u);
    EXPECT_EQ(text, "C:/Game/Server/");
    EXPECT_EQ(cv::ReplaceChar(text, '\\', '/'), 0u);
}

TEST(StringUtils, IntegersFollowStrtol)
{
    struct Case { const char* m_Text; bool m_IsInteger; uint32_t m_UInt32; };
    // Leading whitespace and a sign are accepted, but nothing may follow the digits, not even a
    // space, and hex or decimal points are rejected. The parsed value is cut to 32 bits: -12
    // becomes 0xFFFFFFF4, and 4294967296, which is 2^32, becomes 0.
    const Case cases[] = {
        {"12", true, 12},
        {" -12", true, 0xFFFFFFF4u},
        {"+7", true, 7},
        {"\t\n42", true, 42},
        {"12 ", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"-", false, 0},
        {"12a", false, 0},
        {"0x10", false, 0},
        {"1.5", false, 0},
        {"4294967295", true, 4294967295u},
        {"4294967296", true, 0},                            // converted to 32 bits
        {"99999999999999999999", true, 0xFFFFFFFFu},        // strtol saturates at LONG_MAX
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Text);
        EXPECT_EQ(cv::IsInteger(c.m_Text), c.m_IsInteger);
        uint32_t value = 12345;
        EXPECT_EQ(cv::ParseUInt32(c.m_Text, value), c.m_IsInteger);
        EXPECT_EQ(value, c.m_IsInteger ? c.m_UInt32 : 12345u);  // untouched on failure
    }
}

TEST(StringUtils, ToIntReadsALeadingNumberAndClamps)
{
    struct Case { const char* m_Text; int32_t m_Value; };
    // Unlike IsInteger, ToInt ignores trailing text. Results are clamped to the int32 range, and a
    // space between sign and digits gives 0.
    const Case cases[] = {
        {"123456", 123456},
        {"  -42abc", -42},
        {"+5", 5},
        {"abc", 0},
        {"", 0},
        {"- 5", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-99999999999", INT32_MIN},
        {"999999999999999999999999", INT32_MAX},
        {"-999999999999999999999999", INT32_MIN},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Text);
        EXPECT_EQ(cv::ToInt(c.m_Text), c.m_Value);
    }
    // The number stops at the view's end, not at a zero byte beyond it.
    const std::string buffer = "12345";
    EXPECT_EQ(cv::ToInt(std::string_view(buffer.data(), 2)), 12);
}

TEST(StringUtils, ToString)
{
    EXPECT_EQ(cv::ToString(0), "0");
    EXPECT_EQ(cv::ToString(UINT64_MAX), "18446744073709551615");
}

TEST(StringUtils, FormatPaddedNumberMatchesPrintf)
{
    struct Case { int32_t m_Value; uint32_t m_Width; };
    // Each expected string comes from snprintf with the matching %d, %Nd or %0Nd format, including
    // widths narrower than the number and INT32_MIN.
    const Case cases[] = {{42, 5}, {-42, 5}, {123456, 3}, {7, 0}, {0, 2}, {-1, 2}, {INT32_MIN, 0}, {INT32_MIN, 14}};
    for (const Case& c : cases)
    {
        for (cv::NumberPadding padding : {cv::NumberPadding::e_Spaces, cv::NumberPadding::e_Zeros})
        {
            std::string format = "%";
            if (padding == cv::NumberPadding::e_Zeros)
                format += "0";
            if (c.m_Width != 0)
                format += std::to_string(c.m_Width);
            format += "d";
            char expected[64];
            std::snprintf(expected, sizeof(expected), format.c_str(), c.m_Value);
            SCOPED_TRACE(format);
            EXPECT_EQ(cv::FormatPaddedNumber(c.m_Value, c.m_Width, padding), expected);
        }
    }
    // Zero padding goes after the minus sign, as in printf.
    EXPECT_EQ(cv::FormatPaddedNumber(-42, 5, cv::NumberPadding::e_Zeros), "-0042");
}

TEST(StringUtils, IsTrue)
{
    // Only these three exact spellings count as true; any other case, surrounding space or other
    // word is false.
    for (const char* text : {"True", "true", "1"})
        EXPECT_TRUE(cv::IsTrue(text)) << text;
    for (const char* text : {"TRUE", "yes", "", "0", "1 ", " true", "False"})
        EXPECT_FALSE(cv::IsTrue(text)) << text;
}

TEST(StringUtils, ByteStringConveniencesUseTheCharacterRules)
{
    EXPECT_TRUE(cv::StartsWithNoCase("ABCdef", "abc"));
    EXPECT_FALSE(cv::StartsWithNoCase("ab", "abc"));
    // The search ignores case, so "ID=" is found starting at byte 29.
    EXPECT_EQ(cv::FindNoCase("https://STEAMcommunity.com/x?ID=12", "id="), 29u);
    // As in cv::String, "&amp;" counts as one character, so the letters inside it are not matched.
    EXPECT_EQ(cv::FindNoCase("x&amp;y", "AMP"), std::string::npos);
    // The third argument is a start offset, so the match at 0 is passed over.
    EXPECT_EQ(cv::FindNoCase("abcABC", "abc", 1), 3u);
}

TEST(Utf, Utf8ToUtf16)
{
    struct Case { std::string m_Utf8; std::u16string m_Utf16; };
    // Malformed input becomes U+FFFD. A sequence cut short yields one replacement, while overlong
    // forms, encoded surrogates, values past U+10FFFF and the bytes 0xFE and 0xFF yield one per
    // byte. A byte that cannot continue a sequence starts a new character.
    const Case cases[] = {
        {"", u""},
        {"plain", u"plain"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},              // a surrogate pair
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"\x80", u"\uFFFD"},                              // stray continuation byte
        {"a\xC3", u"a\uFFFD"},                            // cut off at the end
        {"\xF0\x9F\x98", u"\uFFFD"},
        {"\xC3" "a", u"\uFFFD" u"a"},                     // the next character is not swallowed
        {"\xE2\x82" "ab", u"\uFFFD" u"ab"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                    // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},          // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
        {"\xFF\xFE", u"\uFFFD\uFFFD"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.m_Utf8));
        EXPECT_EQ(cv::Utf8ToUtf16(c.m_Utf8), c.m_Utf16);
    }
    // The bytes after the view would complete the sequence; they must not be read.
    const std::string buffer = "a\xE2\x82\xAC";
    EXPECT_EQ(cv::Utf8ToUtf16(std::string_view(buffer.data(), 3)), u"a\uFFFD");
}

TEST(Utf, Utf16ToUtf8)
{
    struct Case { std::u16string m_Utf16; std::string m_Utf8; };
    // Unpaired surrogates become U+FFFD, written as EF BF BD, and a zero unit is converted like
    // any other instead of ending the text.
    const Case cases[] = {
        {u"", ""},
        {u"plain", "plain"},
        {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        {u"a\xD800", "a\xEF\xBF\xBD"},                       // lone high surrogate at the end
        {u"\xDC00" u"b", "\xEF\xBF\xBD" "b"},                // lone low surrogate
        {u"\xD800" u"x", "\xEF\xBF\xBD" "x"},                // high surrogate without its partner
        {u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},       // a pair in the wrong order
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.m_Utf8));
        EXPECT_EQ(cv::Utf16ToUtf8(c.m_Utf16), c.m_Utf8);
    }
    const std::u16string buffer(u"a\U0001F600");
    // The view ends after the high surrogate, so the low surrogate beyond it is not used and the
    // lone half becomes U+FFFD.
    EXPECT_EQ(cv::Utf16ToUtf8(std::u16string_view(buffer.data(), 2)), "a\xEF\xBF\xBD");
}

TEST(Utf, ValidTextRoundTrips)
{
    const std::string text = "Game \xE2\x80\x94 Server \xC3\x9C\xC3\xA4 \xF0\x9F\x8E\xAE \xE6\x97\xA5\xE6\x9C\xAC";
    // Well-formed UTF-8 with two-, three- and four-byte characters survives a conversion to UTF-16
    // and back unchanged.
    EXPECT_EQ(cv::Utf16ToUtf8(cv::Utf8ToUtf16(text)), text);
}
