/*
 * Implements a growable memory stream: m_Data holds the block, m_Size the count of valid bytes,
 * m_Capacity the block's usable size, and m_Position where the next read or write happens. All
 * growth goes through Reserve, which rounds requests up to GrowthStep unless ExactGrowth is set,
 * moves the valid bytes into a new aligned block, and keeps two zero bytes after the contents
 * while zero termination is on. Free, which Reserve, Clear and the destructor call, uses the
 * allocation flags to decide whether the old block is released, then clears them, so every block
 * Reserve allocates is owned. The typed overrides set the error flag on a shortage.
 */
#include "IO/IOBuffer.h"

#include "IO/FileReplacement.h"
#include "IO/FileSystem.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Debug/Assert.h"
#include "IO/IOFile.h"

namespace cv
{
namespace
{
// With ExactGrowth off, a request for 70000 bytes gets a capacity of 131072.
constexpr uint64_t BUFFER_GrowthStep = 65536;
// Beyond this a request cannot be rounded up and the terminator added without overflow.
constexpr uint64_t BUFFER_MaxRequest = UINT64_MAX - BUFFER_GrowthStep - 2;
// Only allocation and growth flags are taken from the caller; zero termination must be switched on
// with SetZeroTerminated.
constexpr uint32_t BUFFER_ConstructionFlags = IOBUFFERFLAG_SharedBuffer | IOBUFFERFLAG_MemoryManager |
                                              IOBUFFERFLAG_ExactGrowth;
using uint32 = uint32_t;  // keeps the assertion texts as reports have always named them
}  // namespace

IOBuffer::IOBuffer(uint64_t initialSize, uint32_t flags)
{
    m_Flags = IOBASEFLAG_CanRead | IOBASEFLAG_CanWrite | (flags & BUFFER_ConstructionFlags);
    // The first initialSize bytes are whatever the new block holds; a failed Reserve leaves the
    // stream empty.
    if (initialSize != 0 && Reserve(initialSize))
        m_Size = initialSize;
}

IOBuffer::IOBuffer(IOBuffer&& other) noexcept
    : m_Data(std::exchange(other.m_Data, nullptr)),
      m_Position(std::exchange(other.m_Position, 0)),
      m_Size(std::exchange(other.m_Size, 0)),
      m_Capacity(std::exchange(other.m_Capacity, 0))
{
    // other keeps read and write access but no allocation flags, so its destructor frees nothing.
    m_Flags = std::exchange(other.m_Flags, IOBASEFLAG_CanRead | IOBASEFLAG_CanWrite);
}

IOBuffer::~IOBuffer()
{
    Free();
}

void IOBuffer::Terminate()
{
    // Reserve has made room for the two bytes after the contents.
    if (IsZeroTerminated() && m_Data != nullptr)
    {
        m_Data[m_Size] = 0;
        m_Data[m_Size + 1] = 0;
    }
}

bool IOBuffer::Reserve(uint64_t n)
{
    // The second test keeps capacity plus the two extra bytes from overflowing size_t.
    if (n > BUFFER_MaxRequest || n > SIZE_MAX - BUFFER_GrowthStep)
        return false;
    const uint64_t extra = IsZeroTerminated() ? 2 : 0;
    // Compared with m_Capacity alone, which may describe a block without the two extra bytes (one
    // allocated while termination was off, or an attached block whose capacity equals its size),
    // so such a block is replaced.
    if (n + extra > m_Capacity)
    {
        const uint64_t capacity = AnyBitsSet(m_Flags, IOBUFFERFLAG_ExactGrowth)
                                      ? n
                                      : (n + BUFFER_GrowthStep - 1) / BUFFER_GrowthStep * BUFFER_GrowthStep;
        uint8_t* block = static_cast<uint8_t*>(AllocateBuffer(capacity + extra));
        if (block == nullptr)
            return false;
        if (m_Size > 0)
            std::memcpy(block, m_Data, m_Size);
        const uint64_t size = m_Size;
        // Free zeroes m_Size, so it is saved and restored; m_Position is left as it was.
        Free();
        m_Data = block;
        m_Size = size;
        m_Capacity = capacity;
    }
    if (extra != 0)
    {
        Terminate();
        // Zeroing at n too lets Write grow m_Size up to n without calling Terminate.
        if (n >= m_Size)
        {
            m_Data[n] = 0;
            m_Data[n + 1] = 0;
        }
    }
    return true;
}

void IOBuffer::Free()
{
    if (m_Data != nullptr)
    {
        if (AnyBitsSet(m_Flags, IOBUFFERFLAG_MemoryManager))
            CV_FAIL("false");  // no memory manager here to give the block back to
        else if (!AnyBitsSet(m_Flags, IOBUFFERFLAG_SharedBuffer))
            FreeBuffer(m_Data);
    }
    // Whatever block comes next is the stream's own.
    m_Flags &= ~IOBUFFERFLAG_AllocFlags;
    m_Data = nullptr;
    m_Capacity = 0;
    m_Size = 0;
}

void IOBuffer::Clear(bool freeMemory)
{
    // Without freeMemory the block and its capacity stay for reuse.
    if (freeMemory)
        Free();
    m_Flags &= ~IOBASEFLAG_Error;
    m_Position = 0;
    m_Size = 0;
    Terminate();
}

uint64_t IOBuffer::Skip(uint64_t n)
{
    const uint64_t count = std::min(n, Available());
    m_Position += count;
    return count;
}

uint64_t IOBuffer::Expand(uint64_t n)
{
    // The bytes passed over are not written: they hold whatever the block held.
    if (n > BUFFER_MaxRequest - m_Position || !Reserve(m_Position + n))
        return 0;
    m_Position += n;
    if (m_Size < m_Position)
    {
        m_Size = m_Position;
        Terminate();
    }
    return n;
}

uint64_t IOBuffer::WriteTo(IOBase& dst, uint64_t n)
{
    const uint64_t count = std::min(n, Available());
    if (count == 0)
        return 0;
    // The position advances only by what dst accepted.
    const uint64_t accepted = dst.Write(m_Data + m_Position, count);
    m_Position += accepted;
    return accepted;
}

uint64_t IOBuffer::Read(void* buffer, uint64_t n)
{
    const uint64_t count = std::min(n, Available());
    // A null buffer reads nothing and leaves the position where it is.
    if (buffer == nullptr || count == 0)
        return 0;
    std::memcpy(buffer, m_Data + m_Position, count);
    m_Position += count;
    return count;
}

uint64_t IOBuffer::ReadFrom(IOBase& src, uint64_t n)
{
    if (n == 0 || n > BUFFER_MaxRequest - m_Position || !Reserve(m_Position + n))
        return 0;
    // src fills the reserved room directly; the size grows only by what arrived, so Terminate is
    // needed here, unlike in Write.
    const uint64_t got = src.Read(m_Data + m_Position, n);
    m_Position += got;
    if (m_Size < m_Position)
    {
        m_Size = m_Position;
        Terminate();
    }
    return got;
}

uint64_t IOBuffer::Write(const void* buffer, uint64_t n)
{
    if (buffer == nullptr || n == 0 || n > BUFFER_MaxRequest - m_Position || !Reserve(m_Position + n))
        return 0;
    std::memcpy(m_Data + m_Position, buffer, n);
    m_Position += n;
    if (m_Size < m_Position)
        m_Size = m_Position;
    return n;
}

uint64_t IOBuffer::GetSize()
{
    return m_Size;
}

bool IOBuffer::SetSize(uint64_t n)
{
    // Reserving even below the capacity keeps room for the terminator.
    if (!Reserve(n))
        return false;
    m_Size = n;
    Terminate();
    return true;
}

uint64_t IOBuffer::Tell()
{
    return m_Position;
}

bool IOBuffer::Seek(int64_t offset, SeekOrigin origin)
{
    const uint64_t base = origin == e_SeekFromCurrent ? m_Position : (origin == e_SeekFromEnd ? m_Size : 0);
    if (offset < 0)
    {
        // Negating offset + 1 avoids overflow at INT64_MIN; the result is clamped at 0, so offset
        // -5 from base 3 lands on 0.
        const uint64_t back = static_cast<uint64_t>(-(offset + 1)) + 1;
        m_Position = back > base ? 0 : base - back;
    }
    else
    {
        // Forward seeks are clamped at BUFFER_MaxRequest but may pass m_Size; Seek always returns
        // true.
        m_Position = base + std::min(static_cast<uint64_t>(offset), BUFFER_MaxRequest - std::min(base, BUFFER_MaxRequest));
    }
    return true;
}

bool IOBuffer::CopyAllFrom(IOBase& src, bool fromStart)
{
    const uint64_t sourceSize = src.GetSize();
    // One reservation covering the whole source past the current size spares regrowth inside the
    // copy loop; when it cannot be made, nothing is copied.
    if (sourceSize > BUFFER_MaxRequest - m_Size || !Reserve(sourceSize + m_Size))
        return false;
    return IOBase::CopyAllFrom(src, fromStart);
}

bool IOBuffer::ReadChecked(void* value, size_t width)
{
    // Unlike IOBase::ReadTyped, a shortage here sets the error flag, and the position does not
    // move.
    if (Available() < width)
    {
        std::memset(value, 0, width);
        SetError();
        return false;
    }
    std::memcpy(value, m_Data + m_Position, width);
    m_Position += width;
    SwapIfWanted(value, width);
    return true;
}

bool IOBuffer::WriteChecked(const void* value, size_t width)
{
    // Reserving first lets a failed growth set the error flag; the Write under WriteTyped then
    // finds the room ready.
    if (width > BUFFER_MaxRequest - m_Position || !Reserve(m_Position + width))
    {
        SetError();
        return false;
    }
    return WriteTyped(value, width);
}

uint8_t IOBuffer::ReadUInt8()
{
    uint8_t value = 0;
    // A single byte goes through Read, so at the end it gives 0 without setting the error flag.
    Read(&value, 1);
    return value;
}

uint16_t IOBuffer::ReadUInt16()
{
    uint16_t value = 0;
    ReadChecked(&value, sizeof(value));
    return value;
}

uint32_t IOBuffer::ReadUInt32()
{
    uint32_t value = 0;
    ReadChecked(&value, sizeof(value));
    return value;
}

uint64_t IOBuffer::ReadUInt64()
{
    uint64_t value = 0;
    ReadChecked(&value, sizeof(value));
    return value;
}

float IOBuffer::ReadFloat()
{
    float value = 0;
    ReadChecked(&value, sizeof(value));
    return value;
}

double IOBuffer::ReadDouble()
{
    double value = 0;
    ReadChecked(&value, sizeof(value));
    return value;
}

bool IOBuffer::WriteUInt8(uint8_t value)
{
    return WriteChecked(&value, sizeof(value));
}

bool IOBuffer::WriteUInt16(uint16_t value)
{
    return WriteChecked(&value, sizeof(value));
}

bool IOBuffer::WriteUInt32(uint32_t value)
{
    return WriteChecked(&value, sizeof(value));
}

bool IOBuffer::WriteUInt64(uint64_t value)
{
    return WriteChecked(&value, sizeof(value));
}

bool IOBuffer::WriteFloat(float value)
{
    return WriteChecked(&value, sizeof(value));
}

bool IOBuffer::WriteDouble(double value)
{
    return WriteChecked(&value, sizeof(value));
}

void IOBuffer::SetZeroTerminated(bool on)
{
    if (!on)
    {
        m_Flags &= ~IOBUFFERFLAG_ZeroTerminated;
        return;
    }
    m_Flags |= IOBUFFERFLAG_ZeroTerminated;
    // Makes room for the two zero bytes after the current contents, moving an attached block into
    // an own one.
    Reserve(m_Size);
}

bool IOBuffer::LoadFromFile(const char* name, uint32_t flags)
{
    IOFile file;
    // Of the caller's flags, only IOFILEFLAG_ExactPath reaches the open.
    if (!file.Open(name, IOFILEFLAG_Read | (flags & IOFILEFLAG_ExactPath)))
        return false;
    const uint64_t fileSize = file.GetSize();
    // The old contents are replaced: nothing of them needs copying when the block grows.
    m_Size = 0;
    m_Position = 0;
    if (!Reserve(fileSize))
        return false;
    // On a short read m_Size holds the bytes that arrived, and false is returned.
    const uint64_t got = fileSize == 0 ? 0 : file.Read(m_Data, fileSize);
    m_Size = got;
    Terminate();
    return got == fileSize;
}

bool IOBuffer::SaveToFile(const char* name, uint32_t flags)
{
    if (name == nullptr)
        return false;
    std::string path;
    // With ExactPath the name is only normalised and its folder created; otherwise ResolvePath
    // with IOFILEFLAG_Write creates the folder chain.
    if (AnyBitsSet(flags, IOFILEFLAG_ExactPath))
    {
        path = name;
        NormalizePath(path);
        const std::string folder = GetDirectoryPart(path);
        if (!folder.empty())
            CreateDirectory(folder);
    }
    else
    {
        ResolvePath(path, name, IOFILEFLAG_Write);
    }
    // The whole contents are saved whatever the position, without the terminator bytes; an empty
    // path fails.
    return !path.empty() && ReplaceFileContents(path, std::string_view(reinterpret_cast<const char*>(m_Data), m_Size));
}

void IOBuffer::Swap(IOBuffer& other)
{
    std::swap(m_Data, other.m_Data);
    std::swap(m_Position, other.m_Position);
    std::swap(m_Size, other.m_Size);
    std::swap(m_Capacity, other.m_Capacity);
    // Flags are swapped too, so ownership, error and byte-swap state follow their blocks.
    std::swap(m_Flags, other.m_Flags);
}

void IOBuffer::ZeroFill()
{
    // Only the valid bytes are cleared; size and position stay.
    if (m_Data != nullptr && m_Size > 0)
        std::memset(m_Data, 0, m_Size);
}

bool IOBuffer::Attach(void* block, uint64_t size, bool assumeOwnership, uint32_t allocFlags)
{
    Clear(true);
    m_Flags &= ~IOBUFFERFLAG_MemoryManager;
    // A null or empty block leaves the stream empty and fails.
    if (block == nullptr || size == 0)
        return false;
    CV_ASSERT((allocFlags & ~uint32(IOBUFFERFLAG_AllocFlags)) == 0);
    CV_ASSERT(allocFlags == IOBUFFERFLAG_SharedBuffer || allocFlags == IOBUFFERFLAG_MemoryManager);
    CV_ASSERT(assumeOwnership == (allocFlags != IOBUFFERFLAG_SharedBuffer));
    // A block of unknown origin is only borrowed: freeing it here could corrupt the heap.
    if (allocFlags != IOBUFFERFLAG_MemoryManager)
        allocFlags = IOBUFFERFLAG_SharedBuffer;
    m_Data = static_cast<uint8_t*>(block);
    m_Size = size;
    m_Capacity = size;
    m_Flags |= allocFlags;
    // The attached block has no room for the terminator: move into an own block.
    if (IsZeroTerminated() && !Reserve(m_Size))
    {
        Clear(true);
        return false;
    }
    return true;
}

void* IOBuffer::Detach(uint64_t* outSize, uint64_t* outCapacity, bool* outShared)
{
    void* block = m_Data;
    if (outSize != nullptr)
        *outSize = m_Size;
    if (outCapacity != nullptr)
        *outCapacity = m_Capacity;
    if (outShared != nullptr)
        *outShared = AnyBitsSet(m_Flags, IOBUFFERFLAG_SharedBuffer);
    // The block now belongs to the caller, and outShared tells whether it was only borrowed;
    // clearing the pointer and the allocation flags keeps the destructor from freeing it.
    m_Data = nullptr;
    m_Size = 0;
    m_Capacity = 0;
    m_Position = 0;
    m_Flags &= ~IOBUFFERFLAG_AllocFlags;
    return block;
}
}  // namespace cv
