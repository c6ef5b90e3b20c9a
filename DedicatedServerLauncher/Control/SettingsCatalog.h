#pragma once
// Every setting the control interface shows and changes, by its INI key: where the window
// shows it (the same control the operator edits), which of the window's groups it sits in,
// how its value reads as JSON, and which rule judges it. Passwords and the webhook address
// are written only: reading them says whether one is set.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "ServerSettings.h"
#include "SettingsRules.h"
#include "Win32Toolbox/DialogTools.h"

namespace dsl
{
enum class FieldKind
{
    e_Text,
    e_Secret,     // written only
    e_Number,     // a number box of the window
    e_Flag,       // a check box
    e_Branch,     // "default" or "testlive"
    e_Region,     // 0 to 5
    e_TimeOfDay,  // "HH:MM"
};

struct SettingField
{
    const char* m_Key;
    const char* m_File;
    const char* m_Group;
    const char* m_Label;
    FieldKind m_Kind;
    int m_Control;  // 0: the launcher's own, kept in memory and written by every save
};

const std::vector<SettingField>& SettingFields();
const SettingField* FindSettingField(const std::string& key);

// The value as the window shows it, in the field's text form (a flag "True"/"False", a
// branch "default"/"testlive", a time "HH:MM").
std::string FieldText(const SettingField& field, const cv::FriendlyDialog& window, const ServerSettings& settings);
// The same for what is saved.
std::string SavedFieldText(const SettingField& field, const ServerSettings& settings);
// A JSON value given for the field as its text form; false with a reason when it has the
// wrong type.
bool FieldTextOfJson(const SettingField& field, const nlohmann::json& value, std::string& text, std::string& reason);
// The rule's verdict on a value, seen with the other fields' values (the query port
// differs from the game port, the multihome address matters when multihome is on).
FieldCheck CheckFieldText(const SettingField& field, const std::string& text,
                          const std::function<std::string(const char* key)>& otherText);
// Puts the value where the window shows it, or into the launcher's own settings.
void ApplyFieldText(const SettingField& field, const std::string& text, cv::FriendlyDialog& window, ServerSettings& ownSettings);

// The whole catalog with the saved values and their checks, in the window's order.
nlohmann::json SettingsJson(const ServerSettings& settings);
// The verdict on every field with the proposed values (by key, as a PATCH gives them) in
// place of the saved ones, so a client can show each field's check as the operator types;
// nothing is saved. A value of the wrong type, or an unknown key, fails with the reason.
// {"checks": {"KEY": {"icon", "reason"}, ...}}
nlohmann::json ProposedChecksJson(const ServerSettings& settings, const nlohmann::json& proposed);
}  // namespace dsl
