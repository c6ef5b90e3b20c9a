/*
 * Strict parsers for command-line values. Each writes its output only after the whole text has
 * passed, so on failure the caller's value is left as it was.
 */
#include "ServiceCommon/CommandLineValues.h"

#include <arpa/inet.h>

#include <charconv>

namespace services
{
bool ParseDecimal(std::string_view text, uint64_t minimum, uint64_t maximum, uint64_t& value)
{
    if (text.empty())
        return false;
    // The loop makes sure every character is a digit, because from_chars would otherwise accept a
    // leading part; values past uint64_t still fail in from_chars.
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return false;
    }
    uint64_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size())
        return false;
    if (parsed < minimum || parsed > maximum)
        return false;
    value = parsed;
    return true;
}

bool ParseListenAddress(std::string_view text, ListenAddress& address)
{
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string host(text.substr(0, colon));
    in_addr parsedHost{};
    // host is copied into a std::string because inet_pton needs a null-terminated string.
    if (::inet_pton(AF_INET, host.c_str(), &parsedHost) != 1)
        return false;
    uint64_t port = 0;
    if (!ParseDecimal(text.substr(colon + 1), 0, 65535, port))
        return false;
    address.m_Host = host;
    address.m_Port = static_cast<uint16_t>(port);
    return true;
}

bool TakeOptionValue(int argc, char** argv, int& index, std::string& value)
{
    if (index + 1 >= argc)
        return false;
    ++index;
    value = argv[index];
    return true;
}

std::string UnescapeControlCharacters(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        // "a\\nb" (a backslash, then n) gives "a", LF, "b"; a backslash at the very end sees next
        // as '\0' and stays.
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        const char replacement = next == 'r' ? '\r' : next == 'n' ? '\n' : next == 't' ? '\t' : next == '\\' ? '\\' : '\0';
        if (c == '\\' && replacement != '\0')
        {
            result += replacement;
            // Skips the escape letter just used, so a backslash, backslash, n gives one backslash
            // and then a plain 'n'.
            ++i;
        }
        else
        {
            result += c;
        }
    }
    return result;
}
}  // namespace services
