#pragma once
// A tolerant INI reader: "[Section]" headers, "Key=Value" lines, LF or CR LF endings,
// an optional UTF-8 byte order mark. A section may appear several times; the last entry
// of a key within its section wins. Sections and keys compare without regard to case.

#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace standin
{
class IniReader
{
public:
    bool LoadFile(const std::string& path, std::string& error);
    void Parse(std::string_view text);

    // False when the key is absent; `value` is then left alone.
    bool Find(std::string_view section, std::string_view key, std::string& value) const;

private:
    std::map<std::pair<std::string, std::string>, std::string> m_Values;  // lower-case section and key
};
}  // namespace standin
