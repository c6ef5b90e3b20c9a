/*
 * Reads text one character at a time. A character is either an HTML reference ("&amp;", "&#38;")
 * or a UTF-8 sequence, and character-wise search and prefix matching are built on that.
 * ReadCharacter tries a reference first and otherwise falls back to the byte sequence, returning a
 * value and a byte length. MatchesAt walks text and needle in step, comparing values exactly or
 * after case folding. FindCharacters first moves its start back with AlignToCharacterStart so that
 * matching never begins inside a character, then tries MatchesAt at each character start.
 */
#include "String/TextCharacter.h"

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

namespace cv
{
namespace
{
struct NamedReference
{
    std::string_view m_Name;
    uint32_t m_CodePoint;
};

// The one table of named references, sorted by name on first use.
const std::vector<NamedReference>& NamedReferences()
{
    // Built once, on first call. The sorting is what makes the lower_bound lookup in
    // ReadNamedReference valid.
    static const std::vector<NamedReference> s_Table = [] {
        std::vector<NamedReference> table = {
            {"amp", 38}, {"gt", 62}, {"lt", 60}, {"mdash", 8212}, {"nbsp", 160}, {"quot", 34},
        };
        std::sort(table.begin(), table.end(),
                  [](const NamedReference& a, const NamedReference& b) { return a.m_Name < b.m_Name; });
        return table;
    }();
    return s_Table;
}

size_t LongestReferenceName()
{
    // For the table shown this is 5, from "mdash". It limits how far ReadNamedReference looks for
    // the ';'.
    static const size_t s_Longest = [] {
        size_t longest = 0;
        for (const NamedReference& reference : NamedReferences())
            longest = std::max(longest, reference.m_Name.size());
        return longest;
    }();
    return s_Longest;
}

constexpr size_t MAX_NumericReferenceDigits = 10;
// What lies between '&' and ';' in the longest possible reference: '#' and ten digits,
// unless a name is longer.
size_t LongestReferenceBody()
{
    return std::max(LongestReferenceName(), MAX_NumericReferenceDigits + 1);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "&#" digits ";" with a value other than 0.
bool ReadNumericReference(std::string_view text, size_t position, TextCharacter& out)
{
    // Digits start after "&#". At most ten are read, so the value stays well inside uint64_t.
    size_t at = position + 2;
    uint64_t value = 0;
    size_t digits = 0;
    while (at < text.size() && IsDigit(text[at]) && digits < MAX_NumericReferenceDigits)
    {
        value = value * 10 + static_cast<uint64_t>(text[at] - '0');
        ++at;
        ++digits;
    }
    // An eleventh digit, a missing ';' or the value 0 means there is no reference. "&#38;" gives
    // 38 with length 5, while "&#0;" is read as a plain '&'.
    if (digits == 0 || at >= text.size() || text[at] != ';' || value == 0)
        return false;
    out.m_Value = static_cast<uint32_t>(value);
    out.m_Length = at + 1 - position;
    return true;
}

bool ReadNamedReference(std::string_view text, size_t position, TextCharacter& out)
{
    // The ';' must come within the longest name plus the '&' and itself. For "&amp;" at p the
    // search ends before p + 7 and finds the ';' at p + 4.
    const size_t searchEnd = std::min(text.size(), position + 2 + LongestReferenceName());
    const size_t semicolon = text.substr(0, searchEnd).find(';', position + 1);
    if (semicolon == std::string_view::npos)
        return false;
    const std::string_view name = text.substr(position + 1, semicolon - position - 1);
    const std::vector<NamedReference>& table = NamedReferences();
    const auto found = std::lower_bound(table.begin(), table.end(), name,
                                        [](const NamedReference& entry, std::string_view key) { return entry.m_Name < key; });
    // lower_bound can land on a larger name, so an exact comparison follows. Names are
    // case-sensitive, so "&AMP;" is not a reference.
    if (found == table.end() || found->m_Name != name)
        return false;
    out.m_Value = found->m_CodePoint;
    out.m_Length = semicolon + 1 - position;
    return true;
}

bool ReadReference(std::string_view text, size_t position, TextCharacter& out)
{
    // Precondition: position is inside text. A '&' at the very end reads as itself.
    if (text[position] != '&' || position + 1 >= text.size())
        return false;
    if (text[position + 1] == '#')
        return ReadNumericReference(text, position, out);
    return ReadNamedReference(text, position, out);
}

size_t Utf8SequenceLength(uint8_t lead)
{
    // The length comes from the lead's bit pattern alone: 0xC3 gives 2, 0xE2 gives 3 and 0xF0
    // gives 4.
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;  // ASCII, a stray continuation byte, or a byte no sequence starts with
}

bool IsContinuationByte(uint8_t byte)
{
    return (byte & 0xC0) == 0x80;
}

TextCharacter ReadUtf8Sequence(std::string_view text, size_t position)
{
    const uint8_t lead = static_cast<uint8_t>(text[position]);
    const size_t length = std::min(Utf8SequenceLength(lead), text.size() - position);
    static const uint8_t leadMask[] = {0, 0xFF, 0x1F, 0x0F, 0x07};
    TextCharacter character;
    // The mask is indexed by the full sequence length, and a one-byte character keeps all eight
    // bits. For C3 A9: 0xC3 & 0x1F = 3, and (3 << 6) | 0x29 = 0xE9.
    character.m_Value = lead & leadMask[Utf8SequenceLength(lead)];
    for (size_t i = 1; i < length; ++i)
        character.m_Value = (character.m_Value << 6) | (static_cast<uint8_t>(text[position + i]) & 0x3F);
    character.m_Length = length;
    return character;
}

bool CharactersEqual(uint32_t a, uint32_t b, CaseMode mode)
{
    if (mode == CaseMode::e_IgnoreCase)
        return FoldCharacterCase(a) == FoldCharacterCase(b);
    return a == b;
}

// Whether the needle's characters all match, one by one, from position on.
bool MatchesAt(std::string_view text, size_t position, std::string_view needle, CaseMode mode)
{
    size_t needleAt = 0;
    while (needleAt < needle.size())
    {
        if (position >= text.size())
            return false;
        // Each side advances by the length of its own character, so "&amp;" in text matches "&" in
        // the needle.
        const TextCharacter expected = ReadCharacter(needle, needleAt);
        const TextCharacter found = ReadCharacter(text, position);
        if (!CharactersEqual(found.m_Value, expected.m_Value, mode))
            return false;
        needleAt += expected.m_Length;
        position += found.m_Length;
    }
    return true;
}
}  // namespace

TextCharacter ReadCharacter(std::string_view text, size_t position)
{
    if (position >= text.size())
        return {};
    TextCharacter reference;
    if (ReadReference(text, position, reference))
        return reference;
    return ReadUtf8Sequence(text, position);
}

size_t AlignToCharacterStart(std::string_view text, size_t position)
{
    if (position >= text.size())
        return position;
    TextCharacter character;
    if (ReadReference(text, position, character))
        return position;

    // A reference covering position must start at most LongestReferenceBody() + 1 bytes before it.
    // A ';' met on the way means any reference there has already ended. In "a&amp;b", position 3
    // finds the '&' at 1, whose five bytes reach past 3, so 1 is returned.
    const size_t lookBack = std::min(position, LongestReferenceBody() + 1);
    for (size_t back = 1; back <= lookBack; ++back)
    {
        const size_t at = position - back;
        if (text[at] == ';')
            break;
        if (text[at] == '&')
        {
            // A reference holds no other '&': an earlier one cannot cover the position.
            if (ReadReference(text, at, character) && at + character.m_Length > position)
                return at;
            break;
        }
    }

    // Back over continuation bytes, but only to a lead byte whose sequence reaches
    // this far: a stray continuation byte is a character of its own.
    for (size_t back = 1; back <= 3 && back <= position; ++back)
    {
        const uint8_t byte = static_cast<uint8_t>(text[position - back + 1]);
        if (!IsContinuationByte(byte))
            break;
        const uint8_t before = static_cast<uint8_t>(text[position - back]);
        // For C3 A9 with position at A9, the lead C3 needs 2 bytes, more than the 1 stepped back,
        // so the lead's position is returned.
        if (!IsContinuationByte(before))
            return Utf8SequenceLength(before) > back ? position - back : position;
    }
    return position;
}

uint32_t FoldCharacterCase(uint32_t value)
{
    // Code points above 0xFFFF are compared as they are. All others fold as std::towupper does in
    // the current C locale.
    if (value > 0xFFFF)
        return value;
    return static_cast<uint32_t>(std::towupper(static_cast<wint_t>(value)));
}

size_t FindCharacters(std::string_view text, std::string_view needle, size_t start, size_t end, size_t needleLength,
                      CaseMode mode)
{
    // needleLength only shortens the needle. An empty needle is found at 0 before start and end
    // are checked.
    needle = needle.substr(0, needleLength);
    if (needle.empty())
        return 0;
    if (end > text.size())
        end = text.size();
    if (start > text.size() || end < start)
        return std::string_view::npos;
    // The text is cut at end, so a match that would run past end fails in MatchesAt.
    const std::string_view range = text.substr(0, end);
    for (size_t position = AlignToCharacterStart(range, start); position < range.size();
         position += ReadCharacter(range, position).m_Length)
    {
        if (MatchesAt(range, position, needle, mode))
            return position;
    }
    return std::string_view::npos;
}

bool StartsWithCharacters(std::string_view text, std::string_view prefix, CaseMode mode)
{
    // Only prefix.size() bytes of text are compared, so a reference in text that runs past the cut
    // reads as its single '&'.
    return MatchesAt(text.substr(0, prefix.size()), 0, prefix, mode);
}
}  // namespace cv
