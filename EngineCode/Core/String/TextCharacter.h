#pragma once
// The engine's character model for byte strings holding UTF-8: a character is an
// HTML character reference ("&amp;", "&#8212;") or one UTF-8 sequence. Shared by
// cv::String and the byte-string conveniences of StringUtils.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cv
{
struct TextCharacter
{
    uint32_t m_Value = 0;
    size_t m_Length = 0;  // bytes the character takes in the text; never past its end
};

enum class CaseMode
{
    e_Exact,
    e_IgnoreCase,
};

// The character that starts at position (position < text.size()). UTF-8 is decoded
// without validation; a sequence cut short by the end of the text keeps the bytes
// that exist.
TextCharacter ReadCharacter(std::string_view text, size_t position);

// Moves a position that falls inside a character back to where that character starts.
size_t AlignToCharacterStart(std::string_view text, size_t position);

// Upper case by the C library's towupper; values beyond 16 bits are left as they are.
uint32_t FoldCharacterCase(uint32_t value);

// First occurrence of the needle's first needleLength bytes (npos: all of it), at or
// after start and before end (npos: the text's end), character by character.
// An empty needle is found at 0; a start past the text or an end before it gives npos.
size_t FindCharacters(std::string_view text, std::string_view needle, size_t start, size_t end, size_t needleLength,
                      CaseMode mode);

// Whether the text begins with the prefix, character by character. Only as many
// bytes of the text as the prefix has are looked at.
bool StartsWithCharacters(std::string_view text, std::string_view prefix, CaseMode mode);
}  // namespace cv
