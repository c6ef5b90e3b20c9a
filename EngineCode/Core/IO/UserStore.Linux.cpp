/*
 * Keeps named string values per key on Linux, one text file per key under the user's config
 * folder. A key path with backslash separators maps to nested folders. Each file holds name=value
 * lines, with backslash, LF and CR escaped in the value. Every write reads the whole file into a
 * sorted map, changes the map, writes it to a temporary file and renames that over the old one.
 */
#ifndef __linux__
#error "UserStore.Linux.cpp is built on Linux only"
#endif

#include "IO/UserStore.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace cv
{
namespace
{
using ValueMap = std::map<std::string, std::string>;

// Keeps each value on one line. For example, a value with a line feed between a and b is stored as
// a, a literal backslash, n, b.
std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        switch (c)
        {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // A lone backslash at the end is kept as it is. Any other escaped character stands for
        // itself, so a doubled backslash gives one backslash.
        if (text[i] != '\\' || i + 1 == text.size())
        {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

// Control characters would break the line format, and an '=' would move the split point ReadValues
// uses.
bool ValidName(const std::string& name)
{
    if (name.empty())
        return false;
    for (unsigned char c : name)
    {
        if (c < 0x20 || c == '=')
            return false;
    }
    return true;
}

// Splits each line at its first '=', so values may contain '='. Lines without one are skipped, and
// a later duplicate name wins. The result is false only when the file cannot be opened.
bool ReadValues(const std::string& file, ValueMap& values)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line))
    {
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        values[line.substr(0, equals)] = Unescape(line.substr(equals + 1));
    }
    return true;
}

// Written to a new file and renamed over the old one, so a crash never leaves half a key.
bool WriteValues(const std::string& file, const ValueMap& values)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), error);
    // The process id keeps two processes that write the same key from sharing one temporary file.
    const std::string temporary = file + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const auto& [name, value] : values)
            out << name << '=' << Escape(value) << '\n';
        out.flush();
        if (!out)
        {
            std::filesystem::remove(temporary, error);
            return false;
        }
    }
    std::filesystem::rename(temporary, file, error);
    if (error)
    {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}
}  // namespace

// XDG_CONFIG_HOME counts only when it starts with '/'. Otherwise HOME/.config is used, and an
// unset HOME gives a path starting at /.config.
std::string UserStore::RootFolder()
{
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome != nullptr && configHome[0] == '/')
        return std::string(configHome) + "/cv5-user-store";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.config/cv5-user-store";
}

// For example, "Game\Video" gives RootFolder()/Game/Video.values. An empty part, ".", "..", a '/'
// or an invalid name anywhere rejects the whole path with an empty result.
std::string UserStore::KeyFile(const std::string& keyPath)
{
    std::string relative;
    std::string part;
    std::istringstream parts(keyPath);
    while (std::getline(parts, part, '\\'))
    {
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos || !ValidName(part))
            return {};
        relative += (relative.empty() ? "" : "/") + part;
    }
    if (relative.empty())
        return {};
    return RootFolder() + "/" + relative + ".values";
}

bool UserStore::GetValue(const std::string& keyPath, const std::string& name, std::string& value)
{
    const std::string file = KeyFile(keyPath);
    ValueMap values;
    if (file.empty() || !ValidName(name) || !ReadValues(file, values))
        return false;
    const auto it = values.find(name);
    if (it == values.end())
        return false;
    value = it->second;
    return true;
}

bool UserStore::SetValue(const std::string& keyPath, const std::string& name, const std::string& value)
{
    const std::string file = KeyFile(keyPath);
    if (file.empty() || !ValidName(name))
        return false;
    ValueMap values;
    // A missing file starts from an empty map, so the first SetValue creates the file.
    ReadValues(file, values);
    values[name] = value;
    return WriteValues(file, values);
}

bool UserStore::DeleteValue(const std::string& keyPath, const std::string& name)
{
    const std::string file = KeyFile(keyPath);
    if (file.empty() || !ValidName(name))
        return false;
    ValueMap values;
    // A missing file or an absent name counts as success and does not rewrite the file.
    if (!ReadValues(file, values))
        return true;
    if (values.erase(name) == 0)
        return true;
    return WriteValues(file, values);
}
}  // namespace cv
