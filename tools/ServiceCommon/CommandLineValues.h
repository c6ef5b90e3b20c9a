#pragma once
// Values on the services' command lines, read strictly: a value is either wholly what it
// should be or refused.

#include <cstdint>
#include <string>
#include <string_view>

namespace services
{
struct ListenAddress
{
    std::string m_Host;  // dotted IPv4
    uint16_t m_Port = 0; // 0: the system picks a free port
};

// Decimal digits only (no sign, no blanks), within [minimum, maximum].
bool ParseDecimal(std::string_view text, uint64_t minimum, uint64_t maximum, uint64_t& value);

// "a.b.c.d:port" with a dotted IPv4 address and a port 0..65535.
bool ParseListenAddress(std::string_view text, ListenAddress& address);

// Takes the value after argv[index] into `value` and moves index on; false when there is none.
bool TakeOptionValue(int argc, char** argv, int& index, std::string& value);

// "\r", "\n", "\t" and "\\" become CR, LF, TAB and a backslash; any other backslash stays.
std::string UnescapeControlCharacters(std::string_view text);
}  // namespace services
