#pragma once
// The Source remote-console packet on the wire, all integers 32-bit little-endian:
// size (the bytes after this field), request id, type, body, two zero bytes.
// Turning bytes into packets and back is kept free of sockets, so that whatever a
// peer sends can be fed to it directly (tests, fuzzing).

#include <cstddef>
#include <cstdint>
#include <string>

namespace dsl
{
struct RconPacket
{
    int32_t m_Size = 0;
    int32_t m_RequestId = 0;
    int32_t m_Type = 0;
    std::string m_Body;
};

// Every packet the launcher sends carries this id; a reply to a command carries it back.
constexpr int32_t RCON_RequestId = 42;
// The id of the authentication answer when the password is wrong.
constexpr int32_t RCON_WrongPasswordId = -1;

constexpr int32_t RCON_TypeResponseValue = 0;
constexpr int32_t RCON_TypeCommand = 2;  // also the type of the authentication answer
constexpr int32_t RCON_TypeAuth = 3;

constexpr size_t RCON_SizeFieldBytes = 4;
// Request id, type and the two zero bytes: the size of a packet with an empty body.
constexpr int32_t RCON_MinPacketSize = 10;
// The largest size field accepted from a peer.
constexpr int32_t RCON_MaxPacketSize = 10240;
// The longest body sent.
constexpr size_t RCON_MaxBodySize = 10240;

constexpr size_t RCON_SendBufferBytes = RCON_SizeFieldBytes + RCON_MinPacketSize + RCON_MaxBodySize;
constexpr size_t RCON_ReceiveBufferBytes = RCON_SizeFieldBytes + RCON_MaxPacketSize;

enum class RconParseStatus
{
    e_Complete,     // a whole packet lies at the start of the bytes
    e_NeedMore,     // the bytes are the start of a packet; m_Needed tells how many it takes
    e_InvalidSize,  // the size field lies outside RCON_MinPacketSize..RCON_MaxPacketSize
};

struct RconParseResult
{
    RconParseStatus m_Status = RconParseStatus::e_NeedMore;
    // Bytes the packet takes on the wire, as far as known: the size field alone until it
    // is whole, then the size field plus the size. Never more than RCON_ReceiveBufferBytes.
    size_t m_Needed = RCON_SizeFieldBytes;
    // The size field, once it is whole.
    int32_t m_Size = 0;
};

// Looks at the first `length` bytes of `data` (null only with length 0) and reads
// nothing beyond them nor beyond the packet. On e_Complete `packet` holds the packet;
// its body is the text up to the first zero byte of the body area (at most size - 8
// bytes). Bytes after the packet are left for the next call.
RconParseResult ParseRconPacket(const uint8_t* data, size_t length, RconPacket& packet);

// Writes the packet of the launcher's request id, `type` and `body` into `buffer`
// (`capacity` bytes). Returns its length on the wire; 0 (nothing written) when the
// body is longer than RCON_MaxBodySize or the packet does not fit.
size_t EncodeRconPacket(int32_t type, const std::string& body, uint8_t* buffer, size_t capacity);
}  // namespace dsl
