/*
 * Implements cv::String by passing its work to the character-wise helpers of TextCharacter and the
 * UTF conversions of StringUtils, over the single UTF-8 member m_String. Format and AppendFormat
 * share one formatting helper, so both report failures the same way and change m_String only after
 * a format has succeeded.
 */
#include "String/String.h"

#include <cstring>

#include "Debug/Assert.h"
#include "Debug/Logger.h"
#include "String/StringUtils.h"
#include "String/TextCharacter.h"

namespace cv
{
namespace
{
// The formatted text up to its first zero byte, as a C string would end it. A format
// that cannot be used (an unknown conversion, a missing argument, a type that does
// not fit) is reported and gives false.
bool FormatText(const char* pzFormat, fmt::printf_args args, std::string& out)
{
    // A null format is reported through CV_FAIL and gives false before fmt is called, so the
    // caller's string stays as it was.
    if (pzFormat == nullptr)
    {
        CV_FAIL("( pzFormat != NULL )");
        return false;
    }
    try
    {
        // fmt::vsprintf reports an unusable format by throwing fmt::format_error, which is logged
        // here and turned into false.
        out = fmt::vsprintf(fmt::string_view(pzFormat), args);
    }
    catch (const fmt::format_error& error)
    {
        CV_LOG(e_CodeError, e_Server, "Cannot format \"%s\": %s", pzFormat, error.what());
        return false;
    }
    // Cuts the result at its first zero byte: "a%cb" with the argument 0 formats as "a\0b" and is
    // kept as "a".
    out.resize(std::strlen(out.c_str()));
    return true;
}
}  // namespace

String::String(const char* pzString)
{
    if (pzString != nullptr)
        m_String = pzString;
}

String::String(std::u16string_view utf16)
{
    // Without a zero unit find gives npos, and substr(0, npos) keeps the whole view.
    const size_t zero = utf16.find(u'\0');
    m_String = Utf16ToUtf8(utf16.substr(0, zero));
}

String::String(const char16_t* pzUtf16)
{
    if (pzUtf16 != nullptr)
        m_String = Utf16ToUtf8(pzUtf16);
}

bool String::Equals(const char* pzString) const
{
    if (pzString == nullptr)
    {
        CV_FAIL("( pzString != NULL )");
        return false;
    }
    return m_String == pzString;
}

bool String::NotEquals(const char* pzString) const
{
    if (pzString == nullptr)
    {
        CV_FAIL("( pzString != NULL )");
        // A null pointer counts as unequal, the opposite of the answer Equals gives.
        return true;
    }
    return m_String != pzString;
}

bool String::StartsWithNoCase(std::string_view prefix) const
{
    return StartsWithCharacters(m_String, prefix, CaseMode::e_IgnoreCase);
}

size_t String::Find(std::string_view needle, size_t start, size_t end, size_t needleLength) const
{
    return FindCharacters(m_String, needle, start, end, needleLength, CaseMode::e_Exact);
}

size_t String::FindNoCase(std::string_view needle, size_t start, size_t end, size_t needleLength) const
{
    return FindCharacters(m_String, needle, start, end, needleLength, CaseMode::e_IgnoreCase);
}

void String::Trim()
{
    m_String = cv::Trim(m_String);
}

bool String::FormatV(const char* pzFormat, fmt::printf_args args)
{
    std::string text;
    if (!FormatText(pzFormat, args, text))
        return false;
    // Assigned only after formatting succeeded; on failure m_String keeps its old content.
    m_String = std::move(text);
    return true;
}

bool String::AppendFormatV(const char* pzFormat, fmt::printf_args args)
{
    std::string text;
    if (!FormatText(pzFormat, args, text))
        return false;
    m_String += text;
    return true;
}

std::u16string String::ToWide() const
{
    return Utf8ToUtf16(m_String);
}
}  // namespace cv
