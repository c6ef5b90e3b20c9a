// libFuzzer harness for the RCON packet reader: whatever a peer sends goes through the
// parser the way the client's read loop feeds it, into a buffer of the client's size.
// Built and run by scripts/fuzz-rcon.sh (clang, -fsanitize=fuzzer,address,undefined).

#include "RconPacket.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
using dsl::RconPacket;
using dsl::RconParseResult;
using dsl::RconParseStatus;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckPacket(const RconParseResult& result, const RconPacket& packet, size_t available)
{
    Check(result.m_Needed <= available);
    Check(packet.m_Size >= dsl::RCON_MinPacketSize && packet.m_Size <= dsl::RCON_MaxPacketSize);
    Check(result.m_Needed == dsl::RCON_SizeFieldBytes + static_cast<size_t>(packet.m_Size));
    Check(packet.m_Body.size() <= static_cast<size_t>(packet.m_Size) - 8);
    Check(packet.m_Body.find('\0') == std::string::npos);
}

// As the client reads: ask for no more than the packet still lacks, the bytes arriving in
// pieces whose lengths the input picks, into a fixed buffer that must never overflow.
void ReadAsTheClientDoes(const uint8_t* data, size_t size)
{
    std::array<uint8_t, dsl::RCON_ReceiveBufferBytes> buffer{};
    size_t offset = 0;
    size_t have = 0;
    for (;;)
    {
        RconPacket packet;
        const RconParseResult result = dsl::ParseRconPacket(buffer.data(), have, packet);
        Check(result.m_Needed <= buffer.size());
        if (result.m_Status == RconParseStatus::e_InvalidSize)
        {
            Check(result.m_Size < dsl::RCON_MinPacketSize || result.m_Size > dsl::RCON_MaxPacketSize);
            return;
        }
        if (result.m_Status == RconParseStatus::e_Complete)
        {
            CheckPacket(result, packet, have);
            Check(result.m_Needed == have);  // never more was read than the packet
            have = 0;                         // the next read starts afresh
            continue;
        }
        Check(result.m_Needed > have);  // asking for nothing would never end
        if (offset == size)
            return;
        const size_t piece = 1 + data[offset] % 64;
        const size_t take = std::min({result.m_Needed - have, size - offset, piece});
        std::memcpy(buffer.data() + have, data + offset, take);
        have += take;
        offset += take;
    }
}

// The bytes in place, in a heap block of exactly their size, so that a read beyond them
// is seen by AddressSanitizer.
void ParseInPlace(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> exact(data, data + size);
    RconPacket packet;
    const RconParseResult result = dsl::ParseRconPacket(exact.empty() ? nullptr : exact.data(), exact.size(), packet);
    if (result.m_Status == RconParseStatus::e_Complete)
        CheckPacket(result, packet, size);
}

// The input as a body: what is encoded reads back as the same packet, up to the first
// zero byte of the body.
void RoundTrip(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> wire(dsl::RCON_SendBufferBytes);
    const size_t length = dsl::EncodeRconPacket(dsl::RCON_TypeCommand, body, wire.data(), wire.size());
    if (size > dsl::RCON_MaxBodySize)
    {
        Check(length == 0);
        return;
    }
    Check(length == size + 14);
    wire.resize(length);
    RconPacket packet;
    const RconParseResult result = dsl::ParseRconPacket(wire.data(), wire.size(), packet);
    // Bodies up to the largest size accepted from a peer come back; longer ones are only sent.
    if (size + 10 > static_cast<size_t>(dsl::RCON_MaxPacketSize))
    {
        Check(result.m_Status == RconParseStatus::e_InvalidSize);
        return;
    }
    Check(result.m_Status == RconParseStatus::e_Complete);
    Check(packet.m_RequestId == dsl::RCON_RequestId && packet.m_Type == dsl::RCON_TypeCommand);
    Check(packet.m_Body == body.substr(0, body.find('\0')));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ReadAsTheClientDoes(data, size);
    ParseInPlace(data, size);
    RoundTrip(data, size);
    return 0;
}
