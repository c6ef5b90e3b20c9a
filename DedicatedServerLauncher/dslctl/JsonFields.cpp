/*
 * Each reader looks its key up through JsonMember, which yields a shared null when the object is
 * not an object or lacks the key. It then takes the member only if its type fits and gives the
 * fallback otherwise, so no reader throws on a wrong type.
 */
#include "dslctl/JsonFields.h"

namespace dslctl
{
const nlohmann::json& JsonMember(const nlohmann::json& object, const char* key)
{
    // Static, so the reference returned outlives the call.
    static const nlohmann::json s_Null;
    if (!object.is_object())
        return s_Null;
    const auto found = object.find(key);
    return found != object.end() ? *found : s_Null;
}

std::string JsonText(const nlohmann::json& object, const char* key, const std::string& fallback)
{
    const nlohmann::json& member = JsonMember(object, key);
    return member.is_string() ? member.get<std::string>() : fallback;
}

int64_t JsonInteger(const nlohmann::json& object, const char* key, int64_t fallback)
{
    const nlohmann::json& member = JsonMember(object, key);
    if (member.is_number_integer())
        return member.get<int64_t>();
    // A whole number that came with a fraction part, as a float field may.
    if (member.is_number_float())
        return static_cast<int64_t>(member.get<double>());
    return fallback;
}

double JsonNumber(const nlohmann::json& object, const char* key, double fallback)
{
    const nlohmann::json& member = JsonMember(object, key);
    // Integer members count too and are widened to double.
    return member.is_number() ? member.get<double>() : fallback;
}

bool JsonFlag(const nlohmann::json& object, const char* key, bool fallback)
{
    const nlohmann::json& member = JsonMember(object, key);
    return member.is_boolean() ? member.get<bool>() : fallback;
}

nlohmann::json ParseJson(const std::string& text)
{
    // With no callback and exceptions off, bad text yields a discarded value; it is no object, so
    // every reader above gives its fallback for it.
    return nlohmann::json::parse(text, nullptr, false);
}

std::string DumpJson(const nlohmann::json& value)
{
    // An indent of -1 gives the compact one-line form.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace dslctl
