/*
 * Implements the StringUtils helpers on plain byte strings. Number parsing goes through one
 * strtol-like reader, ReadDecimal, which works on views without a closing zero byte and saturates
 * at the 64-bit limits; IsInteger, ParseUInt32 and ToInt differ in how much of the text it must
 * consume and in how they narrow the value. The UTF-8 and UTF-16 conversions decode one code point
 * at a time and re-encode it with AppendUtf16 or AppendUtf8, turning whatever cannot be decoded
 * into U+FFFD. Case-insensitive searching is passed on to the character-wise functions of
 * TextCharacter.
 */
#include "String/StringUtils.h"

#include <cstdio>
#include <limits>

#include "String/TextCharacter.h"

namespace cv
{
namespace
{
bool IsAsciiSpace(char c)
{
    // The C locale's isspace; bytes of 0x80 and above are never white space here.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* Plural(uint64_t count, const char* singular, const char* plural)
{
    return count == 1 ? singular : plural;
}

void AppendCount(std::string& text, uint64_t count, const char* singular, const char* plural)
{
    // A count of 1 takes the singular, every other count takes the plural, so 0 gives "0 seconds".
    text += std::to_string(count);
    text += Plural(count, singular, plural);
}

// strtol with base 10 on a text that need not end in a zero byte: white space, a
// sign, digits. Returns how many bytes it read, 0 when there are no digits; the value
// saturates at the 64-bit limits as strtol's does.
size_t ReadDecimal(std::string_view text, int64_t& value)
{
    size_t at = 0;
    while (at < text.size() && IsAsciiSpace(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
    {
        negative = text[at] == '-';
        ++at;
    }
    const size_t firstDigit = at;
    // Accumulated as a negative number: its range holds the most negative value.
    int64_t accumulated = 0;
    bool saturated = false;
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
    {
        const int digit = text[at] - '0';
        // Once another digit would go below the lowest value, the value stops growing. This check
        // keeps accumulated * 10 - digit from overflowing, and the remaining digits are still
        // consumed, so the returned length covers all of them.
        if (accumulated < (lowest + digit) / 10)
            saturated = true;
        else
            accumulated = accumulated * 10 - digit;
        ++at;
    }
    // A text with only white space or a sign, such as " -", reads nothing, returns 0 and leaves
    // value untouched.
    if (at == firstDigit)
        return 0;
    // A positive result negates the accumulated value. The negation of lowest does not fit, so
    // 9223372036854775808 and anything larger become the 64-bit maximum; a negative overflow
    // becomes lowest.
    if (negative)
        value = saturated ? lowest : accumulated;
    else if (saturated || accumulated == lowest)
        value = std::numeric_limits<int64_t>::max();
    else
        value = -accumulated;
    return at;
}

void AppendUtf16(std::u16string& out, uint32_t codePoint)
{
    // Above 0xFFFF a code point becomes a surrogate pair. U+1F600 minus 0x10000 is 0xF600, whose
    // top ten bits give 0xD83D and whose low ten bits give 0xDE00.
    if (codePoint > 0xFFFF)
    {
        codePoint -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (codePoint >> 10));
        out += static_cast<char16_t>(0xDC00 | (codePoint & 0x3FF));
    }
    else
    {
        out += static_cast<char16_t>(codePoint);
    }
}

void AppendUtf8(std::string& out, uint32_t codePoint)
{
    // Uses one to four bytes depending on the range. For example, U+00E9 takes two bytes: 0xC0 | 3
    // = 0xC3, then 0x80 | 0x29 = 0xA9.
    if (codePoint < 0x80)
    {
        out += static_cast<char>(codePoint);
    }
    else if (codePoint < 0x800)
    {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    else if (codePoint < 0x10000)
    {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

constexpr uint32_t REPLACEMENT_Character = 0xFFFD;

struct Utf8Lead
{
    size_t m_Continuations;  // bytes that follow the lead
    uint8_t m_SecondLow;     // allowed range of the byte after the lead: rules out
    uint8_t m_SecondHigh;    // overlong forms, surrogates and values past U+10FFFF
    // The payload bits the lead byte itself carries, to which each continuation byte adds six.
    uint32_t m_Bits;
};

bool ReadUtf8Lead(uint8_t lead, Utf8Lead& out)
{
    // Leads 0x80 to 0xC1 and leads from 0xF5 up are refused. An accepted lead keeps its low 5, 4
    // or 3 bits, depending on how many bytes its sequence has.
    if (lead >= 0xC2 && lead <= 0xDF)
        out = {1, 0x80, 0xBF, lead & 0x1Fu};
    else if (lead == 0xE0)
        out = {2, 0xA0, 0xBF, lead & 0x0Fu};
    else if (lead == 0xED)
        out = {2, 0x80, 0x9F, lead & 0x0Fu};
    else if (lead >= 0xE1 && lead <= 0xEF)
        out = {2, 0x80, 0xBF, lead & 0x0Fu};
    else if (lead == 0xF0)
        out = {3, 0x90, 0xBF, lead & 0x07u};
    else if (lead >= 0xF1 && lead <= 0xF3)
        out = {3, 0x80, 0xBF, lead & 0x07u};
    else if (lead == 0xF4)
        out = {3, 0x80, 0x8F, lead & 0x07u};
    else
        return false;
    return true;
}

// Decodes the sequence at position and moves position past it. A malformed or cut-off
// sequence gives U+FFFD and consumes only its valid beginning, so the byte that broke
// it is read again as the start of the next character.
uint32_t DecodeUtf8(std::string_view text, size_t& position)
{
    // Precondition: position is inside text. This step always consumes at least the lead byte.
    const uint8_t lead = static_cast<uint8_t>(text[position++]);
    if (lead < 0x80)
        return lead;
    Utf8Lead form;
    if (!ReadUtf8Lead(lead, form))
        return REPLACEMENT_Character;
    uint32_t codePoint = form.m_Bits;
    for (size_t i = 0; i < form.m_Continuations; ++i)
    {
        // A sequence cut off by the end of the text gives U+FFFD, and the bytes read so far stay
        // consumed.
        if (position >= text.size())
            return REPLACEMENT_Character;
        const uint8_t byte = static_cast<uint8_t>(text[position]);
        const uint8_t low = i == 0 ? form.m_SecondLow : 0x80;
        const uint8_t high = i == 0 ? form.m_SecondHigh : 0xBF;
        // A byte outside the allowed range is left unconsumed. For 0xE2 followed by 'A' the result
        // is U+FFFD, and 'A' is decoded next.
        if (byte < low || byte > high)
            return REPLACEMENT_Character;
        codePoint = (codePoint << 6) | (byte & 0x3F);
        ++position;
    }
    return codePoint;
}
}  // namespace

std::string FormatDuration(uint64_t value, DurationInput input)
{
    // Milliseconds are first reduced to whole seconds, and their remainder is appended at the end.
    // 90061 seconds gives "1 day, 1 hour, 1 minute, 1 second", and 1500 milliseconds gives "1
    // second, 500 milliseconds".
    const uint64_t seconds = input == DurationInput::e_Milliseconds ? value / 1000 : value;
    const uint64_t days = seconds / 86400;
    const uint64_t hours = (seconds % 86400) / 3600;
    const uint64_t minutes = (seconds % 3600) / 60;
    std::string text;
    if (days != 0)
        AppendCount(text, days, " day, ", " days, ");
    if (hours != 0)
        AppendCount(text, hours, " hour, ", " hours, ");
    if (minutes != 0)
        AppendCount(text, minutes, " minute, ", " minutes, ");
    AppendCount(text, seconds % 60, " second", " seconds");
    if (input == DurationInput::e_Milliseconds)
    {
        text += ", ";
        AppendCount(text, value % 1000, " millisecond", " milliseconds");
    }
    return text;
}

std::string FormatByteSize(uint64_t bytes)
{
    struct Unit
    {
        uint64_t m_Limit;
        uint64_t m_Divisor;
        const char* m_Name;
    };
    // A row applies while bytes is below its limit. 1536 is the first value to pass 1024, falls in
    // the KB row and prints as "1.50KB".
    static const Unit units[] = {
        {1024ULL, 1ULL, "B"},
        {1048576ULL, 1024ULL, "KB"},
        {1073741824ULL, 1048576ULL, "MB"},
        {1099511627776ULL, 1073741824ULL, "GB"},
    };
    // This is the fallback when no limit is reached: 1 TiB and above is shown in TB, and there is
    // no larger unit.
    uint64_t divisor = 1099511627776ULL;
    const char* name = "TB";
    for (const Unit& unit : units)
    {
        if (bytes < unit.m_Limit)
        {
            divisor = unit.m_Divisor;
            name = unit.m_Name;
            break;
        }
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%.2f%s", static_cast<double>(bytes) / static_cast<double>(divisor), name);
    return text;
}

std::string EnsureTrailingSeparator(std::string_view path, char separator)
{
    std::string result(path);
    // Either slash counts as a separator whatever separator is passed in, and an empty path
    // becomes just the separator.
    if (result.empty() || (result.back() != '/' && result.back() != '\\'))
        result += separator;
    return result;
}

std::string SplitAtFirst(std::string& text, char separator)
{
    const size_t at = text.find(separator);
    std::string before;
    if (at == std::string::npos)
    {
        // The swap hands back the whole content and leaves text empty.
        before.swap(text);
        return before;
    }
    // For "a=b=c" split at '=', this returns "a" and leaves "b=c" in text.
    before = text.substr(0, at);
    text.erase(0, at + 1);
    return before;
}

size_t Split(std::string_view text, std::string_view delimiters, std::vector<std::string>& pieces, uint32_t flags)
{
    pieces.clear();
    const bool keepEmpty = (flags & SPLITFLAG_KeepEmpty) != 0;
    size_t pieceStart = 0;
    // at runs one position past the last byte, so the end of the text closes the final piece the
    // way a delimiter would.
    for (size_t at = 0; at <= text.size(); ++at)
    {
        const bool atEnd = at == text.size();
        if (!atEnd && delimiters.find(text[at]) == std::string_view::npos)
            continue;
        // Without flags, ",a,,b," gives "a" and "b". With SPLITFLAG_KeepEmpty it gives "", "a", ""
        // and "b"; the empty piece after the last comma is dropped.
        const size_t length = at - pieceStart;
        // The text's end closes a last piece only when that piece has something in it.
        if (length != 0 || (keepEmpty && !atEnd))
            pieces.emplace_back(text.substr(pieceStart, length));
        pieceStart = at + 1;
    }
    return pieces.size();
}

std::string Trim(std::string_view text)
{
    while (!text.empty() && IsAsciiSpace(text.back()))
        text.remove_suffix(1);
    while (!text.empty() && IsAsciiSpace(text.front()))
        text.remove_prefix(1);
    return std::string(text);
}

std::string TrimChars(std::string_view text, std::string_view set)
{
    // An empty text, or one made only of bytes from set, gives an empty result. Otherwise last is
    // at or after first.
    const size_t first = text.find_first_not_of(set);
    if (first == std::string_view::npos)
        return std::string();
    const size_t last = text.find_last_not_of(set);
    return std::string(text.substr(first, last + 1 - first));
}

size_t ReplaceChar(std::string& text, char from, char to)
{
    size_t count = 0;
    for (char& c : text)
    {
        if (c == from)
        {
            c = to;
            ++count;
        }
    }
    return count;
}

bool IsInteger(std::string_view text)
{
    int64_t value = 0;
    // The emptiness check is needed because ReadDecimal returns 0 for an empty text, which would
    // equal its size. " 42" passes, while "42 " and "+" fail.
    return !text.empty() && ReadDecimal(text, value) == text.size();
}

bool ParseUInt32(std::string_view text, uint32_t& out)
{
    int64_t value = 0;
    if (text.empty() || ReadDecimal(text, value) != text.size())
        return false;
    out = static_cast<uint32_t>(value);
    return true;
}

int32_t ToInt(std::string_view text)
{
    int64_t value = 0;
    // Only the leading number counts and anything after it is ignored: " -12abc" gives -12, and
    // "abc" gives 0.
    if (ReadDecimal(text, value) == 0)
        return 0;
    // Clamping happens after the 64-bit read, so "99999999999" gives 2147483647.
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

std::string ToString(uint64_t value)
{
    return std::to_string(value);
}

std::string FormatPaddedNumber(int32_t value, uint32_t width, NumberPadding padding)
{
    // The negation is done in 64 bits, so the lowest int32 value, whose magnitude int32 cannot
    // hold, still gets its digits.
    const std::string digits = std::to_string(static_cast<int64_t>(value) < 0 ? -static_cast<int64_t>(value)
                                                                             : static_cast<int64_t>(value));
    const std::string sign = value < 0 ? "-" : "";
    const size_t length = sign.size() + digits.size();
    // The width includes the sign. -5 with width 4 gives "-005" with zeros and "  -5" with spaces;
    // a width at or below the length adds nothing.
    if (width <= length)
        return sign + digits;
    const size_t fill = width - length;
    if (padding == NumberPadding::e_Zeros)
        return sign + std::string(fill, '0') + digits;
    return std::string(fill, ' ') + sign + digits;
}

bool IsTrue(std::string_view text)
{
    // The comparison is exact, so "TRUE" and " true" are false.
    return text == "True" || text == "true" || text == "1";
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return StartsWithCharacters(text, prefix, CaseMode::e_IgnoreCase);
}

size_t FindNoCase(std::string_view text, std::string_view needle, size_t start, size_t end, size_t needleLength)
{
    return FindCharacters(text, needle, start, end, needleLength, CaseMode::e_IgnoreCase);
}

std::u16string Utf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    // Every code point takes at least as many UTF-8 bytes as UTF-16 units, so the byte count is an
    // upper bound on the result.
    out.reserve(utf8.size());
    size_t position = 0;
    while (position < utf8.size())
        AppendUtf16(out, DecodeUtf8(utf8, position));
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i)
    {
        const uint32_t unit = utf16[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool lowFollows = i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF;
        if (high && lowFollows)
        {
            // 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and the
            // low unit is then skipped.
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (utf16[i + 1] - 0xDC00u));
            ++i;
        }
        else if (unit >= 0xD800 && unit <= 0xDFFF)
        {
            // A high surrogate with no low one after it, or a low surrogate on its own, becomes
            // the three UTF-8 bytes of U+FFFD.
            AppendUtf8(out, REPLACEMENT_Character);
        }
        else
        {
            AppendUtf8(out, unit);
        }
    }
    return out;
}
}  // namespace cv
