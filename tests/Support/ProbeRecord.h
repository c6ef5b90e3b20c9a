#pragma once
// What tests/Helpers/ShellProbe recorded of how it was started.

#include <map>
#include <string>
#include <vector>

namespace test
{
struct ProbeRecord
{
    bool m_Complete = false;
    std::map<std::string, std::string> m_Fields;
    std::vector<std::string> m_Arguments;
};

// Reads a record; m_Complete is false when the file is missing or cut.
ProbeRecord ReadProbeRecord(const std::string& path);
}  // namespace test
