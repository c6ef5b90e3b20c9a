/*
 * Converts Source remote-console packets between wire bytes and RconPacket. ParseRconPacket reads
 * the 4-byte size field, rejects sizes outside the accepted range, and fills the caller's packet
 * only once every byte of it has arrived, so a stream can be fed to it piece by piece.
 * EncodeRconPacket writes the same layout with the launcher's fixed request id. Both go through
 * the byte-wise little-endian helpers and the field offsets below.
 */
#include "RconPacket.h"

#include <algorithm>
#include <cstring>

namespace dsl
{
namespace
{
constexpr size_t RCON_IdOffset = 4;
constexpr size_t RCON_TypeOffset = 8;
constexpr size_t RCON_BodyOffset = 12;

// Byte by byte, so the host's byte order and the data's alignment do not matter.
int32_t ReadLittleEndian(const uint8_t* data)
{
    const uint32_t value = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
                           (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
    return static_cast<int32_t>(value);
}

void WriteLittleEndian(uint8_t* data, int32_t value)
{
    const uint32_t bits = static_cast<uint32_t>(value);
    data[0] = static_cast<uint8_t>(bits);
    data[1] = static_cast<uint8_t>(bits >> 8);
    data[2] = static_cast<uint8_t>(bits >> 16);
    data[3] = static_cast<uint8_t>(bits >> 24);
}

// Ties the offsets to the header's sizes: 4 size bytes plus the 10 of an empty packet, less its 2
// zero bytes, leaves 12 bytes before the body.
static_assert(RCON_BodyOffset == RCON_SizeFieldBytes + RCON_MinPacketSize - 2, "the body follows size, id and type");
}  // namespace

RconParseResult ParseRconPacket(const uint8_t* data, size_t length, RconPacket& packet)
{
    RconParseResult result;
    if (length < RCON_SizeFieldBytes)
        return result;

    result.m_Size = ReadLittleEndian(data);
    // Checked before m_Needed is computed, so a negative size never reaches the cast and m_Needed
    // stays within RCON_ReceiveBufferBytes.
    if (result.m_Size < RCON_MinPacketSize || result.m_Size > RCON_MaxPacketSize)
    {
        result.m_Status = RconParseStatus::e_InvalidSize;
        return result;
    }
    // For example, a size of 10 (an empty body) needs 14 bytes.
    result.m_Needed = RCON_SizeFieldBytes + static_cast<size_t>(result.m_Size);
    if (length < result.m_Needed)
        return result;

    packet.m_Size = result.m_Size;
    packet.m_RequestId = ReadLittleEndian(data + RCON_IdOffset);
    packet.m_Type = ReadLittleEndian(data + RCON_TypeOffset);
    // The body area ends with the packet; a peer that left out the zero bytes still
    // gets no more than its own packet read.
    const uint8_t* body = data + RCON_BodyOffset;
    const uint8_t* bodyEnd = data + result.m_Needed;
    packet.m_Body.assign(body, std::find(body, bodyEnd, uint8_t{0}));
    result.m_Status = RconParseStatus::e_Complete;
    return result;
}

size_t EncodeRconPacket(int32_t type, const std::string& body, uint8_t* buffer, size_t capacity)
{
    if (body.size() > RCON_MaxBodySize)
        return 0;
    // For example, a 6-byte body gives a size of 16 and 20 bytes on the wire.
    const size_t size = body.size() + RCON_MinPacketSize;
    const size_t length = RCON_SizeFieldBytes + size;
    if (buffer == nullptr || length > capacity)
        return 0;

    WriteLittleEndian(buffer, static_cast<int32_t>(size));
    WriteLittleEndian(buffer + RCON_IdOffset, RCON_RequestId);
    WriteLittleEndian(buffer + RCON_TypeOffset, type);
    if (!body.empty())
        std::memcpy(buffer + RCON_BodyOffset, body.data(), body.size());
    buffer[RCON_BodyOffset + body.size()] = 0;
    buffer[RCON_BodyOffset + body.size() + 1] = 0;
    return length;
}
}  // namespace dsl
