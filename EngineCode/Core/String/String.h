#pragma once
// The engine string: one UTF-8 byte string with character-wise operations, in which
// a UTF-8 sequence or an HTML character reference ("&amp;") counts as one character.

#include <cstddef>
#include <string>
#include <string_view>

#include <fmt/printf.h>

namespace cv
{
class String
{
public:
    static constexpr size_t npos = std::string::npos;

    String() = default;
    String(const char* pzString);  // a null pointer gives an empty string
    String(std::string text) : m_String(std::move(text)) {}
    String(std::string_view text) : m_String(text) {}
    // From UTF-16 text, up to its first zero unit.
    explicit String(std::u16string_view utf16);
    explicit String(const char16_t* pzUtf16);

    const std::string& Get() const { return m_String; }
    std::string& Get() { return m_String; }
    const char* c_str() const { return m_String.c_str(); }
    size_t Length() const { return m_String.size(); }
    bool IsEmpty() const { return m_String.empty(); }
    operator std::string_view() const { return m_String; }
    bool operator==(const String& other) const = default;

    // Byte-wise comparison with a C string.
    bool Equals(const char* pzString) const;
    bool NotEquals(const char* pzString) const;

    // Case-insensitive, character by character; only as many bytes of this string as
    // the prefix has are looked at.
    bool StartsWithNoCase(std::string_view prefix) const;

    // Byte position of the first occurrence at or after start (moved back to the start
    // of the character it falls in) and before end, using at most needleLength bytes of
    // the needle; npos when there is none. An empty needle is found at 0.
    size_t Find(std::string_view needle, size_t start = 0, size_t end = npos, size_t needleLength = npos) const;
    size_t FindNoCase(std::string_view needle, size_t start = 0, size_t end = npos, size_t needleLength = npos) const;

    // Removes ASCII white space from both ends; a byte of 0x80 or above is kept.
    void Trim();

    // printf-style formatting. A null or impossible format is reported and leaves the
    // string as it was; the result then is false.
    template <typename... Args>
    bool Format(const char* pzFormat, const Args&... args)
    {
        return FormatV(pzFormat, fmt::make_printf_args(args...));
    }
    template <typename... Args>
    bool AppendFormat(const char* pzFormat, const Args&... args)
    {
        return AppendFormatV(pzFormat, fmt::make_printf_args(args...));
    }
    // A new formatted string; empty when the format cannot be used.
    template <typename... Args>
    static String FormatString(const char* pzFormat, const Args&... args)
    {
        String result;
        result.FormatV(pzFormat, fmt::make_printf_args(args...));
        return result;
    }
    bool FormatV(const char* pzFormat, fmt::printf_args args);
    bool AppendFormatV(const char* pzFormat, fmt::printf_args args);

    std::u16string ToWide() const;

private:
    std::string m_String;
};
}  // namespace cv
