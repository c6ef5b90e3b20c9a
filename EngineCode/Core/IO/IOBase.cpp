/*
 * Builds all shared stream behaviour on top of the pure virtual Read, Write, Seek, Tell and
 * GetSize, so a derived stream only moves raw bytes. Typed values pass through ReadTyped and
 * WriteTyped, which reverse their bytes when IOBASEFLAG_SwapBytes is set in m_Flags. Strings carry
 * a 32-bit length prefix. Lines and copies move data through fixed stack blocks, and ReadLine
 * seeks back over the bytes it read past a line's end. Every block AllocateBuffer hands out,
 * including those from ReadToNewBuffer, must be released with FreeBuffer.
 */
#include "IO/IOBase.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Debug/Assert.h"
#include "String/String.h"

namespace cv
{
namespace
{
// Size of the stack block a copy moves per step: a copy of 40000 bytes takes steps of 16384, 16384
// and 7232.
constexpr uint64_t COPY_BlockSize = 16384;
constexpr uint64_t LINE_BlockSize = 8192;
// FreeBuffer passes the same alignment to the aligned delete, as the aligned new requires.
constexpr std::align_val_t BUFFER_Alignment{16};
using uint32 = uint32_t;  // keeps the assertion texts as reports have always named them
}  // namespace

IOBase::~IOBase() = default;

void IOBase::SetSwapBytes(bool swap)
{
    if (swap)
        m_Flags |= IOBASEFLAG_SwapBytes;
    else
        m_Flags &= ~IOBASEFLAG_SwapBytes;
}

void IOBase::SwapIfWanted(void* value, size_t width) const
{
    if (!SwapsBytes())
        return;
    uint8_t* bytes = static_cast<uint8_t*>(value);
    std::reverse(bytes, bytes + width);
}

// On a short read the partly filled value is zeroed, so callers get 0 rather than a half-read
// number; the error flag is not touched here.
bool IOBase::ReadTyped(void* value, size_t width)
{
    if (Read(value, width) != width)
    {
        std::memset(value, 0, width);
        return false;
    }
    SwapIfWanted(value, width);
    return true;
}

bool IOBase::WriteTyped(const void* value, size_t width)
{
    // The swap works on a local copy so the caller's value stays unchanged; width must be at most
    // 8, which every typed writer keeps.
    uint8_t bytes[8];
    std::memcpy(bytes, value, width);
    SwapIfWanted(bytes, width);
    return Write(bytes, width) == width;
}

bool IOBase::CopyAllFrom(IOBase& src, bool fromStart)
{
    // Taken before any rewind, so src goes back to where the caller left it, not to 0.
    const uint64_t start = src.Tell();
    if (fromStart)
        src.Seek(0, e_SeekFromStart);
    const uint64_t size = src.GetSize();
    const uint64_t position = src.Tell();
    // A position past the end gives 0 instead of wrapping the unsigned subtraction.
    uint64_t remaining = size > position ? size - position : 0;

    // A short read ends the copy as a failure: writing the whole block would put
    // bytes that were never read into this stream.
    uint8_t block[COPY_BlockSize];
    while (remaining > 0)
    {
        const uint64_t wanted = std::min(remaining, COPY_BlockSize);
        const uint64_t got = src.Read(block, wanted);
        if (got != 0 && Write(block, got) != got)
            return false;
        // A read shorter than asked means the source ended early, so the copy stops here.
        if (got != wanted)
        {
            src.Seek(static_cast<int64_t>(start), e_SeekFromStart);
            return false;
        }
        remaining -= got;
    }
    src.Seek(static_cast<int64_t>(start), e_SeekFromStart);
    return true;
}

bool IOBase::ReadBool()
{
    return ReadUInt8() != 0;
}

uint8_t IOBase::ReadUInt8()
{
    uint8_t value = 0;
    ReadTyped(&value, sizeof(value));
    return value;
}

uint16_t IOBase::ReadUInt16()
{
    uint16_t value = 0;
    ReadTyped(&value, sizeof(value));
    return value;
}

uint32_t IOBase::ReadUInt32()
{
    uint32_t value = 0;
    ReadTyped(&value, sizeof(value));
    return value;
}

uint64_t IOBase::ReadUInt64()
{
    uint64_t value = 0;
    ReadTyped(&value, sizeof(value));
    return value;
}

float IOBase::ReadFloat()
{
    float value = 0;
    ReadTyped(&value, sizeof(value));
    return value;
}

double IOBase::ReadDouble()
{
    double value = 0;
    ReadTyped(&value, sizeof(value));
    return value;
}

bool IOBase::ReadBlock16(void* out)
{
    // Zero-fill first so the bytes a short read leaves unfilled are 0 rather than stale.
    std::memset(out, 0, 16);
    return Read(out, 16) == 16;
}

bool IOBase::ReadBlock12(void* out)
{
    std::memset(out, 0, 12);
    return Read(out, 12) == 12;
}

bool IOBase::ReadBlock8(void* out)
{
    std::memset(out, 0, 8);
    return Read(out, 8) == 8;
}

// The length is read raw rather than through ReadUInt32, whose 0 on a short read
// would pass for a stored empty string.
bool IOBase::ReadString(char* dest, uint64_t nDestSize)
{
    uint32_t nLength = 0;
    if (!ReadTyped(&nLength, sizeof(nLength)))
        return false;
    // The length must leave a byte for the terminator: with destSize 16, a stored length of 16 is
    // refused.
    if (!CV_ASSERT(nLength < nDestSize) || dest == nullptr)
    {
        // Skip the stored bytes so the next value is read from the right place.
        Seek(nLength, e_SeekFromCurrent);
        if (dest != nullptr && nDestSize > 0)
            dest[0] = '\0';
        return false;
    }
    // The error flag is set only here, when the stored bytes run short; a failed length read
    // leaves it alone.
    if (nLength > 0 && Read(dest, nLength) != nLength)
    {
        dest[0] = '\0';
        SetError();
        return false;
    }
    dest[nLength] = '\0';
    return true;
}

bool IOBase::ReadString(String& out)
{
    return ReadString(out.Get());
}

bool IOBase::ReadString(std::string& out)
{
    uint32_t length = 0;
    if (!ReadTyped(&length, sizeof(length)))
        return false;
    if (length == 0)
    {
        out.clear();
        return true;
    }
    // A length of 65535 or more is checked against the bytes left before anything is allocated, so
    // a prefix of 70000 with 100 bytes left fails with the error flag set and no allocation.
    if (length >= 65535)
    {
        const uint64_t size = GetSize();
        const uint64_t position = Tell();
        if (size < position || size - position < length)
        {
            SetError();
            return false;
        }
    }
    std::string bytes(length, '\0');
    // On any failure out keeps its old contents.
    if (Read(bytes.data(), length) != length)
    {
        if (length >= 65535)
            SetError();
        return false;
    }
    // The text ends at its first zero byte, as a C string would.
    bytes.resize(std::strlen(bytes.c_str()));
    out = std::move(bytes);
    return true;
}

String IOBase::ReadString()
{
    String result;
    ReadString(result.Get());
    return result;
}

bool IOBase::WriteBool(bool value)
{
    return WriteUInt8(value ? 1 : 0);
}

bool IOBase::WriteUInt8(uint8_t value)
{
    return WriteTyped(&value, sizeof(value));
}

bool IOBase::WriteUInt16(uint16_t value)
{
    return WriteTyped(&value, sizeof(value));
}

bool IOBase::WriteUInt32(uint32_t value)
{
    return WriteTyped(&value, sizeof(value));
}

bool IOBase::WriteUInt64(uint64_t value)
{
    return WriteTyped(&value, sizeof(value));
}

bool IOBase::WriteFloat(float value)
{
    return WriteTyped(&value, sizeof(value));
}

bool IOBase::WriteDouble(double value)
{
    return WriteTyped(&value, sizeof(value));
}

bool IOBase::WriteBlock16(const void* in)
{
    return Write(in, 16) == 16;
}

bool IOBase::WriteBlock12(const void* in)
{
    return Write(in, 12) == 12;
}

bool IOBase::WriteBlock8(const void* in)
{
    return Write(in, 8) == 8;
}

bool IOBase::WriteString(const char* text)
{
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    // The prefix is 32 bits, so a longer text is refused before anything is written; a null text
    // is written as a zero length.
    if (length > UINT32_MAX)
        return false;
    if (!WriteUInt32(static_cast<uint32_t>(length)))
        return false;
    return length == 0 || Write(text, length) == length;
}

bool IOBase::WriteString(const std::string& text)
{
    if (text.size() > UINT32_MAX)
        return false;
    if (!WriteUInt32(static_cast<uint32_t>(text.size())))
        return false;
    return text.empty() || Write(text.data(), text.size()) == text.size();
}

bool IOBase::ReadLine(char* dest, uint64_t destSize, bool keepLineBreaks)
{
    // Without room for one byte and the terminator no call could make progress.
    if (dest == nullptr || destSize < 2)
        return false;
    uint64_t size = GetSize();
    uint64_t position = Tell();
    if (position >= size)
        return false;

    // One byte of dest is kept for the terminator; the position is tracked locally, so Tell is not
    // called again after each block.
    const uint64_t capacity = destSize - 1;
    uint64_t stored = 0;
    bool complete = false;
    char block[LINE_BlockSize];
    while (!complete)
    {
        const uint64_t remaining = size > position ? size - position : 0;
        if (remaining == 0)
            break;
        // Reads a whole block ahead; the bytes after the line's end are given back by the Seek
        // below.
        const uint64_t got = Read(block, std::min(remaining, LINE_BlockSize));
        if (HasError())
            return false;
        uint64_t consumed = 0;
        while (consumed < got && !complete)
        {
            const char byte = block[consumed];
            if (byte == '\r' || byte == '\n')
            {
                // A CR at the end of the block may be the first half of a CR LF
                // pair: leave it for the next block.
                if (byte == '\r' && consumed + 1 == got && got < remaining)
                    break;
                // With keepLineBreaks a full dest ends the call before the break is consumed, so
                // the next call starts with that break.
                if (keepLineBreaks && stored == capacity)
                {
                    complete = true;
                    break;
                }
                // A CR LF pair inside the block counts as one break: for ab, CR, LF, cd with
                // destSize 8 and no keepLineBreaks, this stores ab, consumes 4 bytes and later
                // seeks back over cd.
                consumed += (byte == '\r' && consumed + 1 < got && block[consumed + 1] == '\n') ? 2 : 1;
                if (keepLineBreaks)
                    dest[stored++] = '\n';
                else
                    complete = true;
                continue;
            }
            if (stored == capacity)
            {
                // dest is full: the rest of the line comes with the next call.
                complete = true;
                break;
            }
            dest[stored++] = byte;
            ++consumed;
        }
        // Puts the stream just after the last consumed byte, so the rest of the block is read
        // again by the next block or call.
        if (consumed < got)
            Seek(-static_cast<int64_t>(got - consumed), e_SeekFromCurrent);
        position += consumed;
        if (stored == capacity)
            complete = true;
        // A read that returns nothing ends the loop instead of repeating it.
        if (got == 0)
            break;
    }
    // An empty line still returns true, with dest holding the empty string.
    dest[stored] = '\0';
    return true;
}

bool IOBase::WriteText(const char* text, bool includeTerminator)
{
    // Nothing is written for a null or empty text, even with includeTerminator.
    if (text == nullptr || text[0] == '\0')
        return true;
    // For hi with includeTerminator this writes 3 bytes.
    const uint64_t length = std::strlen(text) + (includeTerminator ? 1 : 0);
    return Write(text, length) == length;
}

bool IOBase::WriteText(const String& text, bool includeTerminator)
{
    // The string's own length: a text holding a zero byte is written whole.
    const std::string& bytes = text.Get();
    if (bytes.empty())
        return true;
    const uint64_t length = bytes.size() + (includeTerminator ? 1 : 0);
    // c_str guarantees a NUL right after the contents, so the terminator can be written from it.
    return Write(bytes.c_str(), length) == length;
}

uint64_t IOBase::CopyFrom(IOBase& src, uint64_t byteCount)
{
    CV_ASSERT(byteCount < uint32( ~0 ));
    CV_ASSERT(byteCount < SIZE_MAX);
    uint8_t block[COPY_BlockSize];
    uint64_t total = 0;
    while (total < byteCount)
    {
        const uint64_t wanted = std::min(byteCount - total, COPY_BlockSize);
        // The result counts what src delivered, and the loop stops at src's first short read.
        const uint64_t got = src.Read(block, wanted);
        if (got > 0)
            Write(block, got);
        total += got;
        if (got != wanted)
            break;
    }
    return total;
}

uint64_t IOBase::CopyTo(IOBase& dst, uint64_t byteCount)
{
    CV_ASSERT(byteCount < uint32( ~0 ));
    CV_ASSERT(byteCount < SIZE_MAX);
    uint8_t block[COPY_BlockSize];
    uint64_t accepted = 0;
    uint64_t done = 0;
    while (done < byteCount)
    {
        const uint64_t wanted = std::min(byteCount - done, COPY_BlockSize);
        const uint64_t got = Read(block, wanted);
        // Reading goes on while this stream fills whole blocks, even when dst accepts fewer bytes;
        // only the accepted count is returned.
        if (got > 0)
            accepted += dst.Write(block, got);
        done += got;
        if (got != wanted)
            break;
    }
    return accepted;
}

void* AllocateBuffer(uint64_t n)
{
    // Zero bytes, or more than size_t can hold, give null; the nothrow form turns a failed
    // allocation into null instead of an exception.
    if (n == 0 || n > SIZE_MAX)
        return nullptr;
    return ::operator new(static_cast<size_t>(n), BUFFER_Alignment, std::nothrow);
}

void FreeBuffer(void* block)
{
    if (block != nullptr)
        ::operator delete(block, BUFFER_Alignment);
}

void* ReadToNewBuffer(IOBase& stream, uint64_t n, uint64_t* outCount)
{
    // Zeroed first, so every early return reports 0 bytes.
    if (outCount != nullptr)
        *outCount = 0;
    if (n == 0)
        return nullptr;
    void* block = AllocateBuffer(n);
    if (block == nullptr)
        return nullptr;
    const uint64_t got = stream.Read(block, n);
    // When outCount is given, a short block is kept for the caller, who must release it with
    // FreeBuffer.
    if (got != n && outCount == nullptr)
    {
        FreeBuffer(block);
        return nullptr;
    }
    if (outCount != nullptr)
        *outCount = got;
    return block;
}
}  // namespace cv
