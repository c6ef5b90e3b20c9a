#pragma once
// The status object of the interface as a few aligned lines a person reads at a glance.

#include <nlohmann/json.hpp>

#include <string>

namespace dslctl
{
// "State:  running" and so on, one line each, every line ending with '\n'.
std::string FormatStatus(const nlohmann::json& status);
// One line for after a command: "running: Game server is running".
std::string StateLine(const nlohmann::json& status);
// Bytes as MiB with one decimal: "123.4 MiB".
std::string FormatMebibytes(int64_t bytes);
}  // namespace dslctl
