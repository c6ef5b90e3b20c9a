/*
 * Reads INI text into a map keyed by lower-cased section and key. LoadFile reads the whole file
 * and hands it to Parse, which walks it line by line while carrying the current section. Find
 * looks entries up with the same lower-casing. Parse adds to what earlier calls stored and does
 * not clear it.
 */
#include "Common/IniReader.h"

#include "Common/FileUtils.h"
#include "Common/TextUtils.h"

namespace standin
{
bool IniReader::LoadFile(const std::string& path, std::string& error)
{
    std::string text;
    if (!ReadWholeFile(path, text, error))
        return false;
    Parse(text);
    return true;
}

void IniReader::Parse(std::string_view text)
{
    // A UTF-8 byte order mark would otherwise prefix the first line, so a leading "[Section]"
    // would not start with '['.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::string section;
    for (std::string_view line : SplitLines(text))
    {
        line = Trim(line);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[')
        {
            const size_t close = line.find(']');
            // Without a closing bracket the rest of the line is the name: "[Net" gives "net". Keys
            // before any header go to the empty section.
            section = ToLower(Trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = Trim(line.substr(0, equals));
        if (key.empty())
            continue;
        // A repeated key overwrites the earlier entry. Values keep their case: "Port = 80" stores
        // "80" under "port".
        m_Values[{section, ToLower(key)}] = std::string(Trim(line.substr(equals + 1)));
    }
}

bool IniReader::Find(std::string_view section, std::string_view key, std::string& value) const
{
    // Section names are written with their brackets elsewhere; accept both spellings.
    if (!section.empty() && section.front() == '[' && section.back() == ']')
        section = section.substr(1, section.size() - 2);
    const auto found = m_Values.find({ToLower(section), ToLower(key)});
    if (found == m_Values.end())
        return false;
    value = found->second;
    return true;
}
}  // namespace standin
