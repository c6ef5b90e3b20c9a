#pragma once
// Fields of the interface's JSON answers, read without trusting their types: a field that
// is missing or of another type reads as the fallback (nlohmann's own value() would throw).

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace dslctl
{
std::string JsonText(const nlohmann::json& object, const char* key, const std::string& fallback = {});
int64_t JsonInteger(const nlohmann::json& object, const char* key, int64_t fallback = 0);
double JsonNumber(const nlohmann::json& object, const char* key, double fallback = 0.0);
bool JsonFlag(const nlohmann::json& object, const char* key, bool fallback = false);
// The member itself, or null.
const nlohmann::json& JsonMember(const nlohmann::json& object, const char* key);

// Parses without throwing: a discarded value when the text is no JSON.
nlohmann::json ParseJson(const std::string& text);
// One line of JSON; bytes that are not UTF-8 are replaced rather than thrown about.
std::string DumpJson(const nlohmann::json& value);
}  // namespace dslctl
