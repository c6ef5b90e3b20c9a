#pragma once
// Settings as the interface describes them ({"key", "kind", "value", "check"} entries),
// shown to a person and read back from the command line by each setting's kind.

#include <nlohmann/json.hpp>

#include <string>

namespace dslctl
{
// The entry of that key in a settings answer, or null.
const nlohmann::json& FindSetting(const nlohmann::json& settings, const std::string& key);

// The value as `settings get` prints it: flags true/false, numbers as they are, passwords
// (which the interface never gives) "(set)" or "(not set)", text as it is.
std::string SettingValueText(const nlohmann::json& entry);

// Every setting as "KEY=VALUE", one a line, in the launcher's order.
std::string FormatSettings(const nlohmann::json& settings);

// The JSON value to send for a command-line VALUE, by the setting's kind: flags take
// true/false/yes/no/on/off/1/0, numbers whole numbers, regions a number or a name from
// the regions list. A text that does not fit its kind is sent as text, so that the
// launcher judges it and says why.
nlohmann::json SettingValueOfText(const nlohmann::json& settings, const std::string& key, const std::string& text);
}  // namespace dslctl
