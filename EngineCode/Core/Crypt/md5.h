#pragma once
// MD5 fingerprints (RFC 1321) and their 32-character hexadecimal form.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cv
{
struct Md5Context
{
    uint32_t m_State[4];
    uint32_t m_Count[2];  // message length in bits: low word, high word
    uint8_t m_Buffer[64];
};

using Md5Bytes = std::array<uint8_t, 16>;

enum class HexCase
{
    e_Lower,
    e_Upper,
};

void Md5Init(Md5Context& context);
// Does nothing for null bytes or a count of 0.
void Md5Update(Md5Context& context, const void* bytes, size_t count);
// Pads, writes out the digest and zeroes the whole context.
Md5Bytes Md5Final(Md5Context& context);
Md5Bytes Md5Digest(const void* bytes, size_t count);

// Two characters per byte, high nibble first.
std::string DigestToHex(const Md5Bytes& digest, HexCase letterCase);
// The upper-case hexadecimal digest of the bytes.
std::string Md5Hex(std::string_view bytes);
std::string Md5Hex(const std::vector<uint8_t>& bytes);
// Reads 32 hexadecimal characters, either case; a character that is not a hex digit
// counts as 0. A text of another length is reported; the pairs it has are still read
// and the rest of the digest is 0.
Md5Bytes HexToDigest(std::string_view hexString);
}  // namespace cv
