/*
 * Computes MD5 digests in a streaming way. Md5Init sets the state, Md5Update feeds bytes through a
 * 64-byte buffer into Transform, and Md5Final pads, appends the bit length and reads out the
 * 16-byte digest. Md5Digest chains the three for a single buffer. The hex helpers convert digests
 * to and from 32-character text, and Md5Hex uses upper case.
 */
#include "Crypt/md5.h"

#include <algorithm>
#include <cstring>

#include "Debug/Assert.h"

namespace cv
{
namespace
{
// bits must be 1 to 31, since a shift by 32 is undefined for a 32-bit value; the shift table only
// holds 4 to 23.
constexpr uint32_t RotateLeft(uint32_t value, uint32_t bits)
{
    return (value << bits) | (value >> (32 - bits));
}

// Per-round shift amounts and the sine-derived constants of RFC 1321.
constexpr uint32_t g_Shifts[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};
constexpr uint32_t g_Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Reads the 64-byte block as 16 little-endian words and runs 64 steps in four rounds of 16. Each
// round has its own mixing function and order of words. The result is added onto the running
// state.
void Transform(uint32_t state[4], const uint8_t block[64])
{
    uint32_t words[16];
    for (int i = 0; i < 16; ++i)
    {
        words[i] = static_cast<uint32_t>(block[i * 4]) | (static_cast<uint32_t>(block[i * 4 + 1]) << 8) |
                   (static_cast<uint32_t>(block[i * 4 + 2]) << 16) | (static_cast<uint32_t>(block[i * 4 + 3]) << 24);
    }
    uint32_t a = state[0];
    uint32_t b = state[1];
    uint32_t c = state[2];
    uint32_t d = state[3];
    for (uint32_t i = 0; i < 64; ++i)
    {
        uint32_t mixed = 0;
        uint32_t word = 0;
        if (i < 16)
        {
            mixed = (b & c) | (~b & d);
            word = i;
        }
        else if (i < 32)
        {
            mixed = (b & d) | (c & ~d);
            // Rounds two to four visit the words in different orders: at i = 16, round two reads
            // word (81 % 16) = 1, and at i = 17 it reads word 6.
            word = (5 * i + 1) % 16;
        }
        else if (i < 48)
        {
            mixed = b ^ c ^ d;
            word = (3 * i + 5) % 16;
        }
        else
        {
            mixed = c ^ (b | ~d);
            word = (7 * i) % 16;
        }
        const uint32_t rotated = RotateLeft(a + mixed + g_Sines[i] + words[word], g_Shifts[i]);
        // Shifts the four variables one place each step, so only b takes in the new value.
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void WriteLittleEndian(uint32_t value, uint8_t* out)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Any character that is not a hex digit counts as 0.
uint8_t HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<uint8_t>(c - 'A' + 10);
    return 0;
}
}  // namespace

void Md5Init(Md5Context& context)
{
    context.m_State[0] = 0x67452301;
    context.m_State[1] = 0xefcdab89;
    context.m_State[2] = 0x98badcfe;
    context.m_State[3] = 0x10325476;
    context.m_Count[0] = 0;
    context.m_Count[1] = 0;
    std::memset(context.m_Buffer, 0, sizeof(context.m_Buffer));
}

void Md5Update(Md5Context& context, const void* bytes, size_t count)
{
    if (bytes == nullptr || count == 0)
        return;
    const uint8_t* input = static_cast<const uint8_t*>(bytes);
    // m_Count holds the length in bits, so the bytes waiting in the buffer are (bits / 8) mod 64:
    // after 100 bytes, 800 bits, 36 are waiting.
    size_t buffered = (context.m_Count[0] >> 3) & 0x3F;

    // The 64-bit bit count is split across two words, so a carry from the low word reaches the
    // high one.
    const uint64_t bits = ((static_cast<uint64_t>(context.m_Count[1]) << 32) | context.m_Count[0]) +
                          (static_cast<uint64_t>(count) << 3);
    context.m_Count[0] = static_cast<uint32_t>(bits);
    context.m_Count[1] = static_cast<uint32_t>(bits >> 32);

    while (count > 0)
    {
        const size_t take = std::min(count, sizeof(context.m_Buffer) - buffered);
        // A whole block with nothing waiting is transformed straight from the input, without a
        // copy.
        if (buffered == 0 && take == sizeof(context.m_Buffer))
        {
            Transform(context.m_State, input);
        }
        else
        {
            std::memcpy(context.m_Buffer + buffered, input, take);
            buffered += take;
            if (buffered == sizeof(context.m_Buffer))
            {
                Transform(context.m_State, context.m_Buffer);
                buffered = 0;
            }
        }
        input += take;
        count -= take;
    }
}

Md5Bytes Md5Final(Md5Context& context)
{
    // The length is captured before padding, since the padding calls below raise the count.
    uint8_t length[8];
    WriteLittleEndian(context.m_Count[0], length);
    WriteLittleEndian(context.m_Count[1], length + 4);

    static const uint8_t padding[64] = {0x80};
    const size_t buffered = (context.m_Count[0] >> 3) & 0x3F;
    // Pads up to 56 bytes within a block, leaving 8 bytes for the length: 20 waiting bytes need 36
    // of padding, while 60 waiting bytes need 60, reaching into the next block.
    const size_t padLength = buffered < 56 ? 56 - buffered : 120 - buffered;
    Md5Update(context, padding, padLength);
    Md5Update(context, length, sizeof(length));

    Md5Bytes digest;
    for (int i = 0; i < 4; ++i)
        WriteLittleEndian(context.m_State[i], digest.data() + 4 * i);
    // The context is zeroed, so it must go through Md5Init again before reuse.
    std::memset(&context, 0, sizeof(context));
    return digest;
}

Md5Bytes Md5Digest(const void* bytes, size_t count)
{
    Md5Context context;
    Md5Init(context);
    Md5Update(context, bytes, count);
    return Md5Final(context);
}

std::string DigestToHex(const Md5Bytes& digest, HexCase letterCase)
{
    const char* digits = letterCase == HexCase::e_Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (uint8_t byte : digest)
    {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

std::string Md5Hex(std::string_view bytes)
{
    return DigestToHex(Md5Digest(bytes.data(), bytes.size()), HexCase::e_Upper);
}

std::string Md5Hex(const std::vector<uint8_t>& bytes)
{
    return DigestToHex(Md5Digest(bytes.data(), bytes.size()), HexCase::e_Upper);
}

Md5Bytes HexToDigest(std::string_view hexString)
{
    // A string of the wrong length fails the assertion. The loop bound keeps reads inside a short
    // string, and any bytes not filled stay zero.
    if (hexString.size() != 32)
        CV_FAIL("hexString.size() == 32");
    Md5Bytes digest{};
    for (size_t i = 0; i < digest.size() && 2 * i + 1 < hexString.size(); ++i)
        digest[i] = static_cast<uint8_t>((HexValue(hexString[2 * i]) << 4) | HexValue(hexString[2 * i + 1]));
    return digest;
}
}  // namespace cv
