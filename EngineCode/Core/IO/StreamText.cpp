// Text encoders that write to any stream: Base64 and XML.
#include <algorithm>
#include <cstring>
#include <string>

#include "IO/IOBase.h"

namespace cv
{
namespace
{
constexpr char BASE64_Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t BASE64_LineLength = 76;
// The formatting area of an XML element, its terminator included.
constexpr size_t XML_TextArea = 16384;

bool WriteAll(IOBase& out, const std::string& text)
{
    return text.empty() || out.Write(text.data(), text.size()) == text.size();
}

// Tab, line feed, carriage return and printable ASCII: every other control character
// makes the whole document invalid XML 1.0, and bytes above 126 are not kept either.
bool IsKeptInXml(unsigned char c)
{
    return c == '\t' || c == '\n' || c == '\r' || (c >= 32 && c <= 126);
}

void AppendXmlEscaped(std::string& out, const char* text)
{
    for (const char* at = text; *at != '\0'; ++at)
    {
        const unsigned char c = static_cast<unsigned char>(*at);
        if (!IsKeptInXml(c))
            continue;
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += static_cast<char>(c);
    }
}

// The formatted text, cut to the area; false when it was cut or could not be made.
bool FormatXmlText(const char* format, fmt::printf_args args, std::string& text)
{
    try
    {
        text = fmt::vsprintf(fmt::string_view(format), args);
    }
    catch (const std::exception&)
    {
        // The library reports a broken format by throwing; here it is only a cut text.
        text.clear();
        return false;
    }
    if (text.size() < XML_TextArea)
        return true;
    text.resize(XML_TextArea - 1);
    return false;
}
}  // namespace

bool WriteBase64(IOBase& out, IOBase& src, uint64_t count, uint64_t maxOutput)
{
    const uint64_t encoded = count / 3 * 4 + (count % 3) * 4 / 3;  // count * 4 / 3 without overflow
    const uint64_t expected = encoded + 2 * (encoded / BASE64_LineLength);
    if (expected > maxOutput)
        return false;

    bool ok = true;
    size_t lineLength = 0;
    uint64_t remaining = count;
    while (remaining > 0)
    {
        // Only the bytes asked for are taken: src stays positioned right after them.
        const uint64_t take = std::min<uint64_t>(remaining, 3);
        uint8_t bytes[3] = {0, 0, 0};
        if (src.Read(bytes, take) != take)
            ok = false;
        remaining -= take;
        const char group[4] = {
            BASE64_Alphabet[bytes[0] >> 2],
            BASE64_Alphabet[((bytes[0] & 0x03) << 4) | (bytes[1] >> 4)],
            take > 1 ? BASE64_Alphabet[((bytes[1] & 0x0F) << 2) | (bytes[2] >> 6)] : '=',
            take > 2 ? BASE64_Alphabet[bytes[2] & 0x3F] : '=',
        };
        ok = out.Write(group, 4) == 4 && ok;
        lineLength += 4;
        if (lineLength == BASE64_LineLength)
        {
            ok = out.WriteText("\r\n") && ok;
            lineLength = 0;
        }
    }
    if (lineLength > 0)
        ok = out.WriteText("\r\n") && ok;
    return ok;
}

bool WriteXmlEscaped(IOBase& out, const char* text)
{
    if (text == nullptr)
        return true;
    std::string escaped;
    AppendXmlEscaped(escaped, text);
    return WriteAll(out, escaped);
}

bool WriteXmlName(IOBase& out, const char* text)
{
    if (text == nullptr)
        return true;
    std::string name;
    for (const char* at = text; *at != '\0'; ++at)
    {
        const char c = *at;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '@')
            name += c;
    }
    return WriteAll(out, name);
}

bool WriteXmlElementV(IOBase& out, const char* name, const char* format, fmt::printf_args args)
{
    if (format == nullptr || format[0] == '\0')
        return true;
    if (name == nullptr)
        name = "";
    std::string text;
    const bool whole = FormatXmlText(format, args, text);
    std::string element = "\r\n<";
    element += name;
    element += '>';
    AppendXmlEscaped(element, text.c_str());
    if (!whole)
        element += "(...)";
    element += "</";
    element += name;
    element += ">\r\n";
    return WriteAll(out, element);
}

bool WriteXmlTextV(IOBase& out, const char* format, fmt::printf_args args)
{
    if (format == nullptr || format[0] == '\0')
        return true;
    std::string text;
    const bool whole = FormatXmlText(format, args, text);
    std::string escaped;
    AppendXmlEscaped(escaped, text.c_str());
    if (!whole)
        escaped += "(...)";
    return WriteAll(out, escaped);
}
}  // namespace cv
