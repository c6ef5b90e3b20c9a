/*
 * Converts between the launcher's settings answer and text. The answer holds a "settings" array of
 * entries with key, kind and value, and a "regions" list. FindSetting finds an entry by key.
 * SettingValueText and FormatSettings render values. SettingValueOfText reads typed text back by
 * the entry's kind; text that fits no kind goes as a string.
 */
#include "dslctl/SettingsText.h"

#include <algorithm>
#include <charconv>

#include "String/StringUtils.h"
#include "dslctl/JsonFields.h"

namespace dslctl
{
namespace
{
bool EqualsNoCase(const std::string& a, const char* b)
{
    // Equal lengths plus a case-blind prefix match make a case-blind equality.
    return a.size() == std::char_traits<char>::length(b) && cv::StartsWithNoCase(a, b);
}

bool FlagOfText(const std::string& text, bool& flag)
{
    // "Yes" and "ON" read as true; text that is neither a yes nor a no word reads as no flag.
    for (const char* yes : {"true", "yes", "on", "1"})
    {
        if (EqualsNoCase(text, yes))
        {
            flag = true;
            return true;
        }
    }
    for (const char* no : {"false", "no", "off", "0"})
    {
        if (EqualsNoCase(text, no))
        {
            flag = false;
            return true;
        }
    }
    return false;
}

bool IntegerOfText(const std::string& text, int64_t& number)
{
    const char* end = text.data() + text.size();
    // from_chars takes a leading '-' but no '+' or spaces, and the end check rejects "12abc";
    // empty text is rejected apart.
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    return !text.empty() && error == std::errc() && stop == end;
}

// The launcher lists regions as the window shows them, "0 - Europe": the name is the part
// after the number.
std::string RegionName(const nlohmann::json& region)
{
    if (!region.is_string())
        return {};
    const std::string text = region.get<std::string>();
    const size_t dash = text.find(" - ");
    // The part before " - " must be digits alone: "0 - Europe" gives "Europe", while "EU - West"
    // and " - x" stay whole.
    const bool numbered = dash != std::string::npos && dash > 0 && text.find_first_not_of("0123456789") == dash;
    return numbered ? text.substr(dash + 3) : text;
}
}  // namespace

const nlohmann::json& FindSetting(const nlohmann::json& settings, const std::string& key)
{
    static const nlohmann::json s_Null;
    const nlohmann::json& list = JsonMember(settings, "settings");
    if (!list.is_array())
        return s_Null;
    const auto found = std::find_if(list.begin(), list.end(), [&](const nlohmann::json& entry) { return JsonText(entry, "key") == key; });
    return found != list.end() ? *found : s_Null;
}

std::string SettingValueText(const nlohmann::json& entry)
{
    const nlohmann::json& value = JsonMember(entry, "value");
    // A secret's value is an object telling only whether it is set; its content is never shown.
    if (JsonText(entry, "kind") == "secret")
        return JsonFlag(value, "set") ? "(set)" : "(not set)";
    if (value.is_string())
        return value.get<std::string>();
    // A null value prints as nothing, so the line reads "KEY=".
    if (value.is_null())
        return {};
    return DumpJson(value);  // true, false, numbers
}

std::string FormatSettings(const nlohmann::json& settings)
{
    const nlohmann::json& list = JsonMember(settings, "settings");
    std::string text;
    // An answer without a settings array gives empty text.
    for (size_t i = 0; list.is_array() && i < list.size(); ++i)
        text += JsonText(list[i], "key") + "=" + SettingValueText(list[i]) + "\n";
    return text;
}

nlohmann::json SettingValueOfText(const nlohmann::json& settings, const std::string& key, const std::string& text)
{
    const std::string kind = JsonText(FindSetting(settings, key), "kind");
    bool flag = false;
    int64_t number = 0;
    if (kind == "flag" && FlagOfText(text, flag))
        return flag;
    // A region given by number goes as that number, unchecked against the list.
    if ((kind == "number" || kind == "region") && IntegerOfText(text, number))
        return number;
    if (kind == "region")
    {
        const nlohmann::json& regions = JsonMember(settings, "regions");
        for (size_t i = 0; regions.is_array() && i < regions.size(); ++i)
        {
            const std::string name = RegionName(regions[i]);
            // Either the bare name ("europe") or the whole listed text matches; the region's
            // position in the list is sent.
            if (!name.empty() && (EqualsNoCase(text, name.c_str()) || EqualsNoCase(text, regions[i].get<std::string>().c_str())))
                return static_cast<int64_t>(i);
        }
    }
    // Unknown keys, whose kind reads as empty, and values that fit no kind go as text, for the
    // launcher to judge.
    return text;
}
}  // namespace dslctl
