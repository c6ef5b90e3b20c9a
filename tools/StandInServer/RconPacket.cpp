/*
 * Reads and writes Source RCON packets as raw bytes. ParseRconPacket checks the size field before
 * it waits for the rest of a packet, so a bad size is caught after only four bytes.
 * EncodeRconPacket builds the exact layout that ParseRconPacket takes apart.
 */
#include "StandInServer/RconPacket.h"

namespace standin
{
namespace
{
// Builds the value least significant byte first. For example, the bytes 0A 00 00 00 give 10. The
// caller must make sure that offset+4 is within `data`.
int32_t ReadInt32(std::string_view data, size_t offset)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<unsigned char>(data[offset + i])) << (8 * i);
    return static_cast<int32_t>(value);
}

// Writes the two's-complement bits least significant byte first, so -1 becomes FF FF FF FF.
void AppendInt32(std::string& out, int32_t value)
{
    const uint32_t bits = static_cast<uint32_t>(value);
    for (size_t i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}
}  // namespace

RconParseResult ParseRconPacket(std::string_view data, RconPacket& packet, size_t& consumed, int32_t& badSize)
{
    if (data.size() < 4)
        return RconParseResult::e_NeedMore;
    const int32_t size = ReadInt32(data, 0);
    // The range is checked before waiting for more data, so a huge size field ends the stream at
    // once and is never buffered towards. The minimum of 10 also makes sure that the id, type and
    // both terminators fit.
    if (size < RCON_MinPacketSize || size > RCON_MaxPacketSize)
    {
        badSize = size;
        return RconParseResult::e_Invalid;
    }
    const size_t total = 4 + static_cast<size_t>(size);
    if (data.size() < total)
        return RconParseResult::e_NeedMore;
    packet.m_Id = ReadInt32(data, 4);
    packet.m_Type = ReadInt32(data, 8);
    // The body ends at its first zero byte; the terminators themselves are not checked,
    // so a client that sends only one still gets an answer.
    const std::string_view body = data.substr(12, total - 12 - 2);
    packet.m_Body = std::string(body.substr(0, body.find('\0')));
    consumed = total;
    return RconParseResult::e_Packet;
}

std::string EncodeRconPacket(int32_t id, int32_t type, std::string_view body)
{
    std::string out;
    out.reserve(14 + body.size());
    // The size counts id (4), type (4), body and two zero bytes. A body of "hi" gives 12, which
    // makes 16 bytes on the wire.
    AppendInt32(out, static_cast<int32_t>(body.size() + 10));
    AppendInt32(out, id);
    AppendInt32(out, type);
    out.append(body);
    out.push_back('\0');
    out.push_back('\0');
    return out;
}
}  // namespace standin
