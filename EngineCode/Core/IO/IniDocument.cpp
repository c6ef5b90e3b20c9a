#include "IO/IniDocument.h"

#include <cstring>

#include "Debug/Logger.h"
#include "IO/FileSystem.h"
#include "IO/IOBuffer.h"
#include "String/StringUtils.h"

namespace cv
{
namespace
{
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

char AsciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Where the value of an entry of the key starts in the line (just after its '='),
// or npos when the line is no entry of the key.
size_t FindEntryValue(std::string_view line, std::string_view key)
{
    size_t at = 0;
    while (at < line.size() && IsBlank(line[at]))
        ++at;
    if (line.size() - at < key.size())
        return std::string_view::npos;
    for (char k : key)
    {
        if (AsciiUpper(line[at++]) != AsciiUpper(k))
            return std::string_view::npos;
    }
    while (at < line.size() && IsBlank(line[at]))
        ++at;
    if (at == line.size() || line[at] != '=')
        return std::string_view::npos;
    return at + 1;
}

// Calls visit(lineStart, lineEnd, valueStart) for each entry of the key inside the
// section's blocks, in file order, until visit returns false. Offsets are into
// content; lineEnd excludes the line break.
template <typename Visit>
void ForEachEntry(std::string_view content, std::string_view section, std::string_view key, Visit&& visit)
{
    bool inSection = false;
    size_t lineStart = 0;
    while (lineStart < content.size())
    {
        size_t lineEnd = content.find_first_of("\r\n", lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = content.size();
        const std::string_view line = content.substr(lineStart, lineEnd - lineStart);
        const std::string_view text = TrimBlanks(line);
        if (!text.empty() && text.front() == '[')
        {
            inSection = text == section;
        }
        else if (inSection)
        {
            const size_t value = FindEntryValue(line, key);
            if (value != std::string_view::npos && !visit(lineStart, lineEnd, lineStart + value))
                return;
        }
        // CR LF is one line break; CR or LF alone is one too.
        lineStart = lineEnd + 1;
        if (lineEnd + 1 < content.size() && content[lineEnd] == '\r' && content[lineEnd + 1] == '\n')
            ++lineStart;
    }
}

// A CR or LF written into the file would start a line of its own (a forged entry
// or header), and a NUL would cut the file short when it is read back.
std::string OnOneLine(std::string_view text)
{
    std::string line(text);
    for (char& c : line)
    {
        if (IsLineBreak(c) || c == '\0')
            c = ' ';
    }
    return line;
}
}  // namespace

bool IniDocument::Load()
{
    const uint64_t writeTime = GetFileWriteTime(m_Path);
    if (writeTime == m_LastWriteTime)
        return false;
    if (writeTime == 0)
    {
        // The file has gone since it was read: nothing is left to protect.
        m_LastWriteTime = 0;
        m_Content.clear();
        m_UnreadFileExists = false;
        return false;
    }

    IOBuffer buffer;
    buffer.SetZeroTerminated(true);
    if (!buffer.LoadFromFile(m_Path.c_str(), IOFILEFLAG_ExactPath))
    {
        if (!m_UnreadFileExists)
            CV_LOG(e_CodeError, e_IOFIle, "Could not read %s; it will not be saved over until it has been read",
                   m_Path);
        m_Content.clear();
        m_UnreadFileExists = true;
        // The time is not kept, so the next Load tries again even when the file only
        // becomes readable (a permission change leaves the write time alone).
        return false;
    }
    m_LastWriteTime = writeTime;
    const char* data = reinterpret_cast<const char*>(buffer.GetData());
    const size_t size = static_cast<size_t>(buffer.GetSize());
    m_Content.assign(data == nullptr ? "" : data, data == nullptr ? 0 : ::strnlen(data, size));
    m_UnreadFileExists = false;
    return true;
}

std::string IniDocument::GetString(std::string_view section, std::string_view key) const
{
    if (key.empty())
        return std::string();
    std::string value;
    ForEachEntry(m_Content, section, key, [&](size_t, size_t lineEnd, size_t valueStart) {
        value = Trim(std::string_view(m_Content).substr(valueStart, lineEnd - valueStart));
        return false;
    });
    return value;
}

bool IniDocument::GetBool(std::string_view section, std::string_view key) const
{
    return IsTrue(GetString(section, key));
}

void IniDocument::SetString(std::string_view section, std::string_view key, std::string_view value)
{
    const std::string cleanSection = OnOneLine(section);
    const std::string cleanKey = OnOneLine(key);
    if (cleanKey.empty())
    {
        CV_LOG(e_CodeError, e_IOFIle, "An empty key cannot be set in section %s of %s", cleanSection, m_Path);
        return;
    }

    // Each removed entry leaves its line break behind, as an empty line.
    std::string updated;
    updated.reserve(m_Content.size() + cleanSection.size() + cleanKey.size() + value.size() + 8);
    size_t copied = 0;
    ForEachEntry(m_Content, cleanSection, cleanKey, [&](size_t lineStart, size_t lineEnd, size_t) {
        updated.append(m_Content, copied, lineStart - copied);
        copied = lineEnd;
        return true;
    });
    updated.append(m_Content, copied, std::string::npos);

    // Glued to an unfinished last line, the header would not be a header, and the
    // new entry would land in whatever section that line belongs to.
    if (!updated.empty() && !IsLineBreak(updated.back()))
        updated += "\r\n";
    updated += cleanSection;
    updated += "\r\n";
    updated += cleanKey;
    updated += '=';
    updated += OnOneLine(value);
    updated += "\r\n";
    m_Content = std::move(updated);
}

void IniDocument::SetBool(std::string_view section, std::string_view key, bool value)
{
    SetString(section, key, value ? "True" : "False");
}

void IniDocument::SetInt(std::string_view section, std::string_view key, int32_t value)
{
    SetString(section, key, std::to_string(value));
}

void IniDocument::SetDuration(std::string_view section, std::string_view key, uint64_t duration)
{
    constexpr uint64_t ticksPerSecond = 10'000'000;
    constexpr uint64_t secondsPerDay = 86'400;
    SetString(section, key, std::to_string(duration / ticksPerSecond + secondsPerDay));
}

bool IniDocument::Save()
{
    if (m_UnreadFileExists && FileExists(m_Path, IOFILEFLAG_ExactPath))
    {
        CV_LOG(e_CodeError, e_IOFIle,
               "Not saving %s: the file exists but could not be read, and writing it would drop its other entries",
               m_Path);
        return false;
    }
    if (!SaveFile(m_Path, m_Content.data(), m_Content.size()))
    {
        CV_LOG(e_CodeError, e_IOFIle, "Could not save %s", m_Path);
        return false;
    }
    // The file system's clock is coarse: the new write time can equal the one seen at
    // the last read. Forgetting it makes sure the next Load reads the file back.
    m_LastWriteTime = 0;
    return true;
}
}  // namespace cv
