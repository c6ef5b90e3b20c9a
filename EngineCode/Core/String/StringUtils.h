#pragma once
// Free helpers for byte strings holding UTF-8: splitting, trimming, number parsing and
// formatting, the duration and byte-size texts the launcher shows, UTF conversions.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cv
{
enum class DurationInput
{
    e_Seconds,
    e_Milliseconds,
};
// "1 day, 1 hour, 1 minute, 1 second": days, hours and minutes when not 0, the seconds
// always. With e_Milliseconds the value is in milliseconds and their count follows.
std::string FormatDuration(uint64_t value, DurationInput input = DurationInput::e_Seconds);

// "512.00B", "1.50KB", "1.00MB" ... "TB".
std::string FormatByteSize(uint64_t bytes);

// The path with the separator appended unless it already ends in '/' or '\'.
std::string EnsureTrailingSeparator(std::string_view path, char separator);

// Returns the part before the first separator and leaves the part after it in text;
// without a separator returns all of text and leaves it empty.
std::string SplitAtFirst(std::string& text, char separator);

// Every delimiter ends a piece and empty pieces are kept.
constexpr uint32_t SPLITFLAG_KeepEmpty = 0x1;
// Clears pieces, then cuts text at each byte found in delimiters. Without flags runs of
// delimiters count as one and no empty piece is produced. A trailing delimiter never
// adds a final empty piece. Returns the number of pieces.
size_t Split(std::string_view text, std::string_view delimiters, std::vector<std::string>& pieces, uint32_t flags = 0);

// Without ASCII white space at either end; a byte of 0x80 or above stops the trimming.
std::string Trim(std::string_view text);
// Without the leading and trailing bytes that belong to set.
std::string TrimChars(std::string_view text, std::string_view set);
// Replaces every from byte in place; returns how many were replaced.
size_t ReplaceChar(std::string& text, char from, char to);

// Not empty, and strtol (base 10) reads all of it: leading white space and a sign are
// accepted, nothing may follow the digits.
bool IsInteger(std::string_view text);
// As IsInteger; on success stores the value converted to 32-bit unsigned. On failure
// out is left untouched.
bool ParseUInt32(std::string_view text, uint32_t& out);
// atoi: leading white space, an optional sign, digits; 0 without digits. Values beyond
// 32 bits are clamped to the nearest 32-bit limit.
int32_t ToInt(std::string_view text);
std::string ToString(uint64_t value);

enum class NumberPadding
{
    e_Spaces,
    e_Zeros,
};
// As printf "%<width>d" or "%0<width>d"; a width of 0 pads nothing.
std::string FormatPaddedNumber(int32_t value, uint32_t width, NumberPadding padding);

// True exactly for "True", "true" and "1".
bool IsTrue(std::string_view text);

// The character-wise rules of cv::String, for plain byte strings.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
size_t FindNoCase(std::string_view text, std::string_view needle, size_t start = 0, size_t end = std::string::npos,
                  size_t needleLength = std::string::npos);

// Standard UTF-8 and UTF-16 with surrogate pairs. What cannot be decoded (a malformed
// or cut-off sequence, a lone surrogate) becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
}  // namespace cv
