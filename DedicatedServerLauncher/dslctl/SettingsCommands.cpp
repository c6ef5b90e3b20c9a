/*
 * Both commands read the settings list first. get prints it whole or one entry's value. set reads
 * each KEY=VALUE by that setting's kind into a single JSON object and sends it as one PATCH. A 422
 * answer is printed as the launcher's refusal, and any other failure goes to ReportFailure. The
 * values echoed after saving come from the launcher's answer.
 */
#include "dslctl/SettingsCommands.h"

#include <algorithm>

#include "dslctl/JsonFields.h"
#include "dslctl/SettingsText.h"

namespace dslctl
{
namespace
{
constexpr const char* SETTINGS_Path = "/api/v1/settings";
constexpr long HTTP_Unprocessable = 422;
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
    // FindSetting gives null both for an unknown key and for an answer without a settings list.
    if (entry.is_null())
    {
        context.m_Err << key << ": no such setting\n";
        return CtlExit::e_Failed;
    }
    context.m_Out << SettingValueText(entry) << "\n";
    return CtlExit::e_Done;
}

CtlExit RunSettingsSet(CtlSession& session, const std::vector<std::string>& assignments)
{
    CtlExit exit = CtlExit::e_Done;
    nlohmann::json settings;
    // Here the list is fetched only to learn each key's kind for SettingValueOfText.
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
        // A key given twice takes its last value in the patch, yet is listed once for the echo
        // below.
        patch[key] = SettingValueOfText(settings, key, value);
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(key);
    }
    const CtlContext& context = session.Context();
    const ControlReply reply = session.Client().Send("PATCH", SETTINGS_Path, DumpJson(patch));
    // An invalid value names its setting; nothing was saved.
    if (reply.m_Kind == ReplyKind::e_Answered && reply.m_Status == HTTP_Unprocessable)
    {
        const nlohmann::json refusal = ParseJson(reply.m_Body);
        const std::string key = JsonText(refusal, "key");
        // The reason falls back to an "error" field, then to empty text.
        const std::string reason = JsonText(refusal, "reason", JsonText(refusal, "error"));
        context.m_Err << (key.empty() ? reason : key + ": " + reason) << "\n";
        return CtlExit::e_Failed;
    }
    if (reply.m_Kind != ReplyKind::e_Answered || reply.m_Status != 200)
        return session.ReportFailure(reply);
    const nlohmann::json saved = ParseJson(reply.m_Body);
    for (const std::string& key : keys)
        context.m_Out << key << "=" << SettingValueText(FindSetting(saved, key)) << "\n";
    return CtlExit::e_Done;
}
}  // namespace dslctl
