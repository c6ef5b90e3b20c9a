/*
 * Plain-ASCII text helpers for trimming, lower-casing, splitting lines and strict integer parsing.
 * EqualsNoCase builds on ToLower and ParseInt on IsDecimalInteger, so every caller gets the same
 * case rule and digit rule.
 */
#include "Common/TextUtils.h"

#include <charconv>

namespace standin
{
std::string_view Trim(std::string_view text)
{
    const char* blanks = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(blanks);
    // For "  ab " first is 2 and last is 3, giving the two characters "ab".
    return text.substr(first, last - first + 1);
}

std::string ToLower(std::string_view text)
{
    std::string lower(text);
    // Only 'A' to 'Z' change; bytes outside ASCII, such as parts of UTF-8 sequences, stay as they
    // are.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && ToLower(a) == ToLower(b);
}

std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        // A final '\n' adds no empty last line, because the loop stops at size: "a\nb\n" gives "a"
        // and "b", while "a\n\nb" keeps the empty middle line.
        start = end + 1;
    }
    return lines;
}

bool IsDecimalInteger(std::string_view text)
{
    if (!text.empty() && text.front() == '-')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool ParseInt(std::string_view text, int64_t minimum, int64_t maximum, int64_t& value)
{
    // The digit check refuses blanks and '+' up front; from_chars still reports an error for
    // values beyond the int64_t range.
    if (!IsDecimalInteger(text))
        return false;
    int64_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size() || parsed < minimum || parsed > maximum)
        return false;
    value = parsed;
    return true;
}

bool ParseFlag(std::string_view text)
{
    return text == "1" || EqualsNoCase(text, "true");
}
}  // namespace standin
