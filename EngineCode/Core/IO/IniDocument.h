#pragma once
// A small editor for INI-style text files. The whole file is kept as one text;
// reads search it by section and key, writes remove the key's entries and append a
// fresh section block at the end, and Save writes the whole text back.
//
// An entry of a key is a line that starts (after optional blanks or tabs) with the
// key, compared ASCII-case-insensitively, followed by optional blanks or tabs and
// '='. It belongs to a section when it stands inside one of that section's blocks:
// from a header line whose text, without surrounding blanks, is exactly the section
// (case-sensitive, brackets included) up to the next header line, that is any line
// whose first non-blank character is '['. Lines may end with CR LF, LF or CR.
// Reading and removal use this one rule, so a write never touches another key's
// line or another section's entry.
//
// Every byte of the file is kept: a UTF-8 byte-order mark at its start belongs to no
// line and stays; a NUL byte ends nothing and reads as a blank.

#include <cstdint>
#include <string>
#include <string_view>

namespace cv
{
class IniDocument
{
public:
    // Stores the path; nothing is read.
    void SetPath(std::string_view path) { m_Path.assign(path); }
    const std::string& GetPath() const { return m_Path; }

    // Reads the file again when its last-write time differs from the one seen last.
    // True only when the file was read anew. A file that exists but cannot be read
    // empties the content and blocks Save until a later Load reads it.
    bool Load();

    // The trimmed value of the section's first entry of the key; empty when none.
    std::string GetString(std::string_view section, std::string_view key) const;
    // True only for "True", "true" and "1".
    bool GetBool(std::string_view section, std::string_view key) const;

    // Removes every entry of the key in the section's blocks (each with its line break,
    // and a header whose block this leaves without content) and appends the section
    // header and "key=value", each ended by CR LF. Setting the same values again in
    // the same order therefore gives the same content. CR, LF and NUL in the texts are
    // written as blanks: they would otherwise start lines of their own or cut the
    // file short when it is read back.
    void SetString(std::string_view section, std::string_view key, std::string_view value);
    // "True" or "False".
    void SetBool(std::string_view section, std::string_view key, bool value);
    // Signed decimal, no padding.
    void SetInt(std::string_view section, std::string_view key, int32_t value);
    // The whole seconds of the duration (100 ns ticks) plus one day, in decimal: a
    // stored midnight then never reads as 0, which readers take as a missing value.
    void SetDuration(std::string_view section, std::string_view key, uint64_t duration);

    // Writes the whole content over the file, creating its folders. False when the
    // file could not be written, and when the last Load found the file but could
    // not read it: writing then would drop every entry not set since. After a save
    // the next Load reads the file back.
    bool Save();

    const std::string& GetContent() const { return m_Content; }

private:
    std::string m_Path;
    uint64_t m_LastWriteTime = 0;
    std::string m_Content;
    bool m_UnreadFileExists = false;
};
}  // namespace cv
