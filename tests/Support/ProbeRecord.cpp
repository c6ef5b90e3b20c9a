/*
 * Parses ShellProbe's record. Header lines are key=value pairs up to and including "args=N". They
 * are followed by N arguments, each written as its length, a colon, the bytes and a newline. Any
 * malformed part returns early with m_Complete still false.
 */
#include "Support/ProbeRecord.h"

#include <cstdlib>
#include <sstream>

#include "Support/TestSupport.h"

namespace test
{
ProbeRecord ReadProbeRecord(const std::string& path)
{
    ProbeRecord record;
    std::istringstream text(test::ReadFile(path));
    std::string line;
    while (std::getline(text, line))
    {
        const size_t equals = line.find('=');
        // A line without '=' ends the record early as incomplete.
        if (equals == std::string::npos)
            return record;
        record.m_Fields[line.substr(0, equals)] = line.substr(equals + 1);
        // The "args=" line is the last header line. The arguments after it are length-prefixed, so
        // they may contain newlines and '='.
        if (line.rfind("args=", 0) == 0)
            break;
    }
    const int count = std::atoi(record.m_Fields["args"].c_str());
    for (int i = 0; i < count; ++i)
    {
        size_t length = 0;
        char colon = 0;
        // For example, "5:hello\n" gives length 5, reads "hello" and must end with '\n'.
        if (!(text >> length) || !text.get(colon) || colon != ':')
            return record;
        std::string argument(length, '\0');
        if (!text.read(argument.data(), static_cast<std::streamsize>(length)) || text.get() != '\n')
            return record;
        record.m_Arguments.push_back(std::move(argument));
    }
    record.m_Complete = true;
    return record;
}
}  // namespace test
