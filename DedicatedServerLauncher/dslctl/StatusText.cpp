#include "dslctl/StatusText.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "String/StringUtils.h"
#include "dslctl/JsonFields.h"

namespace dslctl
{
namespace
{
constexpr const char* STATUS_None = "-";

std::string Aligned(const std::vector<std::pair<std::string, std::string>>& rows)
{
    size_t width = 0;
    for (const auto& [label, value] : rows)
        width = std::max(width, label.size());
    std::string text;
    for (const auto& [label, value] : rows)
        text += label + ":" + std::string(width - label.size() + 2, ' ') + value + "\n";
    return text;
}

std::string MemoryText(const nlohmann::json& memory)
{
    if (!memory.is_object())
        return STATUS_None;
    return FormatMebibytes(JsonInteger(memory, "workingSet")) + " (peak " + FormatMebibytes(JsonInteger(memory, "peak")) + ")";
}

std::string VersionText(const nlohmann::json& version)
{
    const std::string revision = JsonText(version, "revision");
    const std::string snapshot = JsonText(version, "snapshot");
    if (revision.empty() && snapshot.empty())
        return "unknown";
    return "revision " + (revision.empty() ? std::string("?") : revision) + ", snapshot " + (snapshot.empty() ? std::string("?") : snapshot);
}

std::string CpuText(double load)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f %%", load);
    return text;
}
}  // namespace

std::string FormatMebibytes(int64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

std::string StateLine(const nlohmann::json& status)
{
    const std::string state = JsonText(status, "state", "unknown");
    const std::string text = JsonText(status, "status");
    return text.empty() ? state : state + ": " + text;
}

std::string FormatStatus(const nlohmann::json& status)
{
    const int64_t pid = JsonInteger(status, "pid");
    const bool serverRuns = pid > 0;
    const std::string nextRestart = JsonText(status, "nextRestart");
    const std::string address = JsonText(status, "externalAddress");
    const std::string wine = JsonFlag(status, "underWine") ? " (under Wine)" : "";
    return Aligned({
        {"State", JsonText(status, "state", "unknown")},
        {"Status", JsonText(status, "status")},
        {"Server name", JsonText(status, "serverName")},
        {"Uptime", serverRuns ? cv::FormatDuration(static_cast<uint64_t>(std::max<int64_t>(0, JsonInteger(status, "uptimeSeconds"))))
                              : STATUS_None},
        {"Memory", serverRuns ? MemoryText(JsonMember(status, "memory")) : STATUS_None},
        {"CPU load", CpuText(JsonNumber(status, "cpuLoad"))},
        {"Version", VersionText(JsonMember(status, "version"))},
        {"External address", address.empty() ? "unknown" : address},
        {"Next restart", nextRestart.empty() ? "none" : nextRestart},
        {"Server pid", serverRuns ? std::to_string(pid) + wine : STATUS_None},
    });
}
}  // namespace dslctl
