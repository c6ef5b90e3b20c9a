#pragma once
// Small text helpers shared by the stand-in programs.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace standin
{
std::string_view Trim(std::string_view text);
std::string ToLower(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);

// Splits at LF; a CR before the LF belongs to the line ending, not the line.
std::vector<std::string_view> SplitLines(std::string_view text);

// A whole decimal number, optionally preceded by '-', and nothing else.
bool IsDecimalInteger(std::string_view text);

// A whole decimal number within [minimum, maximum]; false otherwise.
bool ParseInt(std::string_view text, int64_t minimum, int64_t maximum, int64_t& value);

// "True", "true", "1" (and any other casing of true) are true; everything else false.
bool ParseFlag(std::string_view text);
}  // namespace standin
