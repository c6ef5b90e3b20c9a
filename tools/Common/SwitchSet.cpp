/*
 * Collects key=value switches into one map whose keys are lowered by ToLower, so Has and Get
 * ignore ASCII case. Set is the only writer, so a later call for the same key replaces the earlier
 * value.
 */
#include "Common/SwitchSet.h"

#include "Common/TextUtils.h"

#include <cstdlib>

namespace standin
{
void SwitchSet::AddLines(std::string_view text)
{
    for (std::string_view line : SplitLines(text))
    {
        line = Trim(line);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        // Only the first '=' splits, so "a = b=c" gives key "a" and value "b=c".
        Set(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
    }
}

void SwitchSet::Set(std::string_view key, std::string_view value)
{
    // An empty key, as from a line "=x", is dropped.
    if (!key.empty())
        m_Values[ToLower(key)] = std::string(value);
}

void SwitchSet::AddEnvironment(const char* variable, std::string_view key)
{
    if (const char* value = std::getenv(variable))
        Set(key, Trim(value));
}

bool SwitchSet::Has(std::string_view key) const
{
    return m_Values.find(ToLower(key)) != m_Values.end();
}

std::string SwitchSet::Get(std::string_view key) const
{
    const auto found = m_Values.find(ToLower(key));
    return found == m_Values.end() ? std::string() : found->second;
}
}  // namespace standin
