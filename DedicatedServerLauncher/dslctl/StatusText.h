#pragma once
// The status object of the interface as a few aligned lines a person reads at a glance.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace dslctl
{
// "State:  running" and so on, one line each, every line ending with '\n'. The next daily
// restart is told with how far off it is from nowUtcSeconds (seconds since 1970, UTC).
std::string FormatStatus(const nlohmann::json& status, int64_t nowUtcSeconds);
// One line for after a command: "running: Game server is running".
std::string StateLine(const nlohmann::json& status);
// The interface's "2026-12-14T04:00:00Z" as seconds since 1970; false when it is not that.
bool ParseUtcTime(const std::string& text, int64_t& seconds);
}  // namespace dslctl
