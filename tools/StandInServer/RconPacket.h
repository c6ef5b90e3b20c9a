#pragma once
// Source RCON packets: little-endian 32-bit size (bytes that follow it), request id and
// type, then the body and two zero bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace standin
{
constexpr int32_t RCON_TypeResponseValue = 0;
constexpr int32_t RCON_TypeExecCommand = 2;
constexpr int32_t RCON_TypeAuthResponse = 2;
constexpr int32_t RCON_TypeAuth = 3;

constexpr int32_t RCON_MinPacketSize = 10;
// The launcher sends bodies of up to 10,240 bytes.
constexpr int32_t RCON_MaxPacketSize = 10240 + 10;

struct RconPacket
{
    int32_t m_Id = 0;
    int32_t m_Type = 0;
    std::string m_Body;
};

enum class RconParseResult
{
    e_NeedMore,  // not a whole packet yet
    e_Packet,    // one packet taken from the front of the data
    e_Invalid,   // the size field is out of range: the stream cannot be followed any more
};

// Takes one packet from the front of `data`; `consumed` is its length on the wire.
// On e_Invalid, `badSize` holds the size field that was read.
RconParseResult ParseRconPacket(std::string_view data, RconPacket& packet, size_t& consumed, int32_t& badSize);

std::string EncodeRconPacket(int32_t id, int32_t type, std::string_view body);
}  // namespace standin
