#include "IO/IniDocument.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Debug/Logger.h"
#include "IO/FileSystem.h"
#include "IO/IOBuffer.h"
#include "String/StringUtils.h"

namespace cv
{
namespace
{
// A NUL is what a power cut leaves in a file that was being written: it is kept like
// any other byte, and read as a blank so that it hides no header or entry after it.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\0';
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

// Editors on other systems begin a UTF-8 file with a byte-order mark. It belongs to no
// line (so the first header is still a header) and stays in the file.
constexpr std::string_view INI_ByteOrderMark = "\xEF\xBB\xBF";

size_t ByteOrderMarkSize(std::string_view content)
{
    return content.starts_with(INI_ByteOrderMark) ? INI_ByteOrderMark.size() : 0;
}

bool IsHeader(std::string_view trimmedLine)
{
    return !trimmedLine.empty() && trimmedLine.front() == '[';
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

// One line of the content: [m_Start, m_End) is its text, m_Next where the next line
// starts (after the line break, if any).
struct Line
{
    size_t m_Start = 0;
    size_t m_End = 0;
    size_t m_Next = 0;
};

// Calls visit(line, trimmedText) for every line in file order.
template <typename Visit>
void ForEachLine(std::string_view content, Visit&& visit)
{
    size_t lineStart = ByteOrderMarkSize(content);
    while (lineStart < content.size())
    {
        Line line;
        line.m_Start = lineStart;
        line.m_End = content.find_first_of("\r\n", lineStart);
        if (line.m_End == std::string_view::npos)
            line.m_End = content.size();
        // CR LF is one line break; CR or LF alone is one too.
        line.m_Next = std::min(line.m_End + 1, content.size());
        if (line.m_End + 1 < content.size() && content[line.m_End] == '\r' && content[line.m_End + 1] == '\n')
            ++line.m_Next;
        visit(line, TrimBlanks(content.substr(line.m_Start, line.m_End - line.m_Start)));
        lineStart = line.m_Next;
    }
}

// Calls visit(line, valueStart) for each entry of the key inside the section's blocks,
// in file order. Offsets are into content.
template <typename Visit>
void ForEachEntry(std::string_view content, std::string_view section, std::string_view key, Visit&& visit)
{
    bool inSection = false;
    ForEachLine(content, [&](const Line& line, std::string_view text) {
        if (IsHeader(text))
        {
            inSection = text == section;
            return;
        }
        if (!inSection)
            return;
        const size_t value = FindEntryValue(content.substr(line.m_Start, line.m_End - line.m_Start), key);
        if (value != std::string_view::npos)
            visit(line, line.m_Start + value);
    });
}

// The byte ranges that removing every entry of the key takes out: each entry's whole
// line, and the header of every block that this leaves without a line of content, so
// that saving the same values again gives the same file instead of a longer one.
std::vector<std::pair<size_t, size_t>> RemovalRanges(std::string_view content, std::string_view section, std::string_view key)
{
    std::vector<std::pair<size_t, size_t>> ranges;
    struct Block
    {
        bool m_Open = false;
        Line m_Header;
        bool m_Removed = false;
        bool m_Kept = false;
    } block;
    const auto closeBlock = [&] {
        if (block.m_Open && block.m_Removed && !block.m_Kept)
            ranges.emplace_back(block.m_Header.m_Start, block.m_Header.m_Next);
    };
    ForEachLine(content, [&](const Line& line, std::string_view text) {
        if (IsHeader(text))
        {
            closeBlock();
            block = Block{text == section, line, false, false};
        }
        else if (block.m_Open && FindEntryValue(content.substr(line.m_Start, line.m_End - line.m_Start), key) != std::string_view::npos)
        {
            ranges.emplace_back(line.m_Start, line.m_Next);
            block.m_Removed = true;
        }
        else if (!text.empty())
        {
            block.m_Kept = true;
        }
    });
    closeBlock();
    std::sort(ranges.begin(), ranges.end());
    return ranges;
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
    m_Content.assign(data == nullptr ? "" : data, data == nullptr ? 0 : size);
    m_UnreadFileExists = false;
    return true;
}

std::string IniDocument::GetString(std::string_view section, std::string_view key) const
{
    if (key.empty())
        return std::string();
    std::string value;
    bool found = false;
    ForEachEntry(m_Content, section, key, [&](const Line& line, size_t valueStart) {
        if (!found)
            value = Trim(std::string_view(m_Content).substr(valueStart, line.m_End - valueStart));
        found = true;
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

    std::string updated;
    updated.reserve(m_Content.size() + cleanSection.size() + cleanKey.size() + value.size() + 8);
    size_t copied = 0;
    for (const auto& [from, to] : RemovalRanges(m_Content, cleanSection, cleanKey))
    {
        updated.append(m_Content, copied, from - copied);
        copied = to;
    }
    updated.append(m_Content, copied, std::string::npos);

    // Glued to an unfinished last line, the header would not be a header, and the
    // new entry would land in whatever section that line belongs to.
    if (updated.size() > ByteOrderMarkSize(updated) && !IsLineBreak(updated.back()))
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
