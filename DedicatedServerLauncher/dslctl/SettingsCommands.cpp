#include "dslctl/SettingsCommands.h"

#include <algorithm>

#include "dslctl/JsonFields.h"
#include "dslctl/SettingsText.h"

namespace dslctl
{
namespace
{
constexpr const char* SETTINGS_Path = "/api/v1/settings";
}  // namespace

CtlExit RunSettingsGet(CtlSession& session, const std::string& key)
{
    CtlExit exit = CtlExit::e_Done;
    nlohmann::json settings;
    if (!session.Get(SETTINGS_Path, settings, exit))
        return exit;
    const CtlContext& context = session.Context();
    if (key.empty())
    {
        context.m_Out << FormatSettings(settings);
        return CtlExit::e_Done;
    }
    const nlohmann::json& entry = FindSetting(settings, key);
    if (entry.is_null())
    {
        context.m_Err << "dslctl: no such setting: " << key << "\n";
        return CtlExit::e_Failed;
    }
    context.m_Out << SettingValueText(entry) << "\n";
    return CtlExit::e_Done;
}

CtlExit RunSettingsSet(CtlSession& session, const std::vector<std::string>& assignments)
{
    CtlExit exit = CtlExit::e_Done;
    nlohmann::json settings;
    if (!session.Get(SETTINGS_Path, settings, exit))
        return exit;
    // Keys the launcher does not know go as they are: its answer names them.
    nlohmann::json patch = nlohmann::json::object();
    std::vector<std::string> keys;
    for (const std::string& assignment : assignments)
    {
        std::string key;
        std::string value;
        SplitAssignment(assignment, key, value);
        patch[key] = SettingValueOfText(settings, key, value);
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(key);
    }
    nlohmann::json saved;
    if (!session.Call("PATCH", SETTINGS_Path, DumpJson(patch), saved, exit))
        return exit;
    size_t width = 0;
    for (const std::string& key : keys)
        width = std::max(width, key.size());
    for (const std::string& key : keys)
        session.Context().m_Out << key << std::string(width - key.size(), ' ') << " = " << SettingValueText(FindSetting(saved, key)) << "\n";
    return CtlExit::e_Done;
}
}  // namespace dslctl
