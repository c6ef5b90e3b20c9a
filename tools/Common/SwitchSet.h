#pragma once
// Switches that change a stand-in's behaviour, gathered from key=value lines (a file),
// environment variables and the command line. A later source replaces an earlier one's
// value for the same key; keys compare without regard to case.

#include <map>
#include <string>
#include <string_view>

namespace standin
{
class SwitchSet
{
public:
    // Lines "Key=Value"; blank lines and lines starting with '#' or ';' are skipped.
    void AddLines(std::string_view text);
    void Set(std::string_view key, std::string_view value);
    // Takes the variable's value under `key` when the variable is set.
    void AddEnvironment(const char* variable, std::string_view key);

    bool Has(std::string_view key) const;
    std::string Get(std::string_view key) const;

private:
    std::map<std::string, std::string> m_Values;  // keys lower case
};
}  // namespace standin
